// A preloaded shim that makes opening fail the way a full disk or a process out of descriptors
// makes it fail: every open or openat whose path contains $TOLVANE_FAULT_PATH fails with errno
// $TOLVANE_FAULT_ERRNO, the first $TOLVANE_FAULT_COUNT times (every time without a count).
// Tests only: LD_PRELOAD=<this module> <program>.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Shared by the four wrappers, so $TOLVANE_FAULT_COUNT limits their failures together; atomic
// because threads may open files at the same time.
std::atomic<long> failed{0};

// Decides whether this call fails and, if so, counts it and sets errno. The path is checked before
// the count, so unrelated opens use up none of it: with a count of 2, the first two matching opens
// fail and the third goes through.
bool Fails(const char* path) {
  const char* pattern = std::getenv("TOLVANE_FAULT_PATH");
  if (pattern == nullptr || pattern[0] == '\0' || path == nullptr ||
      std::strstr(path, pattern) == nullptr)
    return false;
  const char* count = std::getenv("TOLVANE_FAULT_COUNT");
  if (count != nullptr && failed.load() >= std::atol(count)) return false;
  ++failed;
  const char* error = std::getenv("TOLVANE_FAULT_ERRNO");
  // Set as the last step, so no library call in here can overwrite it before the wrapper returns
  // -1.
  errno = error != nullptr ? std::atoi(error) : EIO;
  return true;
}

// With none of these flag bits set, the argument list is left unread and the mode is 0.
mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT searches the modules after this one; a default lookup could find the wrapper itself
  // and recurse without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// Default visibility keeps the symbol exported even in a build that hides symbols, which
// preloading depends on.
__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  // Returns before the real call, so a failing open creates or truncates nothing.
  if (Fails(path)) return -1;
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  return next(path, flags, mode);
}

// A symbol of its own, which programs built for large files may call instead of open.
__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (Fails(path)) return -1;
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  return next(path, flags, mode);
}

// Only the path text is matched, not the folder behind the descriptor: a relative "a.lock" does
// not match a pattern naming its folder.
__attribute__((visibility("default"))) int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (Fails(path)) return -1;
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  return next(directory, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int directory, const char* path, int flags,
                                                    ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (Fails(path)) return -1;
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
  return next(directory, path, flags, mode);
}
}
