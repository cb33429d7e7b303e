/*
 * Sets the level of a label by name directly in the shared buffer, and adds the name to the label
 * table when no entry has it. The byte before a stored name tells whether a table label counts as
 * registered: kLevelNotSet there gives kPreset instead of kSet. The module lock is held for the
 * whole search and append; the string lock is taken inside it, for the string area alone.
 */
#include "korvil_attach/korvil_levels.h"

#include <algorithm>
#include <cstring>

#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_locks.h"

namespace korvil_attach {

using detail::BufferLock;

LevelChange SetLabelLevel(Mapping& m, const std::string& label, unsigned level,
                          std::string& error) {
  auto* header = reinterpret_cast<KorvilHeader*>(m.base + m.offsets.header);
  auto* labels = reinterpret_cast<KorvilLabel*>(m.base + m.offsets.labels);
  char* strings = reinterpret_cast<char*>(m.base + m.offsets.strings);
  const std::uint32_t capacity = m.geometry.strings;
  if (level > KORVIL_LEVEL_3) {
    error = "a level is 0 to 9";
    return LevelChange::kRefused;
  }
  const std::size_t length = label.size();
  if (length == 0 || length > KORVIL_LABEL_NAME_MAX || label.find('\0') != std::string::npos) {
    error = "a label name is 1 to 36 characters";
    return LevelChange::kRefused;
  }
  BufferLock modules(m, KORVIL_LOCK_MODULES);
  if (!modules.held()) {
    error = "cannot take the buffer's module lock";
    return LevelChange::kRefused;
  }
  // The length is bounded by the rest of the area, so an unterminated name cannot lead the read
  // past it.
  auto named = [&](std::uint16_t offset) {
    if (offset == KORVIL_STRING_NONE || offset >= capacity) return false;
    const char* stored = strings + offset;
    return strnlen(stored, capacity - offset) == length &&
           std::memcmp(stored, label.data(), length) == 0;
  };
  const unsigned count = std::min<unsigned>(header->labelCount, m.geometry.labels);
  bool found = false;
  bool registered = false;
  // Goes on after a match, so every entry of that name gets the level. With count 10, refStart 60
  // and 64 labels it visits 0 to 9 and 60 to 63.
  for (unsigned e = 0; e < m.geometry.labels; ++e) {
    // The table's labels, then the channel labels waiting in the reference region.
    if (e >= count && e < header->refStart) continue;
    if (!named(labels[e].nameOffset)) continue;
    __atomic_store_n(&labels[e].level, static_cast<std::uint8_t>(level), __ATOMIC_RELAXED);
    found = true;
    if (e < count &&
        static_cast<std::uint8_t>(strings[labels[e].nameOffset - 1]) != layout::kLevelNotSet)
      registered = true;
  }
  if (found) return registered ? LevelChange::kSet : LevelChange::kPreset;

  if (count + 1 > std::min<unsigned>(header->refStart, m.geometry.labels)) {
    error = "the label table is full";
    return LevelChange::kRefused;
  }
  std::uint32_t at = 0;
  {
    BufferLock stringLock(m, KORVIL_LOCK_STRINGS);
    if (!stringLock.held() || header->stringFill + length + 2 > capacity) {
      error = "the string area is full";
      return LevelChange::kRefused;
    }
    // For "TCP" at fill 100: marker at 100, name at 101 to 103, zero at 104, new fill 105.
    at = header->stringFill;
    strings[at] = static_cast<char>(layout::kLevelNotSet);
    std::memcpy(strings + at + 1, label.data(), length);
    strings[at + 1 + length] = 0;
    header->stringFill = static_cast<std::uint16_t>(at + length + 2);
  }
  labels[count] = {static_cast<std::uint16_t>(at + 1), 0, static_cast<std::uint8_t>(level)};
  // Published last, with release, so that a reader who acquires the count finds the entry and its
  // name complete.
  __atomic_store_n(&header->labelCount, static_cast<std::uint16_t>(count + 1), __ATOMIC_RELEASE);
  return LevelChange::kPreset;
}

}  // namespace korvil_attach
