/*
 * Maps a workspace area to a per-user directory by trying sources in turn: the area's XDG
 * variable, then a fixed subdirectory of the home directory, which itself comes from HOME or else
 * the user database. It only builds the path and never creates or checks the directory, and an
 * empty path means that no source gave one.
 */
#include "halvek/QelCmnPathInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An environment variable only counts when it holds an absolute path; a relative one is
// ignored, as the XDG base-directory rules ask.
const char* AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] == '/') ? value : nullptr;
}

boost::filesystem::path HomeDirectory() {
  if (const char* home = AbsoluteFromEnvironment("HOME")) return home;
  // sysconf answers -1 when it has no limit to name, hence the fallback size.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  // An unknown user is no error for getpwuid_r: it returns 0 and leaves the pointer null, so both
  // are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

boost::filesystem::path XdgDirectory(const char* variable, const char* underHome) {
  if (const char* dir = AbsoluteFromEnvironment(variable)) return dir;
  const boost::filesystem::path home = HomeDirectory();
  // Without this test the join would give a relative path such as ".config", which depends on the
  // working directory.
  if (home.empty()) return {};
  return home / underHome;
}

}  // namespace

boost::filesystem::path CQelCmnPathInfo::GetUserAppDir(WorkspaceAreaEnum area) {
  switch (area) {
    case QEL_WORKSPACE_USER_HOME:
      return HomeDirectory();
    case QEL_WORKSPACE_USER_CONFIG:
      return XdgDirectory("XDG_CONFIG_HOME", ".config");
    case QEL_WORKSPACE_USER_CACHE:
      return XdgDirectory("XDG_CACHE_HOME", ".cache");
    case QEL_WORKSPACE_USER_APPDATA:
      return XdgDirectory("XDG_DATA_HOME", ".local/share");
  }
  return {};
}
