/*
 * Makes or opens the semaphores and shared memories of the sections read from a configuration, and
 * reports one line for each object it tries. Both functions take the semaphores first, then the
 * shared memories, and look at the report before each object, so a lost output stops them after
 * the object in hand. Objects that were made are held by the caller's MadeIpcObjects and opened
 * ones by the returned lists, so these must live as long as the objects are needed.
 */
#include "ipc_objects.h"

#include <cerrno>

#include "brunsel/VCShmHelper.h"
#include "common/line_text.h"
#include "halvek/QelSemaphoreObject.h"
#include "halvek/QelWinAPIWrapper.h"
#include "tolvane/vcsemaphorecreator.h"
#include "tolvane/vcshmcreator.h"

namespace tolvane_cli {
namespace {

std::string NameOf(const std::optional<std::wstring>& name) { return name ? Narrow(*name) : "?"; }

}  // namespace

void IpcReport::operator()(const char* kind, const std::wstring& section, const std::string& name,
                           bool ok, const std::string& what) {
  out << prefix << kind << "\t" << LineText(Narrow(section)) << "\t" << LineText(name) << "\t"
      << what << "\n";
  if (!ok) ++failures;
  // Cleared so that a value left by an earlier call isn't taken for this failure. Where the stream
  // sets none, EIO stands in, so that Gone() turns true all the same; later failures don't replace
  // the first.
  errno = 0;
  out.flush();
  if (!out && writeError == 0) writeError = errno != 0 ? errno : EIO;
}

void CreateIpcObjects(const IVCNcuConfigReader& reader, const NcuSections& sections,
                      MadeIpcObjects& made, IpcReport& report) {
  for (const SemaphoreSection& s : sections.semaphores) {
    if (report.Gone()) return;
    CVCSemaphoreCreator creator(&reader);
    const bool read = creator.CreateSemaphoreFromConfig(s.section);
    const std::shared_ptr<IQelLockObject> lock = creator.GetLockObject();
    // The lock is looked at only after a successful read, since the || stops at a failed one.
    if (!read || !lock->IsValid()) {
      report("semaphore", s.section, NameOf(s.name), false, "not created (refused)");
      continue;
    }
    // A semaphore that was there before counts as a success and is kept as well; only the wording
    // of the line differs.
    const auto* object = dynamic_cast<const CQelSemaphoreObject*>(lock.get());
    report("semaphore", s.section, NameOf(s.name), true,
           object != nullptr && object->IsCreator() ? "created" : "existed already, kept");
    made.semaphores.push_back(lock);
  }
  for (const ShmSection& s : sections.shm) {
    if (report.Gone()) return;
    auto section = std::make_unique<CVCShmHeader>(
        std::make_shared<CVCShmHelper>(std::make_shared<CQelWinAPIWrapper>()));
    // The limit keeps the product below in 32 bits: 4194303 * 1024 is 4294966272, but 4194304 *
    // 1024 would wrap to 0. Each optional is tested before it is read.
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
    if (created) made.sections.push_back(std::move(section));
  }
}

OpenedIpcObjects OpenIpcObjects(const IVCNcuConfigReader& reader, const NcuSections& sections,
                                IpcReport& report) {
  OpenedIpcObjects opened;
  for (const SemaphoreSection& s : sections.semaphores) {
    if (report.Gone()) return opened;
    CVCSemaphoreCreator creator(&reader);
    const bool ok = creator.OpenSemaphoreFromConfig(s.section);
    report("semaphore", s.section, NameOf(s.name), ok, ok ? "opened" : "not opened");
    // A failed open leaves a null in its place, so that entry i still belongs to section i; test
    // an entry before using it.
    opened.semaphores.push_back(ok ? creator.GetLockObject() : nullptr);
  }
  for (const ShmSection& s : sections.shm) {
    if (report.Gone()) return opened;
    CVCShmCreator creator(&reader, std::make_shared<CQelWinAPIWrapper>());
    const bool ok = creator.OpenShMFromConfig(s.section);
    const std::shared_ptr<CVCShmHeader> access = creator.GetShmAccessObj();
    std::string what = "not opened";
    if (ok)
      what = "opened, " + std::to_string(access->GetSharedMemorySizeBytes()) + " bytes, " +
             (access->HasHeader() ? "header version " + std::to_string(access->GetHeaderVersion())
                                  : std::string("without header"));
    report("shared-memory", s.section, NameOf(s.name), ok, what);
    opened.sections.push_back(ok ? access : nullptr);
  }
  return opened;
}

}  // namespace tolvane_cli
