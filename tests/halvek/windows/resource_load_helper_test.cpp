// Resources on Windows: the module's own resource section, made from the schema files by
// qel_add_resources (a .rc through windres), read by the module's handle.
#include "halvek/QelResourceLoadHelper.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "kernel/text_encoding.h"

namespace {

class Module {
 public:
  explicit Module(const wchar_t* name) : m_handle(::LoadLibraryW(name)) {}
  ~Module() {
    if (m_handle != nullptr) ::FreeLibrary(m_handle);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  HINSTANCE handle() const { return m_handle; }

 private:
  HMODULE m_handle;
};

std::wstring Utf8FileAsWide(const char* file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return kernel::Utf8ToWide(bytes);
}

TEST(ResourceLoadHelperWindows, LoadsTheModulesSchemaByItsId) {
  const Module module(L"halvek_test_resources.dll");
  ASSERT_NE(module.handle(), nullptr);
  std::wstring xsd;
  EXPECT_TRUE(CQelResourceLoadHelper(module.handle()).LoadXSDFromResource(4711, xsd));
  EXPECT_EQ(xsd, Utf8FileAsWide(HALVEK_TEST_SCHEMA));
  EXPECT_TRUE(CQelResourceLoadHelper(module.handle()).LoadXSDFromResource(40000, xsd));
  EXPECT_EQ(xsd.substr(0, 10), L"<xs:schema");
  // UTF-16 here: the character beyond the first plane is a surrogate pair.
  EXPECT_NE(xsd.find(L"K\u00f6ln \U0001F600"), std::wstring::npos);
}

TEST(ResourceLoadHelperWindows, FailsWithoutTouchingTheTextWhenThereIsNoSuchResource) {
  const Module module(L"halvek_test_resources.dll");
  const Module plain(L"halvek_test_plain_module.dll");
  ASSERT_NE(module.handle(), nullptr);
  ASSERT_NE(plain.handle(), nullptr);
  std::wstring xsd = L"before";
  EXPECT_FALSE(CQelResourceLoadHelper(module.handle()).LoadXSDFromResource(4712, xsd));
  // A module's resources are its own, not those of a module it depends on.
  EXPECT_FALSE(CQelResourceLoadHelper(plain.handle()).LoadXSDFromResource(4711, xsd));
  EXPECT_FALSE(CQelResourceLoadHelper(nullptr).LoadXSDFromResource(4711, xsd));
  EXPECT_FALSE(CQelResourceLoadHelper(
                   reinterpret_cast<HINSTANCE>(reinterpret_cast<char*>(module.handle()) + 16))
                   .LoadXSDFromResource(4711, xsd));
  EXPECT_FALSE(CQelResourceLoadHelper(module.handle()).LoadXSDFromResource(70000, xsd));
  EXPECT_EQ(xsd, L"before");
}

}  // namespace
