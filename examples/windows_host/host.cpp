// A Windows host of the controller library, built with the library's own toolchain against its
// installed headers and import libraries only: it distributes a command document to a listener
// of its own, and shows that its process's trace instance holds its named mutex while it runs.
//
//   windows_host commands.xml
//
// Exit status 0 when the commands reached the listener and the instance's mutex exists.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "tolvane/vcperformcommanddistributor.h"

namespace {

class HostListener : public IVCCommandListener {
 public:
  unsigned calls = 0;

  void ResetShmSection(const std::wstring&) override { Called("ResetShmSection"); }
  void SetTimeout(unsigned long timeout) override {
    Called("SetTimeout");
    std::cout << "  timeout now " << timeout << " ms\n";
  }
  void SetParentWnd(unsigned long) override { Called("SetParentWnd"); }
  void ReadNumericData(const std::wstring&, unsigned int) override { Called("ReadNumericData"); }
  void WriteNumericData(const std::wstring&, unsigned int) override { Called("WriteNumericData"); }
  void AddCatalogEntry(const std::wstring&) override { Called("AddCatalogEntry"); }
  void RegisterJobList(const std::wstring&) override { Called("RegisterJobList"); }
  void UnregisterJobList(const std::wstring&) override { Called("UnregisterJobList"); }
  void VCEvent(unsigned int, unsigned int, unsigned int) override { Called("VCEvent"); }
  void CopyPLCDATA() override { Called("CopyPLCDATA"); }
  void RegisterForeignProcessID(unsigned long) override { Called("RegisterForeignProcessID"); }
  void UploadToolData(const std::wstring&) override { Called("UploadToolData"); }
  void RegisterForToolDataChange(unsigned int) override { Called("RegisterForToolDataChange"); }
  void UnregisterFromToolDataChange() override { Called("UnregisterFromToolDataChange"); }

 private:
  void Called(const char* operation) {
    ++calls;
    std::cout << "command " << operation << "\n";
  }
};

// The document (UTF-8) as wide text.
bool ReadDocument(const char* file, std::wstring& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return true;
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (units <= 0) return false;
  text.assign(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], units);
  return true;
}

// The name of the mutex that holds this process's trace instance: the executable's file name
// without its extension, and the lowest number that is taken; empty when none is.
std::string InstanceMutex() {
  char path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::string base(path, length);
  base = base.substr(base.rfind('\\') + 1);
  base = base.substr(0, base.rfind('.'));
  for (int number = 1; number <= 99; ++number) {
    char name[100];
    std::snprintf(name, sizeof name, "KorvilDLL.InstID.%s_%02d", base.c_str(), number);
    const HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (mutex != nullptr) {
      ::CloseHandle(mutex);
      return name;
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: windows_host commands.xml\n";
    return 2;
  }
  std::wstring document;
  if (!ReadDocument(argv[1], document)) {
    std::cerr << "can't read " << argv[1] << "\n";
    return 1;
  }
  HostListener listener;
  CVCPerformCommandDistributor distributor(&listener);
  if (!distributor.DistributeCommand(document.c_str()) || listener.calls == 0) {
    std::cerr << "the commands were not distributed\n";
    return 1;
  }
  std::cout << listener.calls << " commands distributed\n";
  const std::string mutex = InstanceMutex();
  if (mutex.empty()) {
    std::cerr << "no trace instance mutex of this process\n";
    return 1;
  }
  std::cout << "instance mutex " << mutex << "\n";
  return 0;
}
