// tolvane procs NAME|PATH... on Windows: a name (no folder separator) matches a process's image
// file name, with or without ".exe", ignoring case as the file system does; a path matches the
// file, as process control finds it. This program itself is left out.
#include <windows.h>
// After windows.h: the snapshot calls need its types.
#include <tlhelp32.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "commands.h"
#include "commands/id_list_record.h"
#include "common/file_system.h"
#include "common/input_file.h"
#include "common/json_text.h"
#include "common/line_text.h"
#include "halvek/QelProcCtrl.h"
#include "kernel/text_encoding.h"

namespace tolvane_cli {
namespace {

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool ProcessIdsNamed(const std::string& name, std::vector<unsigned long>& ids) {
  ids.clear();
  const std::wstring wanted = kernel::Utf8ToWide(name);
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    const std::wstring image = entry.szExeFile;
    if (SameName(image, wanted) || SameName(image, wanted + L".exe"))
      ids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  std::sort(ids.begin(), ids.end());
  return true;
}

}  // namespace

int PrintProcesses(const Invocation& invocation) {
  const bool json = invocation.Has("json");
  const CQelProcCtrl processControl;
  bool anyRunning = false;
  std::vector<std::string> records;
  std::vector<unsigned long> ids;
  for (const std::string& program : invocation.arguments) {
    const bool byName = !LooksLikePath(program);
    if (!(byName ? ProcessIdsNamed(program, ids)
                 : processControl.GetAllAbidinglyPIDsOfProcess(PathOf(program), ids))) {
      std::cerr << "tolvane procs: can't examine " << LineText(program)
                << (byName ? ": the process list can't be read" : ReasonOf(program)) << "\n";
      continue;
    }
    if (ReportProcessesOf(std::cout, program, ids, GetCurrentProcessId(), json, records))
      anyRunning = true;
  }
  if (json) std::cout << JsonLines(records) << "\n";
  return anyRunning ? 0 : 1;
}

}  // namespace tolvane_cli
