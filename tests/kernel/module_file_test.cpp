/*
 * Compares the names that the module calls return with the target of /proc/self/exe, then tries
 * buffers that are too small and addresses that belong to no module.
 */
#include "kernel/module_file.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "kernel/text_encoding.h"

namespace {

std::string Executable() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the count sets the length; a failure gives -1 and thus
  // an empty string.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST(ModuleFile, NullHandleIsTheExecutable) {
  char name[PATH_MAX];
  const DWORD length = kernel::GetModuleFileNameA(nullptr, name, sizeof name);
  EXPECT_EQ(std::string(name, length), Executable());
}

TEST(ModuleFile, ThisModuleIsTheExecutableForStaticCode) {
  // This test's code is linked into the executable itself.
  char name[PATH_MAX];
  const DWORD length = kernel::GetModuleFileNameA(kernel::ThisModuleHandle(), name, sizeof name);
  EXPECT_EQ(std::string(name, length), Executable());
}

TEST(ModuleFile, NameThatDoesNotFitIsCutAndTerminated) {
  wchar_t name[4] = {L'x', L'x', L'x', L'x'};
  // A cut name returns the full buffer size, here three characters and the zero, which is how a
  // caller can tell it was cut.
  EXPECT_EQ(kernel::GetModuleFileNameW(nullptr, name, 4), 4u);
  EXPECT_EQ(name[3], L'\0');
  EXPECT_EQ(name[0], L'/');
  EXPECT_EQ(kernel::GetModuleFileNameW(nullptr, name, 0), 0u);
}

TEST(ModuleFile, BytesOfTheNameOnlyWhenTheyFit) {
  const std::string executable = Executable();
  EXPECT_EQ(kernel::ModuleFileBytes(nullptr, PATH_MAX), executable);
  const DWORD characters = static_cast<DWORD>(kernel::Utf8ToWide(executable).size());
  // The limit counts characters including the terminator, not bytes, so a name of n characters
  // needs n + 1.
  EXPECT_EQ(kernel::ModuleFileBytes(nullptr, characters + 1), executable);
  EXPECT_EQ(kernel::ModuleFileBytes(nullptr, characters), "");
  int anchor = 0;
  // The address of a local variable is no module handle, so there is no name.
  EXPECT_EQ(kernel::ModuleFileBytes(&anchor, PATH_MAX), "");
}

TEST(ModuleFile, AddressOutsideAnyImageHasNoModule) {
  int local = 0;
  EXPECT_EQ(kernel::GetModuleHandleOfAddress(&local), nullptr);
  wchar_t name[16];
  int anchor = 0;
  EXPECT_EQ(kernel::GetModuleFileNameW(&anchor, name, 16), 0u);
}

}  // namespace
