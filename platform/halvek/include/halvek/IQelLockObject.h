/// @file
/// A lock shared between processes: taken with a time-out, given back, and asked whether it
/// stands for a system object at all.
#pragma once

#include "halvek/QelExport.h"

/// The time-out that never ends.
constexpr unsigned long QEL_INFINITE = 0xFFFFFFFFul;

/// A lock shared between processes, with a time-out.
class HALVEK_API IQelLockObject {
 public:
  virtual ~IQelLockObject();

  /// Takes the lock, waiting at most `timeoutMilliseconds` (QEL_INFINITE: as long as it takes,
  /// 0: not at all). True when taken; false on the time-out or when the object is not valid.
  virtual bool Lock(unsigned long timeoutMilliseconds) = 0;
  /// Gives the lock back. False when the object is not valid or the system refuses.
  virtual bool Unlock() = 0;
  /// True when the object stands for an open system object.
  virtual bool IsValid() const = 0;
};
