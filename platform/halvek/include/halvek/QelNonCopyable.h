/// @file
/// Base of classes whose objects own something that must not be shared by accident (a mapping,
/// a file descriptor): copying and assignment are removed.
#pragma once

#include "halvek/QelExport.h"

/// A base that removes copying and assignment from the classes derived from it.
class HALVEK_API CQelNonCopyable {
 public:
  /// Not copyable.
  ///@{
  CQelNonCopyable(const CQelNonCopyable&) = delete;
  CQelNonCopyable& operator=(const CQelNonCopyable&) = delete;
  ///@}

 protected:
  CQelNonCopyable() = default;
  virtual ~CQelNonCopyable();
};
