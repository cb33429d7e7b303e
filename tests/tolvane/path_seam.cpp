// The test seam of CVCPathInfo as a module of its own; it binds to whichever libtolvane.so.0 the
// process has loaded.
#include "path_seam.h"

#include "tolvane/vcpathinfo.h"

struct CVCPathInfoTestSeam {
  static constexpr TolvanePathGetters kGetters = {
      &CVCPathInfo::GetInstallPath, &CVCPathInfo::GetLibraryDirPath,
      &CVCPathInfo::GetProcessExecutableDir, &CVCPathInfo::GetCurrentWorkingDir};
};

extern "C" __attribute__((visibility("default"))) const TolvanePathGetters* tolvane_path_getters() {
  return &CVCPathInfoTestSeam::kGetters;
}
