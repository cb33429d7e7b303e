/*
 * Copies the variable's value; one set but empty returns true, an unset one leaves `value`
 * untouched.
 */
#include "korvil_environment.h"

#include <cstdlib>

namespace korvil_attach::detail {

bool ReadEnvironment(const char* variable, std::string& value) {
  const char* found = std::getenv(variable);
  if (found == nullptr) return false;
  value = found;
  return true;
}

}  // namespace korvil_attach::detail
