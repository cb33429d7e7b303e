#include "korvil_attach/korvil_shared.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kernel/posix_object_name.h"
#include "kernel/text_encoding.h"

namespace korvil_attach {
namespace {

constexpr int kWaitSteps = 2000;  // of 1 ms: how long a joiner waits for the creator

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The object must be this user's, readable and writable by no one else.
bool OwnedHere(int fd, std::string& error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = Errno("cannot stat the trace buffer");
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    error = "the trace buffer belongs to another user or is open to others; refused";
    return false;
  }
  return true;
}

bool MapAndCheck(int fd, Mapping& m, std::string& error) {
  struct stat st {};
  for (int step = 0;; ++step) {
    if (fstat(fd, &st) != 0) {
      error = Errno("cannot stat the trace buffer");
      return false;
    }
    if (st.st_size >= static_cast<off_t>(layout::kSystemHeaderBytes) || step == kWaitSteps) break;
    usleep(1000);  // its creator has not sized it yet
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size < layout::kSystemHeaderBytes) {
    error = "the object is too short for a trace buffer";
    return false;
  }
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    error = Errno("cannot map the trace buffer");
    return false;
  }
  auto* base = static_cast<std::uint8_t*>(memory);
  auto* system = reinterpret_cast<layout::SystemHeader*>(base);
  // Its creator writes the magic value first and the ready mark last. Anything else in its place
  // is another program's object, never waited for nor written into.
  static constexpr char kUnset[sizeof layout::kMagic] = {};
  if (std::memcmp(system->magic, layout::kMagic, sizeof layout::kMagic) != 0 &&
      std::memcmp(system->magic, kUnset, sizeof kUnset) != 0) {
    munmap(memory, size);
    error = "not a trace buffer (its magic value does not match)";
    return false;
  }
  for (int step = 0; __atomic_load_n(&system->ready, __ATOMIC_ACQUIRE) != layout::kReady; ++step) {
    if (step == kWaitSteps) {
      munmap(memory, size);
      error = std::memcmp(system->magic, layout::kMagic, sizeof layout::kMagic) == 0
                  ? "a trace buffer its creator never finished"
                  : "not a trace buffer (its magic value does not match)";
      return false;
    }
    usleep(1000);
  }
  if (!layout::Check(base, size, m.geometry, m.offsets, error)) {
    munmap(memory, size);
    return false;
  }
  m.base = base;
  m.size = size;
  return true;
}

// Maps the buffer open at `fd` (and closes it), once it is ready, and gives back what processes
// killed in it left.
bool Join(int fd, Mapping& m, std::string& error) {
  const bool ok = OwnedHere(fd, error) && MapAndCheck(fd, m, error);
  close(fd);
  if (ok) {
    layout::ReclaimSlots(m.base, m.offsets, layout::kStaleLifeSignNs);
    layout::ReclaimSegments(m.base, m.offsets, m.geometry);
  }
  return ok;
}

}  // namespace

std::string SharedObjectName(const std::string& name) {
  const std::wstring wide = kernel::Utf8ToWide(name);
  if (kernel::WideToUtf8(wide) != name) return std::string();  // not UTF-8
  return kernel::PosixObjectName(wide, kernel::kSharedMemoryNameBytes);
}

bool CreateOrJoin(const std::string& name, const layout::Geometry& wanted, Mapping& m,
                  std::string& error) {
  const std::string object = SharedObjectName(name);
  if (object.empty()) {
    error = "\"" + name + "\" is no valid trace buffer name";
    return false;
  }
  layout::Offsets offsets;
  if (!layout::Compute(wanted, offsets)) {
    error = "the trace buffer's sizes are out of range";
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(offsets.total)) != 0) {
        error = Errno("cannot size the trace buffer");
        close(fd);
        shm_unlink(object.c_str());
        return false;
      }
      void* memory =
          mmap(nullptr, offsets.total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
      close(fd);
      if (memory == MAP_FAILED) {
        error = Errno("cannot map the trace buffer");
        shm_unlink(object.c_str());
        return false;
      }
      m.base = static_cast<std::uint8_t*>(memory);
      std::memcpy(m.base, layout::kMagic,
                  sizeof layout::kMagic);  // joiners wait for it to be ready
      m.size = offsets.total;
      m.created = true;
      m.geometry = wanted;
      m.offsets = offsets;
      return true;
    }
    if (errno != EEXIST) {
      error = Errno("cannot create the trace buffer");
      return false;
    }
    fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: create it
      error = Errno("cannot open the trace buffer");
      return false;
    }
    return Join(fd, m, error);
  }
  error = "the trace buffer was removed while it was opened";
  return false;
}

// Opens the named buffer that exists already; -1, with the reason in `error`, when it can't.
int OpenByName(const std::string& name, std::string& error) {
  const std::string object = SharedObjectName(name);
  if (object.empty()) {
    error = "\"" + name + "\" is no valid trace buffer name";
    return -1;
  }
  const int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0)
    error = errno == ENOENT ? "no trace buffer \"" + name + "\""
                            : Errno("cannot open the trace buffer");
  return fd;
}

bool OpenExisting(const std::string& name, Mapping& m, std::string& error) {
  const int fd = OpenByName(name, error);
  return fd >= 0 && Join(fd, m, error);
}

void Unmap(Mapping& m) {
  if (m.base != nullptr) munmap(m.base, m.size);
  m = Mapping();
}

bool RemoveShared(const std::string& name, std::string& error) {
  const int fd = OpenByName(name, error);
  if (fd < 0) return false;
  if (!OwnedHere(fd, error)) {
    close(fd);
    return false;
  }
  char magic[sizeof layout::kMagic] = {};
  if (pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
      std::memcmp(magic, layout::kMagic, sizeof magic) != 0) {
    close(fd);
    error = "\"" + name + "\" is not a trace buffer; left alone";
    return false;
  }
  Mapping m;
  std::string problem;
  // One that never got ready has no process in it.
  if (MapAndCheck(fd, m, problem)) {
    layout::ReclaimSlots(m.base, m.offsets, layout::kStaleLifeSignNs);
    const std::uint64_t mask =
        layout::LoadMask(reinterpret_cast<layout::SystemHeader*>(m.base)->processMask);
    Unmap(m);
    if (mask != 0) {
      close(fd);
      error = "the trace buffer is in use by " + std::to_string(__builtin_popcountll(mask)) +
              " process(es)";
      return false;
    }
  }
  close(fd);
  if (shm_unlink(SharedObjectName(name).c_str()) != 0) {
    error = Errno("cannot remove the trace buffer");
    return false;
  }
  return true;
}

}  // namespace korvil_attach
