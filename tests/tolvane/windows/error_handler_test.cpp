// The holder report on Windows for names the ANSI code page can't spell: a character outside it
// and a lone surrogate (a name NTFS takes and UTF-16 does not) reach the holder query as they are.
#include "tolvane/vccontrollererrorhandler.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using boost::filesystem::path;

class RecordingProvider : public IVCErrorReportProvider {
 public:
  bool SetLastErrorInfo(int errorKind, DWORD value) const override {
    reports.emplace_back(errorKind, value);
    return true;
  }
  mutable std::vector<std::pair<int, DWORD>> reports;
};

// A folder of this test's own under the temporary folder, removed with what is in it.
class Scratch {
 public:
  Scratch() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    dir_ = path(temp) / (L"tolvane-reports-" + std::to_wstring(::GetCurrentProcessId()));
    ::CreateDirectoryW(dir_.c_str(), nullptr);
  }
  ~Scratch() {
    for (const path& file : files_) ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(dir_.c_str());
  }
  // A file named `name` in it, held open here until the scratch goes; false when the file
  // system can't hold the name.
  bool Held(const std::wstring& name, path& file) {
    file = dir_ / name;
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    files_.push_back(file);
    handles_.push_back(handle);
    return true;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  void Close() {
    for (HANDLE handle : handles_) ::CloseHandle(handle);
    handles_.clear();
  }

 private:
  path dir_;
  std::vector<path> files_;
  std::vector<HANDLE> handles_;
};

TEST(ControllerErrorHandlerWindows, ReportsTheHolderOfANameTheAnsiCodePageCannotSpell) {
  const struct {
    const char* what;
    std::wstring name;
  } cases[] = {
      {"a character outside the code page", L"achse-\u03a9.dat"},
      {"a lone surrogate", std::wstring(L"achse-") + wchar_t(0xD800) + L".dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    path file;
    RecordingProvider provider;
    const CVCControllerErrorHandler handler(&provider);
    if (!scratch.Held(c.name, file)) {
      // Wine keeps names as UTF-8 on the host's file system, which has no lone surrogate: there
      // the name is refused as missing, cleanly. A real Windows holds it and runs the rest.
      EXPECT_FALSE(handler.ReportProcessLockedFilesystemElementError(file));
      EXPECT_TRUE(provider.reports.empty());
      continue;
    }
    EXPECT_TRUE(handler.ReportProcessLockedFilesystemElementError(file));
    ASSERT_EQ(provider.reports.size(), 1u);
    EXPECT_EQ(provider.reports[0], std::make_pair(2, ::GetCurrentProcessId()));
    scratch.Close();
  }
}

}  // namespace
