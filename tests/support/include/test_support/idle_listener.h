// A command listener that takes every command and does nothing with it. Header-only.
#pragma once

#include <string>

#include "tolvane/ivccommandlistener.h"

namespace tolvane::test {

// Overrides the listener's commands with empty bodies, so that a test can pass a listener where
// one is wanted without any command having an effect. It adds no state and looks at no argument,
// so the calls may come in any order. A test interested in one command can derive from it and
// override just that one.
class IdleListener : public IVCCommandListener {
 public:
  void ResetShmSection(const std::wstring&) override {}
  void SetTimeout(unsigned long) override {}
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

}  // namespace tolvane::test
