#include "korvil_attach/korvil_buffers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"

namespace korvil_attach {
namespace {

// Where POSIX shared memory objects lie on Linux: shm_open("/NAME") is this folder's NAME.
constexpr const char* kSharedMemoryFolder = "/dev/shm";

bool Live(const layout::ProcessRow& row) {
  if (layout::ProcessGone(row.pid)) return false;
  // A pid that names another process now than the one that joined.
  const std::uint64_t started = layout::ProcessStartTicks(row.pid);
  return row.startTicks == 0 || started == 0 || started == row.startTicks;
}

// The processes holding a slot, from a view of the whole buffer.
void ReadProcesses(const std::uint8_t* base, std::size_t size, BufferInfo& info) {
  layout::Geometry geometry;
  layout::Offsets offsets;
  std::string error;
  if (!layout::Check(base, size, geometry, offsets, error)) {
    info.problem = error;
    return;
  }
  const auto* system = reinterpret_cast<const layout::SystemHeader*>(base);
  const auto* block = reinterpret_cast<const layout::ProcessBlock*>(base + offsets.process);
  info.createdNs = system->createdNs;
  const std::uint64_t mask = layout::LoadMask(system->processMask);
  for (unsigned bit = 0; bit < layout::kProcessSlots; ++bit) {
    if ((mask >> bit & 1u) == 0) continue;
    const layout::ProcessRow& row = block->rows[bit];
    if (__atomic_load_n(&row.state, __ATOMIC_ACQUIRE) != layout::kRowLive) continue;
    BufferProcess process;
    process.pid = row.pid;
    process.name.assign(row.name, strnlen(row.name, sizeof row.name));
    process.instance = row.instance;
    process.live = Live(row);
    info.processes.push_back(std::move(process));
  }
}

// Reads the object `name` of the folder, open at `fd`; false when it is no trace buffer of ours.
bool ReadBuffer(int fd, const std::string& name, BufferInfo& info) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return false;
  info.name = name;
  info.bytes = static_cast<std::uint64_t>(st.st_size);
  layout::SystemHeader system{};
  if (st.st_size == 0 ||
      pread(fd, &system, sizeof system, 0) != static_cast<ssize_t>(sizeof system)) {
    // Made a moment ago, or left by a creator that died before it wrote anything: only a
    // buffer's creator locks an object it has just made.
    if (st.st_size != 0) return false;
    info.beingMade = flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (!info.beingMade) flock(fd, LOCK_UN);
    info.problem = info.beingMade ? "being made" : "empty";
    return true;
  }
  if (std::memcmp(system.magic, layout::kMagic, sizeof layout::kMagic) != 0) return false;
  if (__atomic_load_n(&system.ready, __ATOMIC_RELAXED) != layout::kReady) {
    info.beingMade = flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (!info.beingMade) flock(fd, LOCK_UN);
    info.problem = info.beingMade ? "being made" : "left unfinished by its creator";
    return true;
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) {
    info.problem = std::string("cannot map it: ") + std::strerror(errno);
    return true;
  }
  ReadProcesses(static_cast<const std::uint8_t*>(view), size, info);
  munmap(view, size);
  return true;
}

}  // namespace

bool BufferInfo::Stale() const {
  if (beingMade) return false;
  return std::none_of(processes.begin(), processes.end(),
                      [](const BufferProcess& p) { return p.live; });
}

std::vector<BufferInfo> ListShared() {
  std::vector<BufferInfo> buffers;
  DIR* folder = opendir(kSharedMemoryFolder);
  if (folder == nullptr) return buffers;
  const int folderFd = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    // Only names a buffer can have: semaphores ("sem.NAME") and others' objects may lie here.
    if (name == "." || name == ".." || name.rfind("sem.", 0) == 0 ||
        SharedObjectName(name) != "/" + name)
      continue;
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    BufferInfo info;
    if (ReadBuffer(fd, name, info)) buffers.push_back(std::move(info));
    close(fd);
  }
  closedir(folder);
  std::sort(buffers.begin(), buffers.end(),
            [](const BufferInfo& a, const BufferInfo& b) { return a.name < b.name; });
  return buffers;
}

}  // namespace korvil_attach
