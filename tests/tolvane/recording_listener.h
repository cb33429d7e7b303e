// A command listener that writes down every call it receives, one line per call with its
// arguments: ReadNumericData(axis, 7).
#pragma once

#include <string>
#include <vector>

#include "kernel/text_encoding.h"
#include "tolvane/ivccommandlistener.h"

namespace tolvane::test {

// Calls with one number go through Number and calls with a text through Text; the rest write their
// line themselves. Nothing is cleared here, so the lines of a reused listener pile up until the
// test empties the lists.
class RecordingListener : public IVCCommandListener {
 public:
  std::vector<std::string> calls;
  // Kept wide because calls holds the text converted to UTF-8. Only calls with a text add an
  // entry, so the indexes of the two lists drift apart: after VCEvent and then AddCatalogEntry,
  // calls has two entries and texts has one.
  std::vector<std::wstring> texts;  // every string argument, unchanged

  void ResetShmSection(const std::wstring& shmName) override { Text("ResetShmSection", shmName); }
  void SetTimeout(unsigned long timeout) override { Number("SetTimeout", timeout); }
  void SetParentWnd(unsigned long windowHandle) override { Number("SetParentWnd", windowHandle); }
  void ReadNumericData(const std::wstring& name, unsigned int type) override {
    Text("ReadNumericData", name, std::to_string(type));
  }
  void WriteNumericData(const std::wstring& name, unsigned int type) override {
    Text("WriteNumericData", name, std::to_string(type));
  }
  void AddCatalogEntry(const std::wstring& name) override { Text("AddCatalogEntry", name); }
  void RegisterJobList(const std::wstring& name) override { Text("RegisterJobList", name); }
  void UnregisterJobList(const std::wstring& name) override { Text("UnregisterJobList", name); }
  void VCEvent(unsigned int event, unsigned int parameter1, unsigned int parameter2) override {
    // Neither helper takes three numbers, so the line is put together here, as in "VCEvent(1, 2,
    // 3)".
    calls.push_back("VCEvent(" + std::to_string(event) + ", " + std::to_string(parameter1) + ", " +
                    std::to_string(parameter2) + ")");
  }
  void CopyPLCDATA() override { calls.push_back("CopyPLCDATA()"); }
  void RegisterForeignProcessID(unsigned long processId) override {
    Number("RegisterForeignProcessID", processId);
  }
  void UploadToolData(const std::wstring& parameter) override { Text("UploadToolData", parameter); }
  void RegisterForToolDataChange(unsigned int event) override {
    Number("RegisterForToolDataChange", event);
  }
  void UnregisterFromToolDataChange() override {
    calls.push_back("UnregisterFromToolDataChange()");
  }

 private:
  void Number(const char* operation, unsigned long value) {
    calls.push_back(std::string(operation) + "(" + std::to_string(value) + ")");
  }
  // An empty second argument is left out together with its comma. A type of 0 still appears,
  // because std::to_string gives "0" and not an empty string, while an empty name gives
  // "ReadNumericData(, 0)".
  void Text(const char* operation, const std::wstring& text, const std::string& more = {}) {
    texts.push_back(text);
    calls.push_back(std::string(operation) + "(" + kernel::WideToUtf8(text) +
                    (more.empty() ? "" : ", " + more) + ")");
  }
};

}  // namespace tolvane::test
