// A scratch folder of its own under the user's temporary folder for a Windows test, removed with
// everything in it at the end; names carry the process id, so that runs at the same time never
// meet.
#pragma once

#include <windows.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <string>

namespace tolvane::test {

class WindowsScratch {
 public:
  explicit WindowsScratch(const wchar_t* prefix) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    path_ = boost::filesystem::path(temp) /
            (std::wstring(prefix) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(::GetTickCount()));
    boost::system::error_code ignored;
    boost::filesystem::create_directories(path_, ignored);
  }
  ~WindowsScratch() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
  }
  WindowsScratch(const WindowsScratch&) = delete;
  WindowsScratch& operator=(const WindowsScratch&) = delete;
  const boost::filesystem::path& path() const { return path_; }

 private:
  boost::filesystem::path path_;
};

// Writes `text` into a new file at `file`, through a wide name.
inline bool WriteFile(const boost::filesystem::path& file, const std::string& text) {
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  ::CloseHandle(handle);
  return ok;
}

// A process of this test's own executable that never runs (started suspended), ended at the
// end of the scope; it inherits the handles marked inheritable.
class SuspendedChild {
 public:
  SuspendedChild() {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                nullptr, nullptr, &startup, &info_);
  }
  ~SuspendedChild() {
    if (!started_) return;
    ::TerminateProcess(info_.hProcess, 0);
    ::WaitForSingleObject(info_.hProcess, 10000);
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
  }
  SuspendedChild(const SuspendedChild&) = delete;
  SuspendedChild& operator=(const SuspendedChild&) = delete;
  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE process() const { return info_.hProcess; }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

}  // namespace tolvane::test
