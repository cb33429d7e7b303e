#include "tolvane/vcpathinfo.h"

#include <string>

#include "halvek/QelCmnPathInfo.h"
#include "kernel/current_dir.h"
#include "kernel/module_file.h"
#include "vcwidepath.h"

using boost::filesystem::path;

namespace {

constexpr DWORD kModuleNameCapacity = 2048;
constexpr int kWorkingDirCapacity = 260;

constexpr const wchar_t* kMakerFolder = L"Keldara";
constexpr const wchar_t* kAutomationFolder = L"Automation";
constexpr const wchar_t* kProductFolder = L"Talveros";
constexpr const wchar_t* kNcuFolder = L"ncu";
constexpr const wchar_t* kNcuConfigFile = L"NCUConfig.ini";
constexpr const wchar_t* kProjectFile = L"machine.vcp";
constexpr const wchar_t* kCfCardFolder = L"card";

}  // namespace

CVCPathInfo::CVCPathInfo() = default;
CVCPathInfo::CVCPathInfo(const CVCPathInfo&) = default;
CVCPathInfo& CVCPathInfo::operator=(const CVCPathInfo&) = default;
CVCPathInfo::~CVCPathInfo() = default;

path CVCPathInfo::GetInstallPath() { return GetModuleDirectoryPath(kernel::ThisModuleHandle()); }

path CVCPathInfo::GetUserTempDirPath() {
  return CQelCmnPathInfo::GetUserAppDir(QEL_WORKSPACE_USER_APPDATA) /
         tolvane::WidePath(kMakerFolder) / tolvane::WidePath(kAutomationFolder) /
         tolvane::WidePath(kProductFolder);
}

path CVCPathInfo::GetUserTempNcuDirPath() {
  return GetUserTempDirPath() / tolvane::WidePath(kNcuFolder);
}

path CVCPathInfo::GetNCUConfigFilePath() {
  return GetUserTempNcuDirPath() / tolvane::WidePath(kNcuConfigFile);
}

path CVCPathInfo::GetProjectFilePath() {
  return GetUserTempDirPath() / tolvane::WidePath(kProjectFile);
}

path CVCPathInfo::GetVirtualCFCardPath() {
  return GetUserTempNcuDirPath() / tolvane::WidePath(kCfCardFolder);
}

path CVCPathInfo::GetLibraryDirPath() { return GetInstallPath(); }

// The names the system hands over go into paths as the bytes they are, UTF-8 or not; a wide form
// would put U+FFFD in place of other bytes and so name a directory that does not exist.

path CVCPathInfo::GetModuleDirectoryPath(HINSTANCE module) {
  // A name that can't be had, or that does not fit, names no directory we could trust.
  const kernel::NativeName name = kernel::ModuleFileBytes(module, kModuleNameCapacity);
  if (name.empty()) return {};
  return path(name).parent_path();
}

path CVCPathInfo::GetProcessExecutableDir() { return GetModuleDirectoryPath(nullptr); }

path CVCPathInfo::GetCurrentWorkingDir() {
  // Empty when the directory can't be read or its name does not fit.
  return path(kernel::CurrentDirectoryBytes(kWorkingDirCapacity));
}
