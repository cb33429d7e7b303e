// The library loaded with dlopen from a folder that is neither the executable's nor the one it
// was built in: its own paths follow the library, the executable's follow the executable.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <string>

namespace fs = boost::filesystem;

namespace {

using PathGetter = fs::path (*)();

fs::path ExecutableDir() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return fs::path(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path();
}

TEST(DlopenedLibrary, PathsFollowTheModuleThatAsks) {
  const fs::path folder = fs::temp_directory_path() / fs::unique_path("tolvane-dl-%%%%-%%%%");
  fs::create_directories(folder);
  const fs::path copy = folder / "libtolvane.so.0";
  fs::copy_file(TOLVANE_LIBRARY_FILE, copy);

  void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();

  // The private getters are exported too; reach them by their symbols.
  const struct {
    const char* symbol;
    fs::path expected;
  } cases[] = {
      {"_ZN11CVCPathInfo14GetInstallPathEv", folder},
      {"_ZN11CVCPathInfo17GetLibraryDirPathEv", folder},
      {"_ZN11CVCPathInfo23GetProcessExecutableDirEv", ExecutableDir()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    auto getter = reinterpret_cast<PathGetter>(dlsym(library, c.symbol));
    ASSERT_NE(getter, nullptr) << dlerror();
    EXPECT_EQ(getter(), c.expected);
  }
  EXPECT_NE(folder, ExecutableDir());

  dlclose(library);
  fs::remove_all(folder);
}

TEST(DlopenedLibrary, WorkingDirectoryGetter) {
  void* library = dlopen(TOLVANE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto getter =
      reinterpret_cast<PathGetter>(dlsym(library, "_ZN11CVCPathInfo20GetCurrentWorkingDirEv"));
  ASSERT_NE(getter, nullptr) << dlerror();
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(getter(), fs::path(cwd));
  dlclose(library);
}

}  // namespace
