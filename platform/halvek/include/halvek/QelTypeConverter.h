#pragma once

#include "halvek/QelExport.h"
#include "halvek/QelResult.h"

/// Strict conversions of decimal text to numbers.
class HALVEK_API CQelTypeConverter {
 public:
  virtual ~CQelTypeConverter() = default;

  /// Succeeds only for one or more decimal digits whose value fits in 32 bits: no sign, blank,
  /// prefix or any other character. A failed result holds 0.
  static CQelResult<unsigned int> StringToUInt32(const wchar_t* text);

  /// The value of a text that StringToUInt32 accepts; 0 for any other text.
  static unsigned long StringToULong(const wchar_t* text);
};
