// tolvane config FILE: the shared-memory and semaphore sections of an NCU configuration file,
// one line each with every key the creators read, and each problem found, on standard error.

#include <iostream>

#include "commands.h"
#include "common/input_file.h"
#include "common/line_text.h"
#include "halvek/QelIniFileTool.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "ncu_sections.h"
#include "tolvane/vcncuconfigreader.h"

namespace tolvane_cli {
namespace {

template <typename T>
std::string Shown(const std::optional<T>& value) {
  if (!value) return "?";
  if constexpr (std::is_same_v<T, std::wstring>)
    return LineText(Narrow(*value));
  else
    return std::to_string(*value);
}

}  // namespace

int ListConfig(const Invocation& invocation) { return ListConfigFile(invocation.arguments[0]); }

int ListConfigFile(const std::string& file) {
  int problems = 0;
  auto problem = [&](const std::string& text) {
    std::cerr << "tolvane: " << LineText(file) << ": " << LineText(text) << "\n";
    ++problems;
  };
  std::string unreadable;
  if (!ReadableInput(file, CQelIniFileTool::kMaxFileBytes, unreadable)) {
    // The reader would read it as empty: its follow-on complaints would only hide the reason.
    problem("can't be read: " + unreadable);
    return 1;
  }

  // The reader's own trace points say what it could not read.
  const bool traced = korvil_attach::EnsureAttached();
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  const CVCNcuConfigReader reader(file);
  const NcuSections sections = ReadNcuSections(reader);
  if (traced) {
    for (const korvil_attach::Record& record : korvil_attach::ReadSince(mark)) problem(record.text);
  } else {
    if (!sections.shmListRead) problem("the shared-memory list can't be read");
    if (!sections.semaphoreListRead) problem("the semaphore list can't be read");
  }

  for (const ShmSection& s : sections.shm) {
    const std::string section = Narrow(s.section);
    std::cout << "shared-memory\t" << s.index << "\t" << LineText(section)
              << "\tname=" << Shown(s.name) << "\tsize-kbyte=" << Shown(s.sizeKByte)
              << "\ttype=" << Shown(s.type) << "\n";
    for (const std::string& text : Problems(s)) problem("[" + section + "] " + text);
  }
  for (const SemaphoreSection& s : sections.semaphores) {
    const std::string section = Narrow(s.section);
    std::cout << "semaphore\t" << s.index << "\t" << LineText(section) << "\tname=" << Shown(s.name)
              << "\tclient-count=" << Shown(s.clientCount) << "\tinit-count=" << Shown(s.initCount)
              << "\n";
    for (const std::string& text : Problems(s)) problem("[" + section + "] " + text);
  }
  return problems == 0 ? 0 : 1;
}

}  // namespace tolvane_cli
