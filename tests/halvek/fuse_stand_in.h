// A file system that answers until told to stop: the kernel's FUSE device, served by the test
// itself. It holds one directory (the mount's root) with one file, "f". Attributes are never
// cached, so every stat of either asks the server; once the server stops reading, such a stat
// waits for an answer that never comes, as on a file system whose server hangs. Needs
// /dev/fuse and the right to mount (a mount namespace of the test's own, as root).
#pragma once

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tolvane::test {

class FuseStandIn {
 public:
  FuseStandIn() = default;
  FuseStandIn(const FuseStandIn&) = delete;
  FuseStandIn& operator=(const FuseStandIn&) = delete;
  // Closing the device aborts the connection: every waiting request fails, then the mount goes.
  ~FuseStandIn() {
    Abort();
    if (!mountPoint_.empty()) umount2(mountPoint_.c_str(), MNT_DETACH);
  }

  // Mounts it on the empty directory; false with errno set when that can't be done.
  bool Mount(const std::string& mountPoint) {
    device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) return false;
    char options[128];
    std::snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=%u,group_id=%u", device_,
                  getuid(), getgid());
    if (mount("stand-in", mountPoint.c_str(), "fuse", MS_NOSUID | MS_NODEV, options) != 0)
      return false;
    mountPoint_ = mountPoint;
    return true;
  }

  int device() const { return device_; }

  // Ends the connection: whatever waits for an answer gets an error.
  void Abort() {
    if (device_ >= 0) close(device_);
    device_ = -1;
  }

  // Answers requests until `stop` (a descriptor) becomes readable; false when the device fails.
  bool ServeUntil(int stop) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      pollfd fds[2] = {{device_, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) return true;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const ssize_t got = read(device_, buffer.data(), buffer.size());
      if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) {
        if (got < 0 && (errno == EINTR || errno == ENOENT)) continue;  // interrupted request
        return false;
      }
      Answer(*reinterpret_cast<const fuse_in_header*>(buffer.data()), buffer.data());
    }
  }

 private:
  static fuse_attr Attributes(std::uint64_t node) {
    fuse_attr attr{};
    attr.ino = node;
    attr.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    attr.nlink = node == FUSE_ROOT_ID ? 2 : 1;
    attr.size = node == FUSE_ROOT_ID ? 0 : 4;
    attr.uid = getuid();
    attr.gid = getgid();
    attr.blksize = 4096;
    return attr;
  }

  void Reply(const fuse_in_header& in, int error, const void* payload, std::size_t size) {
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header header{static_cast<std::uint32_t>(out.size()), -error, in.unique};
    std::memcpy(out.data(), &header, sizeof header);
    if (size > 0) std::memcpy(out.data() + sizeof header, payload, size);
    if (write(device_, out.data(), out.size()) < 0) {
      // the request was interrupted meanwhile: nobody waits for the answer
    }
  }

  void Answer(const fuse_in_header& in, const char* request) {
    const char* argument = request + sizeof(fuse_in_header);
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in init;
        std::memcpy(&init, argument, sizeof init);
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = init.minor < FUSE_KERNEL_MINOR_VERSION ? init.minor : FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init.max_readahead;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 4096;
        out.time_gran = 1;
        Reply(in, 0, &out, out.minor < 23 ? FUSE_COMPAT_22_INIT_OUT_SIZE : sizeof out);
        return;
      }
      case FUSE_LOOKUP: {
        if (in.nodeid != FUSE_ROOT_ID || std::strcmp(argument, "f") != 0) {
          Reply(in, ENOENT, nullptr, 0);
          return;
        }
        fuse_entry_out entry{};
        entry.nodeid = 2;
        entry.generation = 1;
        entry.attr = Attributes(2);
        Reply(in, 0, &entry, sizeof entry);
        return;
      }
      case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr = Attributes(in.nodeid);
        Reply(in, 0, &out, sizeof out);
        return;
      }
      case FUSE_OPEN:
      case FUSE_OPENDIR: {
        fuse_open_out out{};
        out.fh = 1;
        Reply(in, 0, &out, sizeof out);
        return;
      }
      case FUSE_FLUSH:
      case FUSE_RELEASE:
      case FUSE_RELEASEDIR:
        Reply(in, 0, nullptr, 0);
        return;
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_INTERRUPT:
        return;  // no answer expected
      default:
        Reply(in, ENOSYS, nullptr, 0);
    }
  }

  int device_ = -1;
  std::string mountPoint_;
};

}  // namespace tolvane::test
