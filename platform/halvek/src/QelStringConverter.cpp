/*
 * Converts wide strings to UTF-8 through the kernel's text encoding.
 */
#include "halvek/QelStringConverter.h"

#include "kernel/text_encoding.h"

std::string CQelStringConverter::ConvertStdWStringToStdString(const std::wstring& text) {
  return kernel::WideToUtf8(text);
}
