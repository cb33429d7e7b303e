// The demo's children on Windows: each one is a process of its own program, started in a
// process group of its own (the console's interrupt does not reach it) and in a job that kills
// it when the demo ends however it ends; it is also told the demo's process id, whose end it
// waits for. A holder is
// this program in the child's role "hold" (demo_child.h).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "demo/demo_children.h"
#include "kernel/text_encoding.h"
#include "windows/command_words.h"
#include "windows/demo_child.h"

namespace tolvane_cli {

namespace {

// This program's environment with its own folder first in PATH: a copy of it elsewhere finds
// the DLLs it was built beside. A block of NUL-terminated variables, ended by another NUL.
std::wstring EnvironmentWithOwnFolder() {
  const std::wstring folder = ThisProgram().parent_path().wstring();
  std::wstring block;
  bool pathSeen = false;
  wchar_t* const strings = GetEnvironmentStringsW();
  for (const wchar_t* at = strings; at != nullptr && *at != L'\0'; at += wcslen(at) + 1) {
    std::wstring variable = at;
    if (variable.size() >= 5 &&
        CompareStringOrdinal(variable.c_str(), 5, L"PATH=", 5, TRUE) == CSTR_EQUAL) {
      variable = L"PATH=" + folder + L";" + variable.substr(5);
      pathSeen = true;
    }
    block += variable;
    block += L'\0';
  }
  if (strings != nullptr) FreeEnvironmentStringsW(strings);
  if (!pathSeen) {
    block += L"PATH=" + folder;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// A job whose processes are killed when its last handle closes: with this process, however it
// ends. Null when the system makes none (the children then end when they see this process end).
std::shared_ptr<void> KillOnCloseJob() {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return std::shared_ptr<void>(job, [](void* handle) { CloseHandle(handle); });
}

// Starts `program` with `args`, in `job` when there is one, its standard output into `output`
// when that is not null.
HANDLE StartProcess(const boost::filesystem::path& program, const std::vector<std::string>& args,
                    HANDLE output, const std::shared_ptr<void>& job, DWORD& id) {
  std::wstring line = QuotedWord(program.wstring());
  for (const std::string& arg : args) line += L" " + QuotedWord(kernel::Utf8ToWide(arg));
  std::wstring environment = EnvironmentWithOwnFolder();
  STARTUPINFOW start{};
  start.cb = sizeof start;
  if (output != nullptr) {
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = output;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr,
                      output != nullptr ? TRUE : FALSE,
                      CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                      environment.data(), nullptr, &start, &started))
    return nullptr;
  // In the job before it runs a single instruction (a failure leaves it to its own wait).
  if (job) AssignProcessToJobObject(job.get(), started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  id = started.dwProcessId;
  return started.hProcess;
}

// Waits up to `milliseconds` for a byte on `pipe` while `process` lives.
bool ReadyByte(HANDLE pipe, HANDLE process, DWORD milliseconds) {
  for (DWORD waited = 0; waited < milliseconds; waited += 10) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available > 0) {
      char byte = 0;
      DWORD got = 0;
      return ReadFile(pipe, &byte, 1, &got, nullptr) && got == 1 && byte == 1;
    }
    if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) return false;
  }
  return false;
}

}  // namespace

struct DemoChildren::Held {
  ChildId id;
  HANDLE process;
};

boost::filesystem::path ThisProgram() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return boost::filesystem::path(name.substr(0, length));
    name.resize(name.size() * 2);
  }
}

int RunDemoChild(const Args& words) {
  if (words.size() < 2) return 2;
  const DWORD parentId = static_cast<DWORD>(std::strtoul(words[1].c_str(), nullptr, 10));
  const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parentId);
  if (parent == nullptr) return 1;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (words[0] == "hold") {
    if (words.size() != 3) return 2;
    // Read sharing only: a removal of the file fails while this handle is open.
    held = CreateFileW(kernel::Utf8ToWide(words[2]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    const char byte = 1;
    DWORD written = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &byte, 1, &written, nullptr) || written != 1)
      return 1;
  } else if (words[0] != "wait") {
    return 2;
  }
  // Until the demo stops it, or ends.
  WaitForSingleObject(parent, 600 * 1000);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  CloseHandle(parent);
  return 0;
}

DemoChildren::DemoChildren(const EndingSignalsBlocked& blocked)
    : m_mask(blocked.Before()), m_group(KillOnCloseJob()) {}

DemoChildren::~DemoChildren() { StopAll(); }

ChildId DemoChildren::Start(const boost::filesystem::path& program,
                            const std::vector<std::string>& args) {
  DWORD id = 0;
  const HANDLE process = StartProcess(program, args, nullptr, m_group, id);
  if (process == nullptr) return -1;
  m_running.push_back(static_cast<ChildId>(id));
  m_held.push_back(std::make_unique<Held>(Held{static_cast<ChildId>(id), process}));
  return static_cast<ChildId>(id);
}

ChildId DemoChildren::HoldOpen(const boost::filesystem::path& file) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return -1;
  // Only the child's end is inherited.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  DWORD id = 0;
  const HANDLE process =
      StartProcess(ThisProgram(),
                   {kDemoChildWord, "hold", std::to_string(GetCurrentProcessId()),
                    kernel::WideToUtf8(file.wstring())},
                   writeEnd, m_group, id);
  CloseHandle(writeEnd);
  if (process == nullptr) {
    CloseHandle(readEnd);
    return -1;
  }
  m_running.push_back(static_cast<ChildId>(id));
  m_held.push_back(std::make_unique<Held>(Held{static_cast<ChildId>(id), process}));
  const bool holding = ReadyByte(readEnd, process, 10000);
  CloseHandle(readEnd);
  if (!holding) {
    Stop(static_cast<ChildId>(id));
    return -1;
  }
  return static_cast<ChildId>(id);
}

bool DemoChildren::Stop(ChildId child) {
  const auto running = std::find(m_running.begin(), m_running.end(), child);
  if (running == m_running.end()) return false;
  m_running.erase(running);
  for (auto it = m_held.begin(); it != m_held.end(); ++it) {
    if ((*it)->id != child) continue;
    TerminateProcess((*it)->process, 1);
    WaitForSingleObject((*it)->process, INFINITE);
    CloseHandle((*it)->process);
    m_held.erase(it);
    break;
  }
  return true;
}

void DemoChildren::StopAll() {
  while (!m_running.empty()) Stop(m_running.back());
}

}  // namespace tolvane_cli
