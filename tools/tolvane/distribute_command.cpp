// tolvane distribute FILE|-: hands a command document to a listener that prints every call it
// receives, one line each; the distribution's warnings and errors go to standard error.
#include <iostream>
#include <string>

#include "commands.h"
#include "kernel/text_encoding.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "text_input.h"
#include "tolvane/vcperformcommanddistributor.h"

namespace tolvane_cli {
namespace {

// The quotes keep an empty name visible as "" in the printed call.
std::string Quoted(const std::wstring& text) { return "\"" + kernel::WideToUtf8(text) + "\""; }

// Stands in for a real host: each override turns its arguments into text and hands them to Print,
// and carries out nothing. ReadNumericData with the name X and the type 3 comes out as
// ReadNumericData("X", 3).
class PrintingListener : public IVCCommandListener {
 public:
  void ResetShmSection(const std::wstring& shmName) override {
    Print("ResetShmSection", Quoted(shmName));
  }
  void SetTimeout(unsigned long timeout) override { Print("SetTimeout", std::to_string(timeout)); }
  // The handle is printed as a plain decimal number and never used as a window.
  void SetParentWnd(unsigned long windowHandle) override {
    Print("SetParentWnd", std::to_string(windowHandle));
  }
  void ReadNumericData(const std::wstring& name, unsigned int type) override {
    Print("ReadNumericData", Quoted(name) + ", " + std::to_string(type));
  }
  void WriteNumericData(const std::wstring& name, unsigned int type) override {
    Print("WriteNumericData", Quoted(name) + ", " + std::to_string(type));
  }
  void AddCatalogEntry(const std::wstring& name) override {
    Print("AddCatalogEntry", Quoted(name));
  }
  void RegisterJobList(const std::wstring& name) override {
    Print("RegisterJobList", Quoted(name));
  }
  void UnregisterJobList(const std::wstring& name) override {
    Print("UnregisterJobList", Quoted(name));
  }
  void VCEvent(unsigned int event, unsigned int parameter1, unsigned int parameter2) override {
    Print("VCEvent", std::to_string(event) + ", " + std::to_string(parameter1) + ", " +
                         std::to_string(parameter2));
  }
  // Without arguments the parentheses are still printed, so each line keeps the form of a call.
  void CopyPLCDATA() override { Print("CopyPLCDATA", ""); }
  void RegisterForeignProcessID(unsigned long processId) override {
    Print("RegisterForeignProcessID", std::to_string(processId));
  }
  void UploadToolData(const std::wstring& parameter) override {
    Print("UploadToolData", Quoted(parameter));
  }
  void RegisterForToolDataChange(unsigned int event) override {
    Print("RegisterForToolDataChange", std::to_string(event));
  }
  void UnregisterFromToolDataChange() override { Print("UnregisterFromToolDataChange", ""); }

 private:
  // Needs no state of the listener; the lines go to standard output, apart from the warnings and
  // errors that DistributeCommands writes to standard error.
  static void Print(const char* operation, const std::string& arguments) {
    std::cout << operation << "(" << arguments << ")\n";
  }
};

}  // namespace

// Returns 0 only when the distributor reports success. Warnings and errors found in the trace are
// printed but don't change the status.
int DistributeCommands(const Args& args) {
  if (args.size() != 1) return Usage();
  std::wstring text;
  if (!ReadWideText(args[0], text)) return 1;
  // A trace buffer of this program's own shows why a command was skipped or refused.
  const bool traced = korvil_attach::EnsureAttached();
  // The mark must precede the distribution, so that its records are read and older ones in the
  // same buffer are not.
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  PrintingListener listener;
  // The distributor is a temporary that ends with this statement, while the listener it points to
  // lives until the function returns.
  const bool distributed = CVCPerformCommandDistributor(&listener).DistributeCommand(text.c_str());
  // Without a buffer the commands are distributed all the same; only the reasons go missing.
  if (traced) {
    for (const korvil_attach::Record& record : korvil_attach::ReadSince(mark)) {
      // Other levels are dropped. cerr is tied to cout, so the listener's lines are flushed before
      // the first message appears.
      if (record.levelName == "ERR" || record.levelName == "WRN")
        std::cerr << "tolvane: " << record.levelName << " " << record.text << "\n";
    }
  }
  if (!distributed) {
    std::cerr << "tolvane: " << args[0] << ": the commands were not distributed\n";
    return 1;
  }
  return 0;
}

}  // namespace tolvane_cli
