// A host of the controller library: it loads the NCU configuration, lists the shared memories
// and semaphores it names, and distributes a command document to a listener of its own.
//
//   tolvane_example_host NCUConfig.ini commands.xml
//
// Exit status 0 when the configuration lists its sections and the commands reached the
// listener. It writes trace points of its own, module "host", through the library's trace
// facility: they cost a byte comparison until a trace buffer is attached.
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "korvil/korvil_trace.h"
#include "tolvane/vcncuconfigreader.h"
#include "tolvane/vcperformcommanddistributor.h"

KORVIL_MODULE("host");

namespace {

// The host's side of the command road: here it only prints what it is asked to do.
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

// The document as wide text. This host keeps to ASCII names; a real one converts its UTF-8
// documents to wide text properly.
bool ReadDocument(const char* file, std::wstring& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// A name for this host's output: ASCII as it is, anything else as '?'.
std::string Printable(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tolvane_example_host NCUConfig.ini commands.xml\n";
    return 2;
  }
  const CVCNcuConfigReader config(argv[1]);
  std::map<unsigned int, std::wstring> shm, semaphores;
  if (!config.GetSHMSections(shm) || !config.GetSemaphoreSections(semaphores)) {
    std::cerr << "the configuration's section lists can't be read\n";
    return 1;
  }
  for (const auto& [index, section] : shm) {
    std::wstring name;
    config.GetSHMName(section, name);
    std::cout << "shared memory " << index << " " << Printable(name) << "\n";
  }
  for (const auto& [index, section] : semaphores) {
    std::wstring name;
    config.GetSemaphoreName(section, name);
    std::cout << "semaphore " << index << " " << Printable(name) << "\n";
  }

  std::wstring document;
  if (!ReadDocument(argv[2], document)) {
    std::cerr << "can't read " << argv[2] << "\n";
    return 1;
  }
  HostListener listener;
  CVCPerformCommandDistributor distributor(&listener);
  if (!distributor.DistributeCommand(document.c_str()) || listener.calls == 0) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "no command distributed");
    std::cerr << "the commands were not distributed\n";
    return 1;
  }
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%u commands distributed", listener.calls);
  std::cout << listener.calls << " commands distributed\n";
  return 0;
}
