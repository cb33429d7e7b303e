/// @file
/// Stores into and loads from the bytes of trace entries, which a reader may copy while a writer
/// fills them. The reader copies with atomic loads and throws away what changed under it, so the
/// writer's stores need no ordering beyond program order, which the machines we build for keep
/// for stores. Under ThreadSanitizer the writer's stores are atomic too, byte by byte, so that the
/// tool sees a reader racing a writer as the two atomic accesses they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
#define KORVIL_ATOMIC_ENTRY_BYTES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVIL_ATOMIC_ENTRY_BYTES 1
#endif
#endif

namespace korvil {

/// Plain stores of entry bytes: a payload, or a header that a later store publishes.
inline void StoreEntryBytes(void* to, const void* from, std::size_t n) {
#ifdef KORVIL_ATOMIC_ENTRY_BYTES
  auto* out = static_cast<std::uint8_t*>(to);
  const auto* in = static_cast<const std::uint8_t*>(from);
  for (std::size_t i = 0; i < n; ++i) __atomic_store_n(out + i, in[i], __ATOMIC_RELAXED);
#else
  std::memcpy(to, from, n);
#endif
}

/// The last store of an entry: a reader that sees it sees every store before it.
inline void PublishEntryBytes(void* to, const void* from, std::size_t n) {
#ifdef KORVIL_ATOMIC_ENTRY_BYTES
  auto* out = static_cast<std::uint8_t*>(to);
  const auto* in = static_cast<const std::uint8_t*>(from);
  for (std::size_t i = 0; i < n; ++i) __atomic_store_n(out + i, in[i], __ATOMIC_RELEASE);
#else
  __atomic_signal_fence(__ATOMIC_RELEASE);
  std::memcpy(to, from, n);
#endif
}

/// A reader's copy of bytes that writers may be changing: atomic loads in address order, eight
/// bytes at a time where `from` is aligned for it.
inline void LoadEntryBytes(void* to, const void* from, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(to);
  const auto* in = static_cast<const std::uint8_t*>(from);
  std::size_t i = 0;
  if (reinterpret_cast<std::uintptr_t>(in) % 8 == 0) {
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t word =
          __atomic_load_n(reinterpret_cast<const std::uint64_t*>(in + i), __ATOMIC_ACQUIRE);
      std::memcpy(out + i, &word, 8);
    }
  }
  for (; i < n; ++i) out[i] = __atomic_load_n(in + i, __ATOMIC_ACQUIRE);
}

}  // namespace korvil
