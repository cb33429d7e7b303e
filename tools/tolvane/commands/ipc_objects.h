// The named objects of an NCU configuration, made as a controller's test bench makes them and
// opened as a controller process opens them, through the library's creators. Shared by the ipc
// command and the demo.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "brunsel/VCShmHeader.h"
#include "halvek/IQelLockObject.h"
#include "ncu_sections.h"
#include "tolvane/ivcncuconfigreader.h"

namespace tolvane_cli {

// One line per object, "kind<TAB>section<TAB>name<TAB>what", and the failures counted. Each
// line is flushed: once one can't be written (the reader went away), the report is gone and
// the makers stop, so that whoever runs them removes what was made and ends.
struct IpcReport {
  explicit IpcReport(std::ostream& stream, std::string linePrefix = {})
      : out(stream), prefix(std::move(linePrefix)) {}
  void operator()(const char* kind, const std::wstring& section, const std::string& name, bool ok,
                  const std::string& what);
  bool Gone() const { return writeError != 0; }

  std::ostream& out;
  std::string prefix;
  int failures = 0;
  int writeError = 0;  // errno of the first line that could not be written
};

// What the test bench made; destroying it gives up its share in each name it made, and the name
// goes once no other object (in any process) holds it.
struct MadeIpcObjects {
  std::vector<std::shared_ptr<IQelLockObject>> semaphores;
  std::vector<std::unique_ptr<CVCShmHeader>> sections;
};

// What a controller process opened, in the order of the sections.
struct OpenedIpcObjects {
  std::vector<std::shared_ptr<IQelLockObject>> semaphores;
  std::vector<std::shared_ptr<CVCShmHeader>> sections;
};

void CreateIpcObjects(const IVCNcuConfigReader& reader, const NcuSections& sections,
                      MadeIpcObjects& made, IpcReport& report);

OpenedIpcObjects OpenIpcObjects(const IVCNcuConfigReader& reader, const NcuSections& sections,
                                IpcReport& report);

}  // namespace tolvane_cli
