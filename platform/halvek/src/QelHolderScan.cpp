// Who holds a file, and how: one pass over /proc, each process's ways of holding looked at in
// the order that costs least (its links, then its descriptors, then its mappings).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QelProcScan.h"
#include "halvek_internal/proc_holders.h"

namespace {

using Clock = std::chrono::steady_clock;
using halvek::detail::DescriptorIdentity;

// How many descriptors of one process are looked at between two looks at the clock.
constexpr unsigned kDescriptorsPerClockCheck = 64;

// The file looked for, as each way of holding it names it.
struct Wanted {
  struct stat st;       // device and inode as stat names them: the links of /proc
  long mountId = -1;    // the mount the path leads through
  dev_t mountDevice{};  // that mount's device in mountinfo: descriptors and mappings
};

enum class Found { kNo, kYes, kOutOfTime };

// The file's identity through a descriptor of its own (links followed), which this process's
// fdinfo names as any other descriptor is named.
bool Identify(int procFd, const std::string& file, Wanted& wanted, std::string& scratch) {
  const int fd = open(file.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  bool known = fstat(fd, &wanted.st) == 0;
  wanted.mountDevice = wanted.st.st_dev;
  char name[48];
  std::snprintf(name, sizeof name, "self/fdinfo/%d", fd);
  DescriptorIdentity own;
  if (known && halvek::detail::ReadDescriptorIdentity(procFd, name, scratch, own)) {
    wanted.mountId = own.mountId;
    std::unordered_map<long, dev_t> devices;
    if (halvek::detail::ReadMountDevices(procFd, "self/mountinfo", scratch, devices)) {
      const auto mount = devices.find(own.mountId);
      if (mount != devices.end()) wanted.mountDevice = mount->second;
    }
  }
  close(fd);
  return known;
}

bool SameLinkTarget(int procFd, const char* name, const struct stat& wanted) {
  dev_t device{};
  ino_t inode{};
  return halvek::detail::StatLinkWithoutSync(procFd, name, device, inode) &&
         device == wanted.st_dev && inode == wanted.st_ino;
}

// One descriptor of process `id`, by its fdinfo entry `fd`. A descriptor opened through
// another mount of the same file system (a bind mount, another namespace) counts too: its
// mount's device, from the process's own mountinfo, read once and only when the inode fits.
bool DescriptorHolds(int procFd, unsigned id, int infoDir, const char* fd, const Wanted& wanted,
                     std::unordered_map<long, dev_t>& devices, bool& devicesRead,
                     std::string& scratch) {
  DescriptorIdentity identity;
  if (!halvek::detail::ReadDescriptorIdentity(infoDir, fd, scratch, identity)) return false;
  char name[300];            // a directory entry's name is up to 255 bytes
  if (!identity.hasInode) {  // a kernel without the inode in fdinfo
    std::snprintf(name, sizeof name, "%u/fd/%s", id, fd);
    return SameLinkTarget(procFd, name, wanted.st);
  }
  if (identity.inode != static_cast<unsigned long long>(wanted.st.st_ino)) return false;
  if (identity.mountId == wanted.mountId) return true;
  if (!devicesRead) {
    std::snprintf(name, sizeof name, "%u/mountinfo", id);
    halvek::detail::ReadMountDevices(procFd, name, scratch, devices);
    devicesRead = true;
  }
  const auto mount = devices.find(identity.mountId);
  return mount != devices.end() && mount->second == wanted.mountDevice;
}

Found HoldsAsDescriptor(int procFd, unsigned id, const Wanted& wanted, Clock::time_point deadline,
                        std::string& scratch) {
  char name[32];
  std::snprintf(name, sizeof name, "%u/fdinfo", id);
  DIR* dir = halvek::detail::OpenDirAt(procFd, name);
  if (dir == nullptr) return Found::kNo;
  const int infoDir = dirfd(dir);
  std::unordered_map<long, dev_t> devices;
  bool devicesRead = false;
  Found found = Found::kNo;
  for (unsigned looked = 1; found == Found::kNo; ++looked) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    if (looked % kDescriptorsPerClockCheck == 0 && Clock::now() >= deadline) {
      found = Found::kOutOfTime;
    } else if (DescriptorHolds(procFd, id, infoDir, entry->d_name, wanted, devices, devicesRead,
                               scratch)) {
      found = Found::kYes;
    }
  }
  closedir(dir);
  return found;
}

// One line of a maps file: "start-end perms offset major:minor inode path". The needle is
// " major:minor inode " as the kernel writes it; a hit counts only in the line's fourth field,
// not inside a mapped file's name.
bool HoldsAsMapping(int procFd, unsigned id, const std::string& needle, std::string& maps) {
  char name[32];
  std::snprintf(name, sizeof name, "%u/maps", id);
  if (!halvek::detail::ReadSmallFile(procFd, name, maps)) return false;
  std::size_t from = 0;
  while ((from = maps.find(needle, from)) != std::string::npos) {
    const std::size_t lineStart = maps.rfind('\n', from);
    int spaces = 0;
    for (std::size_t at = lineStart == std::string::npos ? 0 : lineStart + 1; at < from; ++at)
      spaces += maps[at] == ' ';
    if (spaces == 2) return true;
    from += 1;
  }
  return false;
}

}  // namespace

namespace halvek::detail {

HolderScan ScanFileHolders(const std::string& path, Clock::time_point deadline, bool allKinds,
                           std::vector<FileHolder>& holders) {
  holders.clear();
  if (path.empty()) return HolderScan::kCannotExamine;
  const ProcDir proc;
  if (proc.fd() < 0) return HolderScan::kCannotExamine;
  std::string scratch;
  Wanted wanted;
  if (!Identify(proc.fd(), path, wanted, scratch)) return HolderScan::kCannotExamine;

  char needle[64];
  std::snprintf(needle, sizeof needle, " %02x:%02x %llu ", major(wanted.mountDevice),
                minor(wanted.mountDevice), static_cast<unsigned long long>(wanted.st.st_ino));
  const std::string mapNeedle = needle;
  char name[32];
  // Only what the file's kind allows is looked at: a directory can be a working directory or a
  // root but is never mapped or executed; an executable is a regular file.
  const bool isDirectory = S_ISDIR(wanted.st.st_mode);
  std::vector<std::pair<const char*, unsigned>> links;
  if (isDirectory) {
    links = {{"cwd", kHeldAsCwd}, {"root", kHeldAsRoot}};
  } else if (S_ISREG(wanted.st.st_mode)) {
    links = {{"exe", kHeldAsExe}};
  }
  for (const unsigned id : proc.ProcessIds()) {
    if (Clock::now() >= deadline) {
      holders.clear();
      return HolderScan::kOutOfTime;
    }
    unsigned kinds = 0;
    for (std::size_t link = 0; link < links.size() && (allKinds || kinds == 0); ++link) {
      std::snprintf(name, sizeof name, "%u/%s", id, links[link].first);
      if (SameLinkTarget(proc.fd(), name, wanted.st)) kinds |= links[link].second;
    }
    if (allKinds || kinds == 0) {
      const Found found = HoldsAsDescriptor(proc.fd(), id, wanted, deadline, scratch);
      if (found == Found::kOutOfTime) {
        holders.clear();
        return HolderScan::kOutOfTime;
      }
      if (found == Found::kYes) kinds |= kHeldAsDescriptor;
    }
    if ((allKinds || kinds == 0) && !isDirectory &&
        HoldsAsMapping(proc.fd(), id, mapNeedle, scratch))
      kinds |= kHeldAsMapping;
    if (kinds == 0) continue;
    FileHolder holder{id, kinds, {}};
    std::snprintf(name, sizeof name, "%u/comm", id);
    if (!ReadSmallFile(proc.fd(), name, holder.command)) continue;  // it has ended
    if (!holder.command.empty() && holder.command.back() == '\n') holder.command.pop_back();
    holders.push_back(std::move(holder));
  }
  return HolderScan::kDone;
}

bool ProcessOwner(unsigned processId, uid_t& uid) {
  const ProcDir proc;
  char name[16];
  std::snprintf(name, sizeof name, "%u", processId);
  struct stat st {};
  if (proc.fd() < 0 || fstatat(proc.fd(), name, &st, 0) != 0) return false;
  uid = st.st_uid;
  return true;
}

}  // namespace halvek::detail
