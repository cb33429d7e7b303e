#pragma once

#include <string>

#include "halvek/QelExport.h"

/// Conversions from wide text.
class HALVEK_API CQelStringConverter {
 public:
  virtual ~CQelStringConverter() = default;

  /// Wide text (UTF-32 on this platform) as UTF-8. A value that is not a Unicode scalar value
  /// (a surrogate, or above U+10FFFF) becomes U+FFFD.
  static std::string ConvertStdWStringToStdString(const std::wstring& text);
};
