#include "halvek/QelResourceLoadHelper.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// A test module, loaded for the length of a test; its handle is its base address.
class Module {
 public:
  Module(const char* file, const char* marker) : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
    Dl_info info{};
    if (handle_ != nullptr && dladdr(dlsym(handle_, marker), &info) != 0) base_ = info.dli_fbase;
  }
  ~Module() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  HINSTANCE base() const { return base_; }

 private:
  void* handle_;
  HINSTANCE base_ = nullptr;
};

std::wstring Utf8FileAsWide(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return std::wstring(bytes.begin(), bytes.end());  // the schema file is ASCII
}

TEST(ResourceLoadHelper, LoadsTheModulesSchemaByItsId) {
  const Module module(HALVEK_TEST_RESOURCES, "halvek_test_resource_module_marker");
  ASSERT_NE(module.base(), nullptr) << dlerror();
  std::wstring xsd;
  EXPECT_TRUE(CQelResourceLoadHelper(module.base()).LoadXSDFromResource(4711, xsd));
  EXPECT_EQ(xsd, Utf8FileAsWide(HALVEK_TEST_SCHEMA));

  // An id above the signed 16-bit range; UTF-8 text, its byte-order mark dropped.
  EXPECT_TRUE(CQelResourceLoadHelper(module.base()).LoadXSDFromResource(40000, xsd));
  EXPECT_EQ(xsd.substr(0, 10), L"<xs:schema");
  EXPECT_NE(xsd.find(L"K\u00f6ln \U0001F600"), std::wstring::npos);
}

TEST(ResourceLoadHelper, FailsWithoutTouchingTheTextWhenThereIsNoSuchResource) {
  const Module module(HALVEK_TEST_RESOURCES, "halvek_test_resource_module_marker");
  const Module plain(HALVEK_TEST_PLAIN_MODULE, "halvek_test_plain_module_marker");
  ASSERT_NE(module.base(), nullptr);
  ASSERT_NE(plain.base(), nullptr);
  std::wstring xsd = L"before";
  EXPECT_FALSE(CQelResourceLoadHelper(module.base()).LoadXSDFromResource(4712, xsd));
  // The plain module's dependency has a table; the plain module has none of its own.
  EXPECT_FALSE(CQelResourceLoadHelper(plain.base()).LoadXSDFromResource(4711, xsd));
  EXPECT_FALSE(CQelResourceLoadHelper(nullptr).LoadXSDFromResource(4711, xsd));
  // An address inside the module that is not its base names no module.
  EXPECT_FALSE(CQelResourceLoadHelper(static_cast<char*>(module.base()) + 16)
                   .LoadXSDFromResource(4711, xsd));
  int onTheStack = 0;
  EXPECT_FALSE(CQelResourceLoadHelper(&onTheStack).LoadXSDFromResource(4711, xsd));
  EXPECT_EQ(xsd, L"before");
}

}  // namespace
