#pragma once

#include <memory>
#include <string>

#include "tolvane/tolvane_export.h"

class IQelLockObject;

/// Opens a named lock object that a configuration section describes, and hands it out.
class TOLVANE_API IVCOpenSyncObject {
 public:
  IVCOpenSyncObject();
  IVCOpenSyncObject(const IVCOpenSyncObject& other);
  IVCOpenSyncObject& operator=(const IVCOpenSyncObject& other);
  virtual ~IVCOpenSyncObject();

  virtual bool OpenSemaphoreFromConfig(const std::wstring& section) = 0;
  virtual std::shared_ptr<IQelLockObject> GetLockObject() const = 0;
};
