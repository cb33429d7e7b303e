// A host that links the library alone, as hosts are told to: the trace facility comes along
// with it and has set up its instance before main.
#include <dlfcn.h>

#include <iostream>

#include "korvil/korvil_instance.h"
#include "tolvane/vcpathinfo.h"
#include "tolvane/vcperformcommanddistributor.h"
#include "tolvane/vcsystemmetrics.h"

namespace {

// A host's listener: counts the timeouts it is given.
class Listener : public IVCCommandListener {
 public:
  unsigned long timeout = 0;
  void ResetShmSection(const std::wstring&) override {}
  void SetTimeout(unsigned long value) override { timeout = value; }
  void SetParentWnd(unsigned long) override {}
  void ReadNumericData(const std::wstring&, unsigned int) override {}
  void WriteNumericData(const std::wstring&, unsigned int) override {}
  void AddCatalogEntry(const std::wstring&) override {}
  void RegisterJobList(const std::wstring&) override {}
  void UnregisterJobList(const std::wstring&) override {}
  void VCEvent(unsigned int, unsigned int, unsigned int) override {}
  void CopyPLCDATA() override {}
  void RegisterForeignProcessID(unsigned long) override {}
  void UploadToolData(const std::wstring&) override {}
  void RegisterForToolDataChange(unsigned int) override {}
  void UnregisterFromToolDataChange() override {}
};

}  // namespace

int main() {
  // The symbol is looked up by name at run time among the objects the process has loaded, so this
  // host needs no reference to it at link time; null means that none of them exports it.
  const auto* instance = static_cast<const KorvilInstance*>(dlsym(RTLD_DEFAULT, "korvil_instance"));
  if (instance == nullptr) {
    std::cerr << "the trace facility is not loaded\n";
    return 1;
  }
  // Being loaded isn't enough: main has made no call into the library yet, so a nonzero number and
  // a mutex can only come from set-up done at load time.
  if (instance->instanceNumber == 0 || instance->instanceMutex == nullptr) {
    std::cerr << "the trace instance is not set up\n";
    return 1;
  }
  const CVCSystemMetrics metrics;
  if (metrics.GetPerformanceCount().QuadPart <= 0) return 1;
  // Declared before the distributor, which is given its address, so it is destroyed after it.
  Listener listener;
  CVCPerformCommandDistributor distributor(&listener);
  // The text "5000" must arrive as the number 5000; timeout starts at 0, so only a SetTimeout call
  // can make this check pass.
  if (!distributor.DistributeCommand(
          L"<commands><command name=\"SetTimeout\" parameterCount=\"1\" parameter1=\"5000\"/>"
          L"</commands>") ||
      listener.timeout != 5000)
    return 1;
  const boost::filesystem::path config = CVCPathInfo::GetNCUConfigFilePath();
  std::cout << config.generic_string() << "\n";
  // Only the file name decides the exit status; the directory is printed but not checked.
  return config.filename() == "NCUConfig.ini" ? 0 : 1;
}
