/*
 * Sets up a directory holding data and run folders and points XDG_DATA_HOME and XDG_RUNTIME_DIR
 * into them. The constructor throws nothing of its own on failure: it stores a reason in m_problem
 * and returns with m_ready still false, so callers ask Ready() first. m_root is filled in only
 * once there is something to remove, and Remove and the destructor rely on that.
 */
#include "demo_scratch.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "halvek/QelDirHelper.h"

namespace tolvane_cli {
namespace {

std::string DataHomeOf(const std::string& root) { return root + "/data"; }
std::string RuntimeDirOf(const std::string& root) { return root + "/run"; }

// A directory that can't be opened counts as not empty, so the constructor refuses it.
bool IsEmptyDirectory(const std::string& dir) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return false;
  bool empty = true;
  while (const dirent* entry = readdir(stream)) {
    const char* name = entry->d_name;
    // Skips "." and "..", which a listing contains even when the directory is empty; a name such
    // as ".a" or "..a" still counts as content.
    if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))) {
      empty = false;
      break;
    }
  }
  closedir(stream);
  return empty;
}

}  // namespace

// Nothing: the per-user directories the library resolves point into the directory.
struct DemoScratch::ControllerFiles {};

DemoScratch::DemoScratch(const std::string& keep) : m_keep(!keep.empty()) {
  std::string root;
  if (m_keep) {
    // EEXIST is let through because the directory may be there already; the checks below decide
    // whether it will do.
    if (mkdir(keep.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
      m_problem = "can't make " + keep + ": " + std::strerror(errno);
      return;
    }
    struct stat info;
    // lstat describes a symbolic link itself, not its target, so S_ISDIR turns such a link down.
    if (lstat(keep.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !IsEmptyDirectory(keep)) {
      m_problem = keep + " is no empty directory";
      return;
    }
    // Makes the path absolute, so the variables stay right if the working directory changes.
    // realpath allocates the result here, hence the free.
    char* real = realpath(keep.c_str(), nullptr);
    if (real == nullptr) {
      m_problem = "can't resolve " + keep;
      return;
    }
    root = real;
    free(real);
  } else {
    const char* base = getenv("TMPDIR");
    // A relative or empty TMPDIR falls back to /tmp.
    std::string pattern = base != nullptr && base[0] == '/' ? base : "/tmp";
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    pattern += "/tolvane-demo-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      m_problem = "can't make a directory like " + pattern + ": " + std::strerror(errno);
      return;
    }
    root = name.data();
  }
  // These names must match DataHomeOf and RuntimeDirOf, from which the variables are built.
  for (const std::string& dir : {root + "/data", root + "/run"}) {
    if (mkdir(dir.c_str(), S_IRWXU) != 0) {
      m_problem = "can't make " + dir + ": " + std::strerror(errno);
      m_root = root;  // what was made is removed again, unless the user asked to keep it
      return;
    }
  }
  m_root = root;
  m_ready = true;
  SetEnvironment("XDG_DATA_HOME", DataHomeOf(m_root));
  SetEnvironment("XDG_RUNTIME_DIR", RuntimeDirOf(m_root));
}

void DemoScratch::SetEnvironment(const char* name, const std::string& value) {
  for (Saved& saved : m_saved) {
    if (std::strcmp(saved.name, name) != 0) continue;
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // flag tells an unset variable from an empty one.
    const char* before = getenv(name);
    saved.set = before != nullptr;
    if (before != nullptr) saved.value = before;
  }
  setenv(name, value.c_str(), 1);
}

std::vector<std::pair<std::string, std::string>> DemoScratch::Settings() const {
  return {{"XDG_DATA_HOME", DataHomeOf(m_root)}, {"XDG_RUNTIME_DIR", RuntimeDirOf(m_root)}};
}

DemoScratch::~DemoScratch() {
  for (const Saved& saved : m_saved) {
    if (saved.set)
      setenv(saved.name, saved.value.c_str(), 1);
    else
      unsetenv(saved.name);
  }
  Remove();
}

bool DemoScratch::Remove() {
  if (m_root.empty() || m_keep) return true;
  // Removed without following a link out of it.
  const bool removed = CQelDirHelper(m_root, false).Remove().IsSuccess();
  // Clearing m_root makes a second call do nothing; after a failure it stays, so the destructor
  // tries again.
  if (removed) m_root.clear();
  return removed;
}

}  // namespace tolvane_cli
