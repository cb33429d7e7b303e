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

  /// ResetShmSection: clear the named shared-memory section.
  virtual void ResetShmSection(const std::wstring& shmName) = 0;
  /// SetTimeout: the controller's timeout, in milliseconds.
  virtual void SetTimeout(unsigned long timeout) = 0;
  /// SetParentWnd: the window the controller's dialogs belong to, as its handle value.
  virtual void SetParentWnd(unsigned long windowHandle) = 0;
  /// ReadNumericData: read the named numeric data item of the given type.
  virtual void ReadNumericData(const std::wstring& name, unsigned int type) = 0;
  /// WriteNumericData: write the named numeric data item of the given type.
  virtual void WriteNumericData(const std::wstring& name, unsigned int type) = 0;
  /// AddCatalogEntry: add the named entry to the catalogue.
  virtual void AddCatalogEntry(const std::wstring& name) = 0;
  /// RegisterJobList: register the named job list.
  virtual void RegisterJobList(const std::wstring& name) = 0;
  /// UnregisterJobList: unregister the named job list.
  virtual void UnregisterJobList(const std::wstring& name) = 0;
  /// VCEvent: an event number with its two parameters.
  virtual void VCEvent(unsigned int event, unsigned int parameter1, unsigned int parameter2) = 0;
  /// CopyPLCDATA: copy the PLC data (no parameter).
  virtual void CopyPLCDATA() = 0;
  /// RegisterForeignProcessID: a process of another program that the controller is to know.
  virtual void RegisterForeignProcessID(unsigned long processId) = 0;
  /// UploadToolData: upload tool data, described by the parameter text.
  virtual void UploadToolData(const std::wstring& parameter) = 0;
  /// RegisterForToolDataChange: report tool-data changes as the given event.
  virtual void RegisterForToolDataChange(unsigned int event) = 0;
  /// UnregisterFromToolDataChange: stop reporting tool-data changes (no parameter).
  virtual void UnregisterFromToolDataChange() = 0;
};
