#pragma once

#include <string>

#include "tolvane/tolvane_export.h"

/// What a host does with the commands of a command document (see CVCPerformCommandDistributor).
/// The host implements it; the distributor calls one operation per recognised command, on the
/// caller's thread, in document order. Strings are the distributor's and live until the call
/// returns.
class TOLVANE_API IVCCommandListener {
 public:
  virtual ~IVCCommandListener() = default;

  virtual void ResetShmSection(const std::wstring& shmName) = 0;
  virtual void SetTimeout(unsigned long timeout) = 0;
  virtual void SetParentWnd(unsigned long windowHandle) = 0;
  virtual void ReadNumericData(const std::wstring& name, unsigned int type) = 0;
  virtual void WriteNumericData(const std::wstring& name, unsigned int type) = 0;
  virtual void AddCatalogEntry(const std::wstring& name) = 0;
  virtual void RegisterJobList(const std::wstring& name) = 0;
  virtual void UnregisterJobList(const std::wstring& name) = 0;
  virtual void VCEvent(unsigned int event, unsigned int parameter1, unsigned int parameter2) = 0;
  virtual void CopyPLCDATA() = 0;
  virtual void RegisterForeignProcessID(unsigned long processId) = 0;
  virtual void UploadToolData(const std::wstring& parameter) = 0;
  virtual void RegisterForToolDataChange(unsigned int event) = 0;
  virtual void UnregisterFromToolDataChange() = 0;
};
