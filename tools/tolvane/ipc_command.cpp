// tolvane ipc [--create] [--hold] FILE: opens every semaphore and shared memory that an NCU
// configuration file names, through the library's creators, and reports each result. With
// --create it first makes them (and removes them again before it ends); with --hold it keeps
// them until it is interrupted, as a test bench for a controller under test.
#include <signal.h>

#include <iostream>
#include <memory>
#include <vector>

#include "brunsel/VCShmHeader.h"
#include "brunsel/VCShmHelper.h"
#include "commands.h"
#include "halvek/QelSemaphoreObject.h"
#include "halvek/QelWinAPIWrapper.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "ncu_sections.h"
#include "tolvane/vcncuconfigreader.h"
#include "tolvane/vcsemaphorecreator.h"
#include "tolvane/vcshmcreator.h"

namespace tolvane_cli {
namespace {

// Signals that end the program wait, blocked, until what it made is removed.
sigset_t EndingSignals() {
  // The same set serves to block the signals and later to wait for them, so both always cover the
  // same four.
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

// Passed by reference through the create and open passes, so both add to one count. An object that
// can be neither created nor opened counts twice, which does no harm: only zero or not zero
// matters for the exit status.
struct Report {
  int failures = 0;
  void operator()(const char* kind, const std::wstring& section, const std::string& name, bool ok,
                  const std::string& what) {
    std::cout << kind << "\t" << Narrow(section) << "\t" << name << "\t" << what << "\n";
    if (!ok) ++failures;
  }
};

// A section without a name still gets its line, with "?" in the name column.
std::string NameOf(const std::optional<std::wstring>& name) { return name ? Narrow(*name) : "?"; }

// What the --create pass made; destroying it removes the names it made.
struct Made {
  // Shared with the creator, which goes away at the end of each loop pass; this reference keeps
  // the semaphore alive. Members are destroyed in reverse order, so the sections go before the
  // semaphores.
  std::vector<std::shared_ptr<IQelLockObject>> semaphores;
  std::vector<std::unique_ptr<CVCShmHeader>> sections;
};

// A refused object is reported and the loop goes on, so one bad section doesn't hide the results
// of the others.
void Create(const IVCNcuConfigReader& reader, const NcuSections& sections, Made& made,
            Report& report) {
  for (const SemaphoreSection& s : sections.semaphores) {
    CVCSemaphoreCreator creator(&reader);
    const bool read = creator.CreateSemaphoreFromConfig(s.section);
    const std::shared_ptr<IQelLockObject> lock = creator.GetLockObject();
    // The lock is looked at only when the section was read.
    if (!read || !lock->IsValid()) {
      report("semaphore", s.section, NameOf(s.name), false, "not created (refused)");
      continue;
    }
    // A semaphore that was there before counts as a success; only the text tells it from one made
    // here.
    const auto* object = dynamic_cast<const CQelSemaphoreObject*>(lock.get());
    report("semaphore", s.section, NameOf(s.name), true,
           object != nullptr && object->IsCreator() ? "created" : "existed already, kept");
    made.semaphores.push_back(lock);
  }
  for (const ShmSection& s : sections.shm) {
    auto section = std::make_unique<CVCShmHeader>(
        std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
    // Each optional is tested before it is read. The size limit keeps the byte count within 32
    // bits: 4194303 KByte gives 4294966272 bytes, while 4194304 would wrap to 0. Type 1 means with
    // a header, type 0 without.
    const bool fits = s.name && s.sizeKByte && *s.sizeKByte < 4194304u && s.type && *s.type <= 1;
    const unsigned bytes = fits ? *s.sizeKByte * 1024u : 0;
    bool created = false;
    if (fits && *s.type == 1)
      created = section->CreateSharedMemoryWithHeader(*s.name, bytes);
    else if (fits)
      created = section->CreateSharedMemoryWithoutHeader(*s.name, bytes);
    report("shared-memory", s.section, NameOf(s.name), created,
           created ? "created, " + std::to_string(section->GetSharedMemorySizeBytes()) + " bytes"
                   : "not created (refused, or it exists already)");
    // Moved only after the report, which still asks the section for its size. A section that
    // wasn't created is dropped at the end of the pass.
    if (created) made.sections.push_back(std::move(section));
  }
}

// Goes through the library's creators, which get only the section's name and the reader; the
// values parsed into sections serve just for the report. After Create it must run while Made is
// alive, or the names would be gone again.
void Open(const IVCNcuConfigReader& reader, const NcuSections& sections, Report& report) {
  for (const SemaphoreSection& s : sections.semaphores) {
    CVCSemaphoreCreator creator(&reader);
    const bool opened = creator.OpenSemaphoreFromConfig(s.section);
    report("semaphore", s.section, NameOf(s.name), opened, opened ? "opened" : "not opened");
  }
  for (const ShmSection& s : sections.shm) {
    CVCShmCreator creator(&reader, std::make_shared<CQelWinAPIWrapper>());
    const bool opened = creator.OpenShMFromConfig(s.section);
    const std::shared_ptr<CVCShmHeader> access = creator.GetShmAccessObj();
    std::string what = "not opened";
    // The access object is used only after a successful open, and the version is asked for only
    // when there is a header.
    if (opened)
      what = "opened, " + std::to_string(access->GetSharedMemorySizeBytes()) + " bytes, " +
             (access->HasHeader() ? "header version " + std::to_string(access->GetHeaderVersion())
                                  : std::string("without header"));
    report("shared-memory", s.section, NameOf(s.name), opened, what);
  }
}

}  // namespace

int RunIpc(const Args& args) {
  bool create = false, hold = false;
  std::string file;
  // Options and file may come in any order; a second file, an empty word or an unknown option gets
  // the usage text.
  for (const std::string& arg : args) {
    if (arg == "--create")
      create = true;
    else if (arg == "--hold")
      hold = true;
    else if (!arg.empty() && arg[0] != '-' && file.empty())
      file = arg;
    else
      return Usage();
  }
  // Holding without creating is refused, as there would be nothing to keep.
  if (file.empty() || (hold && !create)) return Usage();

  const sigset_t ending = EndingSignals();
  sigset_t before;
  // Blocked before anything is made, so a signal halfway through stays pending instead of ending
  // the process with objects left behind. Threads started later inherit the mask.
  pthread_sigmask(SIG_BLOCK, &ending, &before);

  const bool traced = korvil_attach::EnsureAttached();
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  const CVCNcuConfigReader reader(file);
  const NcuSections sections = ReadNcuSections(reader);
  Report report;
  // A list that can't be read is a failure even if everything that was found opens.
  if (!sections.shmListRead || !sections.semaphoreListRead) ++report.failures;
  int signal = 0;
  {
    // The enclosing block ends this object's life before the old signal mask comes back, so
    // removal is finished by then.
    Made made;
    if (create) Create(reader, sections, made, report);
    Open(reader, sections, report);
    if (traced)
      for (const korvil_attach::Record& record : korvil_attach::ReadSince(mark))
        if (record.level <= 4)
          std::cerr << "tolvane: " << korvil_attach::FormatLine(record) << "\n";
    if (hold) {
      // endl flushes, so a program reading through a pipe sees the line before the wait begins.
      std::cout << "holding; interrupt to remove what was created" << std::endl;
      sigwait(&ending, &signal);
      signal = 0;  // the way a hold is meant to end
    } else {
      // A zero timeout only polls. It takes a pending signal off the queue, so that restoring the
      // mask doesn't deliver it and the status can report it.
      const timespec now{0, 0};
      const int pending = sigtimedwait(&ending, nullptr, &now);
      if (pending > 0) signal = pending;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // An interruption outranks failures: SIGINT, number 2, gives 130.
  if (signal != 0) return 128 + signal;
  return report.failures == 0 ? 0 : 1;
}

}  // namespace tolvane_cli
