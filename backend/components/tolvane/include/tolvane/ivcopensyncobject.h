#pragma once

#include <memory>
#include <string>

#include "tolvane/tolvane_export.h"

class IQelLockObject;

/// Opens a named lock object that a configuration section describes, and hands it out.
class TOLVANE_API IVCOpenSyncObject {
 public:
  /// An interface: nothing to set up.
  IVCOpenSyncObject();
  /// Copy construction and assignment.
  ///@{
  IVCOpenSyncObject(const IVCOpenSyncObject& other);
  IVCOpenSyncObject& operator=(const IVCOpenSyncObject& other);
  ///@}
  virtual ~IVCOpenSyncObject();

  /// Opens the lock object the section describes; true when it could be opened.
  virtual bool OpenSemaphoreFromConfig(const std::wstring& section) = 0;
  /// The lock object of the last open or create; null before the first.
  virtual std::shared_ptr<IQelLockObject> GetLockObject() const = 0;
};
