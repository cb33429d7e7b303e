// tolvane holders PATH...: the processes that hold each file, one record per process with its
// user, the ways it holds the file (open descriptor, memory mapping, working directory, root,
// executable) and its command name. This program itself is left out, as fuser leaves itself out:
// it holds only what it inherited from whoever started it.
#include <pwd.h>
#include <unistd.h>

#include <iostream>
#include <vector>

#include "commands.h"
#include "common/input_file.h"
#include "common/json_text.h"
#include "common/line_text.h"
#include "halvek/QelFileHandleHelper.h"
#include "halvek_internal/proc_holders.h"

namespace tolvane_cli {
namespace {

std::vector<std::string> KindWords(unsigned kinds) {
  static const struct {
    unsigned bit;
    const char* word;
  } kWords[] = {
      {halvek::detail::kHeldAsDescriptor, "descriptor"},
      {halvek::detail::kHeldAsMapping, "map"},
      {halvek::detail::kHeldAsCwd, "cwd"},
      {halvek::detail::kHeldAsRoot, "root"},
      {halvek::detail::kHeldAsExe, "exe"},
  };
  std::vector<std::string> words;
  for (const auto& w : kWords)
    if ((kinds & w.bit) != 0) words.push_back(w.word);
  return words;
}

// The user's name from the password database, or the number when it has none.
std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

}  // namespace

int PrintHolders(const Invocation& invocation) {
  const bool json = invocation.Has("json");
  bool anyHeld = false;
  std::vector<std::string> records;
  std::vector<halvek::detail::FileHolder> holders;
  for (const std::string& file : invocation.arguments) {
    const auto deadline =
        std::chrono::steady_clock::now() + CQelFileHandleHelper::kDefaultTimeLimit;
    const halvek::detail::HolderScan scan =
        halvek::detail::ScanFileHolders(file, deadline, true, holders);
    if (scan != halvek::detail::HolderScan::kDone) {
      std::cerr << "tolvane holders: can't examine " << LineText(file)
                << (scan == halvek::detail::HolderScan::kOutOfTime
                        ? ": the scan took longer than " +
                              std::to_string(CQelFileHandleHelper::kDefaultTimeLimit.count()) +
                              " ms"
                        : ReasonOf(file))
                << "\n";
      continue;
    }
    std::vector<std::string> held;
    for (const halvek::detail::FileHolder& holder : holders) {
      if (holder.processId == static_cast<unsigned>(getpid())) continue;
      uid_t uid = 0;
      if (!halvek::detail::ProcessOwner(holder.processId, uid)) continue;  // it has ended
      const std::string user = UserName(uid);
      const std::string& command = holder.command;
      const std::vector<std::string> kinds = KindWords(holder.kinds);
      anyHeld = true;
      if (json) {
        held.push_back(JsonObject()
                           .Number("pid", holder.processId)
                           .String("user", user)
                           .Number("uid", uid)
                           .Strings("access", kinds)
                           .String("command", command)
                           .Text());
        continue;
      }
      std::string access;
      for (const std::string& kind : kinds) access += (access.empty() ? "" : ",") + kind;
      std::cout << LineText(file) << "\t" << holder.processId << "\t" << LineText(user) << "\t"
                << access << "\t" << LineText(command) << "\n";
    }
    if (json)
      records.push_back(JsonObject().String("path", file).Json("holders", JsonList(held)).Text());
  }
  if (json) std::cout << JsonLines(records) << "\n";
  return anyHeld ? 0 : 1;
}

}  // namespace tolvane_cli
