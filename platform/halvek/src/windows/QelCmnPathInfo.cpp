// Per-user directories on Windows: the system's known folders. The application-data area is the
// user's local application data (not the roaming one), where a controller keeps its files.
#include "halvek/QelCmnPathInfo.h"

#include <windows.h>
// After windows.h: the known-folder calls need its types.
#include <knownfolders.h>
#include <shlobj.h>

namespace {

boost::filesystem::path KnownFolder(REFKNOWNFOLDERID folder) {
  PWSTR path = nullptr;
  boost::filesystem::path result;
  if (SUCCEEDED(::SHGetKnownFolderPath(folder, KF_FLAG_DONT_VERIFY, nullptr, &path)) &&
      path != nullptr)
    result = path;
  ::CoTaskMemFree(path);
  return result;
}

}  // namespace

boost::filesystem::path CQelCmnPathInfo::GetUserAppDir(WorkspaceAreaEnum area) {
  switch (area) {
    case QEL_WORKSPACE_USER_HOME:
      return KnownFolder(FOLDERID_Profile);
    case QEL_WORKSPACE_USER_CONFIG:
      return KnownFolder(FOLDERID_RoamingAppData);
    case QEL_WORKSPACE_USER_CACHE:
      return KnownFolder(FOLDERID_InternetCache);
    case QEL_WORKSPACE_USER_APPDATA:
      return KnownFolder(FOLDERID_LocalAppData);
  }
  return {};
}
