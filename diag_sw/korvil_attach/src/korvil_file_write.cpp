/*
 * Wraps C stdio: "x" makes fopen fail on an existing path, and renaming needs both paths on one
 * file system.
 */
#include "korvil_file_write.h"

namespace korvil_attach::detail {

std::FILE* CreateNewFile(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

bool RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace korvil_attach::detail
