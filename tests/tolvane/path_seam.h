// The private getters of CVCPathInfo, for tests. A test that loads the library with dlopen
// cannot link it; it loads the module `tolvane_path_seam` after the library and asks it for this
// table under kPathSeamSymbol.
#pragma once

#include <boost/filesystem/path.hpp>

struct TolvanePathGetters {
  boost::filesystem::path (*installPath)();
  boost::filesystem::path (*libraryDirPath)();
  boost::filesystem::path (*processExecutableDir)();
  boost::filesystem::path (*currentWorkingDir)();
};

using TolvanePathSeam = const TolvanePathGetters* (*)();
constexpr const char* kPathSeamSymbol = "tolvane_path_getters";
