/*
 * Gives the roads their Linux behaviour. RemovalStop and WithoutOverride work as a pair: one takes
 * write permission from a folder, the other drops the capabilities that would let root ignore
 * that, and each undoes its change on destruction.
 */
#include "demo_platform.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstring>

namespace tolvane_cli {

using boost::filesystem::path;

unsigned long ThisProcessId() { return static_cast<unsigned long>(getpid()); }

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

const char* HeldFileNote() {
  return "on Linux an open file does not stop its removal: the folder that holds it is "
         "read-only, so that the removal stops there as it would at a locked file";
}

RemovalStop::RemovalStop(const path& folder) : m_folder(folder) {
  // Removing an entry needs write permission on its folder; read and search remain, so the folder
  // can still be listed and entered.
  m_done = chmod(m_folder.c_str(), S_IRUSR | S_IXUSR) == 0;
}

RemovalStop::~RemovalStop() {
  if (m_done) chmod(m_folder.c_str(), S_IRWXU);
}

struct WithoutOverride::Saved {
  __user_cap_header_struct header{};
  __user_cap_data_struct data[2]{};
  bool changed = false;
};

WithoutOverride::WithoutOverride() : m_saved(std::make_unique<Saved>()) {
  m_saved->header.version = _LINUX_CAPABILITY_VERSION_3;
  m_saved->header.pid = 0;
  if (syscall(SYS_capget, &m_saved->header, m_saved->data) != 0) return;
  __user_cap_data_struct reduced[2];
  std::memcpy(reduced, m_saved->data, sizeof reduced);
  // Capabilities 1, 2 and 3 all fall in word 0; CAP_FOWNER, 3, clears the bit of value 8. Only the
  // effective set shrinks: the permitted set is kept, which lets the destructor raise them again.
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
    reduced[capability / 32].effective &= ~(1u << (capability % 32));
  m_saved->changed = syscall(SYS_capset, &m_saved->header, reduced) == 0;
}

WithoutOverride::~WithoutOverride() {
  if (m_saved->changed) syscall(SYS_capset, &m_saved->header, m_saved->data);
}

path DemoProgramFile(const path& folder, const std::string& base) { return folder / base; }

bool MakeDemoProgram(const path& to) {
  path sleep;
  for (const char* candidate : {"/usr/bin/sleep", "/bin/sleep"})
    if (access(candidate, X_OK) == 0) {
      sleep = candidate;
      break;
    }
  if (sleep.empty()) return false;
  boost::system::error_code error;
  boost::filesystem::create_directories(to.parent_path(), error);
  // Fails when `to` already exists, and also when its folder could not be made, which covers the
  // error overwritten here.
  boost::filesystem::copy_file(sleep, to, error);
  return !error && chmod(to.c_str(), S_IRWXU) == 0;
}

std::vector<std::string> DemoProgramArguments() { return {"600"}; }

}  // namespace tolvane_cli
