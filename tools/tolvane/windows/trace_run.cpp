// `tolvane trace run NAME [--level LABEL=LEVEL ...] -- COMMAND [ARGUMENT...]` on Windows: the
// buffer is made first when it is not there (by this program in a child's role, so that this one
// stays out of it), the labels are set, and the command starts with TOLVANE_TRACE=NAME in its
// environment: a host that links the attach library joins the buffer before its main (what
// stands in for the preload of Linux), and so do the processes it starts. A named object lives
// while a process holds it: this program holds the buffer until the command ends, and a
// follower (`trace show NAME --follow`) keeps it for longer.
#include <windows.h>

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "common/command_line.h"
#include "common/line_text.h"
#include "kernel/text_encoding.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_levels.h"
#include "korvil_attach/korvil_shared.h"
#include "trace/trace_commands.h"
#include "windows/command_words.h"
#include "windows/demo_child.h"
#include "windows/trace_child.h"

namespace tolvane_cli {
namespace {

// This environment with TOLVANE_TRACE=NAME in place of whatever it held.
std::wstring EnvironmentWithTrace(const std::string& name) {
  const std::wstring variable = kernel::Utf8ToWide(korvil_attach::kTraceVariable) + L"=";
  std::wstring block;
  wchar_t* const strings = GetEnvironmentStringsW();
  for (const wchar_t* at = strings; at != nullptr && *at != L'\0'; at += wcslen(at) + 1) {
    const std::wstring entry = at;
    if (CompareStringOrdinal(
            entry.c_str(), static_cast<int>(std::min(entry.size(), variable.size())),
            variable.c_str(), static_cast<int>(variable.size()), TRUE) == CSTR_EQUAL)
      continue;
    block += entry;
    block += L'\0';
  }
  if (strings != nullptr) FreeEnvironmentStringsW(strings);
  block += variable + kernel::Utf8ToWide(name);
  block += L'\0';
  block += L'\0';
  return block;
}

// Makes the buffer in a process of its own, which attaches, says "made" and leaves once this
// one has opened it (the buffer would go with the last handle before).
bool MakeBuffer(const std::string& name, korvil_attach::Mapping& mapping, std::string& error) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE toChild = nullptr, fromParent = nullptr, toParent = nullptr, fromChild = nullptr;
  if (!CreatePipe(&fromParent, &toChild, &inherited, 0)) {
    error = "cannot start the process that makes the buffer";
    return false;
  }
  if (!CreatePipe(&fromChild, &toParent, &inherited, 0)) {
    CloseHandle(fromParent);
    CloseHandle(toChild);
    error = "cannot start the process that makes the buffer";
    return false;
  }
  SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
  const std::wstring program = ThisProgram().wstring();
  std::wstring line =
      QuotedWord(program) + L" " + kTraceChildWord + L" " + QuotedWord(kernel::Utf8ToWide(name));
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = fromParent;
  start.hStdOutput = toParent;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  std::cout.flush();
  std::cerr.flush();
  const bool ran = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &start, &started);
  CloseHandle(fromParent);
  CloseHandle(toParent);
  bool made = false;
  if (ran) {
    CloseHandle(started.hThread);
    char said[5] = {};
    DWORD got = 0;
    made = ReadFile(fromChild, said, 4, &got, nullptr) && got == 4 &&
           std::string(said, 4) == "made" && korvil_attach::OpenExisting(name, mapping, error);
  }
  CloseHandle(toChild);  // the maker leaves
  CloseHandle(fromChild);
  if (ran) {
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hProcess);
  }
  if (!ran) error = "cannot start the process that makes the buffer";
  if (ran && !made && error.empty()) error = "the buffer could not be made";
  return made;
}

// Runs the command, found as CreateProcessW finds a program, and answers its exit status: 127
// when it is not found, 126 when it can't be run.
int RunCommand(const Args& command, const std::string& name) {
  std::wstring line;
  for (const std::string& word : command)
    line += (line.empty() ? L"" : L" ") + QuotedWord(kernel::Utf8ToWide(word));
  std::wstring environment = EnvironmentWithTrace(name);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION started{};
  std::cout.flush();
  std::cerr.flush();
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &start, &started)) {
    const DWORD why = GetLastError();
    const bool missing = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
    std::cerr << "tolvane: trace run: " << LineText(command[0])
              << (missing ? ": command not found" : ": cannot run it") << "\n";
    return missing ? 127 : 126;
  }
  CloseHandle(started.hThread);
  // As a console runs a command: its interrupt goes to the command, whose status then answers.
  SetConsoleCtrlHandler(nullptr, TRUE);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(started.hProcess, &status);
  CloseHandle(started.hProcess);
  SetConsoleCtrlHandler(nullptr, FALSE);
  return static_cast<int>(status);
}

}  // namespace

int RunTraceChild(const std::string& name) {
  korvil_attach::Options options;
  options.bufferName = name;
  if (!korvil_attach::Attach(options)) {
    std::cerr << "tolvane: trace " << LineText(name) << ": " << LineText(korvil_attach::LastError())
              << "\n";
    return 1;
  }
  DWORD written = 0;
  if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "made", 4, &written, nullptr) || written != 4)
    return 1;
  // Until the parent has opened the buffer; the exit sequence gives the slot back.
  char ignored = 0;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &ignored, 1, &got, nullptr) && got != 0) {
  }
  return 0;
}

int RunWithTrace(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  const std::string& name = args[0];
  std::vector<std::pair<std::string, unsigned>> levels;
  std::string bad;
  if (!ParseLabelLevels(invocation, levels, bad))
    return invocation.UsageError("--level " + bad + ": not LABEL=LEVEL (a level is " +
                                 LevelChoices() + ")");
  if (korvil_attach::SharedObjectName(name).empty())
    return TraceFailed(name, "not a valid trace buffer name");
  korvil_attach::Mapping mapping;
  std::string error;
  if (!korvil_attach::OpenExisting(name, mapping, error)) {
    if (error != "no trace buffer \"" + name + "\"") return TraceFailed(name, error);
    error.clear();
    if (!MakeBuffer(name, mapping, error)) return TraceFailed(name, error);
  }
  for (const auto& [label, level] : levels) {
    if (korvil_attach::SetLabelLevel(mapping, label, level, error) ==
        korvil_attach::LevelChange::kRefused) {
      korvil_attach::Unmap(mapping);
      return TraceFailed(name, label + ": " + error);
    }
  }
  // Held while the command runs: its processes join the buffer this one keeps.
  const int status = RunCommand(Args(args.begin() + 1, args.end()), name);
  korvil_attach::Unmap(mapping);
  return status;
}

}  // namespace tolvane_cli
