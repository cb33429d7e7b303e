// Fuzzes the command distributor with any text. Beside the sanitizers' checks, the listener's
// calls must be exactly the document's recognised commands, in document order: the document is
// read a second time through its own class and each command whose name is one of the fourteen
// operations must have produced one call of that operation, and nothing else any call.
#include <cstdint>
#include <cstdlib>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "fuzz_require.h"
#include "fuzz_text.h"
#include "korvil_attach/korvil_attach.h"
#include "tolvane/ivccommandlistener.h"
#include "tolvane/vccommanddocument.h"
#include "tolvane/vcperformcommanddistributor.h"

namespace {

using tolvane_fuzz::Require;

// Stands in for a real listener and keeps just the name of each call, in the order the calls
// arrive. The arguments are dropped, so a wrong timeout or section name passed to the right
// operation goes unnoticed here.
class NamingListener : public IVCCommandListener {
 public:
  std::vector<std::wstring> calls;
  void ResetShmSection(const std::wstring&) override { calls.push_back(L"ResetShmSection"); }
  void SetTimeout(unsigned long) override { calls.push_back(L"SetTimeout"); }
  void SetParentWnd(unsigned long) override { calls.push_back(L"SetParentWnd"); }
  void ReadNumericData(const std::wstring&, unsigned int) override {
    calls.push_back(L"ReadNumericData");
  }
  void WriteNumericData(const std::wstring&, unsigned int) override {
    calls.push_back(L"WriteNumericData");
  }
  void AddCatalogEntry(const std::wstring&) override { calls.push_back(L"AddCatalogEntry"); }
  void RegisterJobList(const std::wstring&) override { calls.push_back(L"RegisterJobList"); }
  void UnregisterJobList(const std::wstring&) override { calls.push_back(L"UnregisterJobList"); }
  void VCEvent(unsigned int, unsigned int, unsigned int) override { calls.push_back(L"VCEvent"); }
  void CopyPLCDATA() override { calls.push_back(L"CopyPLCDATA"); }
  void RegisterForeignProcessID(unsigned long) override {
    calls.push_back(L"RegisterForeignProcessID");
  }
  void UploadToolData(const std::wstring&) override { calls.push_back(L"UploadToolData"); }
  void RegisterForToolDataChange(unsigned int) override {
    calls.push_back(L"RegisterForToolDataChange");
  }
  void UnregisterFromToolDataChange() override { calls.push_back(L"UnregisterFromToolDataChange"); }
};

// Built on the first call and kept for the whole run, so later inputs pay for a lookup only. Each
// spelling has to equal the string that NamingListener pushes for the same operation: a name
// changed in one place alone makes the final comparison abort on a correct document.
const std::set<std::wstring>& Operations() {
  static const std::set<std::wstring> operations = {L"ResetShmSection",
                                                    L"SetTimeout",
                                                    L"SetParentWnd",
                                                    L"ReadNumericData",
                                                    L"WriteNumericData",
                                                    L"AddCatalogEntry",
                                                    L"RegisterJobList",
                                                    L"UnregisterJobList",
                                                    L"VCEvent",
                                                    L"CopyPLCDATA",
                                                    L"RegisterForeignProcessID",
                                                    L"UploadToolData",
                                                    L"RegisterForToolDataChange",
                                                    L"UnregisterFromToolDataChange"};
  return operations;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Trace points are written, so that the trace texts of hostile names are formatted too.
  korvil_attach::Options options;
  // 1 << 20 is 1,048,576 bytes; the maximum is set to the same figure.
  options.ringBytes = std::size_t{1} << 20;
  options.maxRingBytes = options.ringBytes;
  korvil_attach::Attach(options);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // WideText ends its result at the first NUL, so the c_str() given to the distributor and the
  // whole string given to the document below are the same text.
  const std::wstring text = tolvane_fuzz::WideText(data, size);
  // Fresh for each input, so no calls carry over, and declared before the distributor that holds
  // its address, so it is destroyed after it.
  NamingListener listener;
  CVCPerformCommandDistributor distributor(&listener);
  const bool distributed = distributor.DistributeCommand(text.c_str());

  const CVCXmlPerformCommand document(text);
  std::list<VCPerformCommandStruct> commands;
  // A valid document with no recognised command must still return true; both lists are then empty
  // and compare equal.
  Require(distributed == document.IsValidCommand());
  if (!distributed) {
    // A refused document must not have been carried out in part.
    Require(listener.calls.empty());
    return 0;
  }
  Require(document.GetCommandList(commands));
  std::vector<std::wstring> expected;
  for (const VCPerformCommandStruct& command : commands) {
    // Unknown names are skipped and repeats kept: SetTimeout, Foo, SetTimeout gives two expected
    // entries.
    if (Operations().count(command.name) != 0) expected.push_back(command.name);
  }
  // Vector equality covers length, order and names, so a lost, extra, doubled or swapped call
  // aborts.
  Require(listener.calls == expected);
  return 0;
}
