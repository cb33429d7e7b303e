// tolvane config FILE: the shared-memory and semaphore sections of an NCU configuration file,
// one line each with every key the creators read, and each problem found, on standard error.

#include <iostream>

#include "commands.h"
#include "common/file_system.h"
#include "common/input_file.h"
#include "common/json_text.h"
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

// A name, or null when the section has none.
std::string JsonName(const std::optional<std::wstring>& name) {
  return name ? JsonString(Narrow(*name)) : "null";
}

}  // namespace

int ListConfig(const Invocation& invocation) {
  return ListConfigFile(invocation.arguments[0], invocation.Has("json"));
}

int ListConfigFile(const std::string& file, bool json) {
  int problems = 0;
  std::vector<std::string> problemTexts;
  auto problem = [&](const std::string& text) {
    std::cerr << "tolvane: " << LineText(file) << ": " << LineText(text) << "\n";
    problemTexts.push_back(text);
    ++problems;
  };
  std::string unreadable;
  if (!ReadableInput(file, CQelIniFileTool::kMaxFileBytes, unreadable)) {
    // The reader would read it as empty: its follow-on complaints would only hide the reason.
    problem("can't be read: " + unreadable);
    return 1;
  }

  // A line the reader ignores as no text would otherwise show only as a key that is missing.
  const CQelIniFileTool lines(PathOf(file));
  for (const std::size_t line : lines.GetUndecodableLines())
    problem("line " + std::to_string(line) +
            " is not UTF-8 (or UTF-16 after a byte-order mark) and is ignored");

  // The reader's own trace points say what it could not read.
  const bool traced = korvil_attach::EnsureAttached();
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  const CVCNcuConfigReader reader(PathOf(file));
  const NcuSections sections = ReadNcuSections(reader);
  if (traced) {
    for (const korvil_attach::Record& record : korvil_attach::ReadOwnSince(mark))
      problem(record.text);
  } else {
    if (!sections.shmListRead) problem("the shared-memory list can't be read");
    if (!sections.semaphoreListRead) problem("the semaphore list can't be read");
  }

  std::vector<std::string> memories;
  std::vector<std::string> semaphores;
  for (const ShmSection& s : sections.shm) {
    const std::string section = Narrow(s.section);
    if (json)
      memories.push_back(JsonObject()
                             .Number("index", s.index)
                             .String("section", section)
                             .Json("name", JsonName(s.name))
                             .Number("size-kbyte", s.sizeKByte)
                             .Number("type", s.type)
                             .Text());
    else
      std::cout << "shared-memory\t" << s.index << "\t" << LineText(section)
                << "\tname=" << Shown(s.name) << "\tsize-kbyte=" << Shown(s.sizeKByte)
                << "\ttype=" << Shown(s.type) << "\n";
    for (const std::string& text : Problems(s)) problem("[" + section + "] " + text);
  }
  for (const SemaphoreSection& s : sections.semaphores) {
    const std::string section = Narrow(s.section);
    if (json)
      semaphores.push_back(JsonObject()
                               .Number("index", s.index)
                               .String("section", section)
                               .Json("name", JsonName(s.name))
                               .Number("client-count", s.clientCount)
                               .Number("init-count", s.initCount)
                               .Text());
    else
      std::cout << "semaphore\t" << s.index << "\t" << LineText(section)
                << "\tname=" << Shown(s.name) << "\tclient-count=" << Shown(s.clientCount)
                << "\tinit-count=" << Shown(s.initCount) << "\n";
    for (const std::string& text : Problems(s)) problem("[" + section + "] " + text);
  }
  if (json)
    std::cout << JsonObject()
                     .Json("shared-memories", JsonLines(memories))
                     .Json("semaphores", JsonLines(semaphores))
                     .Strings("problems", problemTexts)
                     .Text()
              << "\n";
  return problems == 0 ? 0 : 1;
}

}  // namespace tolvane_cli
