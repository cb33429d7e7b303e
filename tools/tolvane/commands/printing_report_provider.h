// An error-report provider that prints each report as one line and keeps the last one: the
// workdir command and the demo hand it to the controller error handler.
#pragma once

#include <ostream>
#include <string>

#include "tolvane/ivcerrorreportprovider.h"

namespace tolvane_cli {

class PrintingReportProvider : public IVCErrorReportProvider {
 public:
  explicit PrintingReportProvider(std::ostream& out, std::string prefix = {})
      : m_out(out), m_prefix(std::move(prefix)) {}

  // Kind 2 prints "held-by<TAB>pid", and nothing for the 0 of no process found (the library's
  // warning says so); any other kind "error<TAB>kind value".
  bool SetLastErrorInfo(int errorKind, DWORD value) const override {
    if (errorKind != 2)
      m_out << m_prefix << "error\t" << errorKind << " " << value << "\n";
    else if (value != 0)
      m_out << m_prefix << "held-by\t" << value << "\n";
    lastKind = errorKind;
    lastValue = value;
    return true;
  }

  mutable int lastKind = 0;
  mutable DWORD lastValue = 0;

 private:
  std::ostream& m_out;
  std::string m_prefix;
};

}  // namespace tolvane_cli
