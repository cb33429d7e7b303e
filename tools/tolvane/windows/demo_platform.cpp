// The demo's roads on Windows: a file held open without delete sharing stops a removal by
// itself, and the controller's programs are copies of this program that wait in a child's role
// (demo_child.h), since there is no fork to run a waiting child from.
#include "demo/demo_platform.h"

#include <io.h>
#include <windows.h>

#include <boost/filesystem/operations.hpp>

#include "windows/demo_child.h"

namespace tolvane_cli {

using boost::filesystem::path;

unsigned long ThisProcessId() { return GetCurrentProcessId(); }

bool OutputIsTerminal() { return _isatty(1) != 0; }

const char* HeldFileNote() {
  return "on Windows a file held open without delete sharing stops its removal: the holder "
         "opened it so";
}

RemovalStop::RemovalStop(const path& folder) : m_folder(folder), m_done(true) {}

RemovalStop::~RemovalStop() = default;

struct WithoutOverride::Saved {};

WithoutOverride::WithoutOverride() = default;

WithoutOverride::~WithoutOverride() = default;

path DemoProgramFile(const path& folder, const std::string& base) {
  return folder / (base + ".exe");
}

bool MakeDemoProgram(const path& to) {
  const path self = ThisProgram();
  if (self.empty()) return false;
  boost::system::error_code error;
  boost::filesystem::create_directories(to.parent_path(), error);
  boost::filesystem::copy_file(self, to, error);
  return !error;
}

std::vector<std::string> DemoProgramArguments() {
  return {kDemoChildWord, "wait", std::to_string(GetCurrentProcessId())};
}

}  // namespace tolvane_cli
