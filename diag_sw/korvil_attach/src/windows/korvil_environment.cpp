/*
 * Reads an environment variable as UTF-8, retrying with a larger buffer until the value fits.
 */
#include "korvil_environment.h"

#include <windows.h>

#include <vector>

#include "kernel/text_encoding.h"

namespace korvil_attach::detail {

bool ReadEnvironment(const char* variable, std::string& value) {
  const std::wstring name = kernel::Utf8ToWide(variable);
  std::vector<wchar_t> text(64);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(name.c_str(), text.data(), static_cast<DWORD>(text.size()));
    // An empty value also gives length 0; the last error, cleared beforehand, tells the two apart.
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    // A value of 63 characters returns 63 and fits; one of 64 returns 65, terminator included, and
    // retries.
    if (length < text.size()) {
      value = kernel::WideToUtf8(std::wstring(text.data(), length));
      return true;
    }
    text.resize(length);  // the room it needs, its end included
  }
}

}  // namespace korvil_attach::detail
