// The library loaded with dlopen, by an executable that links neither it nor the trace facility,
// from a folder that is neither the executable's nor the one it was built in: its own paths
// follow the library, the executable's follow the executable, whatever bytes the folder's name
// holds.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <string>

#include "korvil/korvil_instance.h"
#include "path_seam.h"
#include "test_support/scratch.h"

namespace fs = boost::filesystem;

namespace {

using tolvane::test::TempDir;

// A name that is no UTF-8: Latin-1's e acute alone.
constexpr const char* kNotUtf8 = "caf\xe9 dir";

fs::path ExecutableDir() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return fs::path(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path();
}

// The library (from `file`) and, bound to it, the seam to its private getters; both unloaded at
// the end.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& file)
      : library_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)),
        seam_(library_ ? dlopen(TOLVANE_PATH_SEAM_FILE, RTLD_NOW | RTLD_LOCAL) : nullptr) {
    if (seam_ != nullptr) {
      const auto table = reinterpret_cast<TolvanePathSeam>(dlsym(seam_, kPathSeamSymbol));
      if (table != nullptr) getters_ = table();
    }
  }
  ~LoadedLibrary() {
    if (seam_ != nullptr) dlclose(seam_);
    if (library_ != nullptr) dlclose(library_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Null when the library or its seam could not be loaded.
  const TolvanePathGetters* getters() const { return getters_; }

 private:
  void* library_;
  void* seam_;
  const TolvanePathGetters* getters_ = nullptr;
};

TEST(DlopenedLibrary, BringsTheTraceFacilityAndItsInstance) {
  TempDir runtime("dlopen-runtime");
  const tolvane::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
  ASSERT_EQ(dlopen("libkorvil.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "this executable is not to link the trace facility";
  void* library = dlopen(TOLVANE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  void* facility = dlopen("libkorvil.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(facility, nullptr) << "the library was loaded without the trace facility";
  const auto* instance = static_cast<const KorvilInstance*>(dlsym(facility, "korvil_instance"));
  ASSERT_NE(instance, nullptr) << dlerror();
  EXPECT_EQ(instance->instanceNumber, 1u);
  EXPECT_NE(instance->instanceMutex, nullptr);
  dlclose(facility);
  dlclose(library);
}

TEST(DlopenedLibrary, PathsFollowTheModuleThatAsks) {
  for (const char* leaf : {"plain", kNotUtf8}) {
    SCOPED_TRACE(testing::PrintToString(std::string(leaf)));
    TempDir scratch("tolvane-dl");
    const fs::path folder = fs::path(scratch.path()) / leaf;
    fs::create_directories(folder);
    const fs::path copy = folder / "libtolvane.so.0";
    fs::copy_file(TOLVANE_LIBRARY_FILE, copy);

    const LoadedLibrary loaded(copy.string());
    ASSERT_NE(loaded.getters(), nullptr) << dlerror();
    const struct {
      const char* getter;
      fs::path (*get)();
      fs::path expected;
    } cases[] = {
        {"GetInstallPath", loaded.getters()->installPath, folder},
        {"GetLibraryDirPath", loaded.getters()->libraryDirPath, folder},
        {"GetProcessExecutableDir", loaded.getters()->processExecutableDir, ExecutableDir()},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.getter);
      EXPECT_EQ(c.get().native(), c.expected.native());
    }
    EXPECT_NE(folder, ExecutableDir());
  }
}

TEST(DlopenedLibrary, WorkingDirectoryGetter) {
  const LoadedLibrary loaded(TOLVANE_LIBRARY_FILE);
  ASSERT_NE(loaded.getters(), nullptr) << dlerror();
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  EXPECT_EQ(loaded.getters()->currentWorkingDir(), fs::path(saved));

  // A folder whose name is no UTF-8 comes back as the same bytes.
  TempDir scratch("tolvane-cwd");
  const fs::path folder = fs::path(scratch.path()) / kNotUtf8;
  fs::create_directories(folder);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  const fs::path inFolder = loaded.getters()->currentWorkingDir();
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(inFolder.native(), folder.native());
}

}  // namespace
