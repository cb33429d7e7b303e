// A command listener that prints every call it receives as one line, "Operation(arguments)",
// and counts them; the distribute command and the demo hand documents to it.
#pragma once

#include <ostream>
#include <string>

#include "tolvane/ivccommandlistener.h"

namespace tolvane_cli {

class PrintingListener : public IVCCommandListener {
 public:
  // Each line goes to `out` after `prefix`.
  explicit PrintingListener(std::ostream& out, std::string prefix = {});

  void ResetShmSection(const std::wstring& shmName) override;
  void SetTimeout(unsigned long timeout) override;
  void SetParentWnd(unsigned long windowHandle) override;
  void ReadNumericData(const std::wstring& name, unsigned int type) override;
  void WriteNumericData(const std::wstring& name, unsigned int type) override;
  void AddCatalogEntry(const std::wstring& name) override;
  void RegisterJobList(const std::wstring& name) override;
  void UnregisterJobList(const std::wstring& name) override;
  void VCEvent(unsigned int event, unsigned int parameter1, unsigned int parameter2) override;
  void CopyPLCDATA() override;
  void RegisterForeignProcessID(unsigned long processId) override;
  void UploadToolData(const std::wstring& parameter) override;
  void RegisterForToolDataChange(unsigned int event) override;
  void UnregisterFromToolDataChange() override;

  unsigned Calls() const { return m_calls; }

 private:
  void Print(const char* operation, const std::string& arguments);

  std::ostream& m_out;
  std::string m_prefix;
  unsigned m_calls = 0;
};

}  // namespace tolvane_cli
