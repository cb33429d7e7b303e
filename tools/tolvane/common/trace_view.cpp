/*
 * Levels are set and looked up by searching the attached buffer's label table by name, under the
 * KORVIL_LOCK_MODULES lock. Level bytes and the label count are accessed atomically as well, since
 * the count is also read without the lock. The printing half turns this process's records into
 * escaped lines and can add a line of counters after them.
 */
#include "trace_view.h"

#include <cstring>

#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"
#include "korvil_attach/korvil_reader.h"
#include "line_text.h"

namespace tolvane_cli {
namespace {

// The stored level byte before a label's name that registration reads as "not set yet".
constexpr char kLevelNotSet = 10;

// The offset is checked before it becomes a pointer, and strnlen stops at the end of the string
// area, so a name without a NUL is not read past it. Lengths are compared first: "ab" does not
// match a stored "abc", and memcmp stays within both texts.
bool LabelNamed(const KorvilLabel& label, const std::string& name) {
  const std::uint32_t capacity = korvil_state.stringCapacity;
  if (label.nameOffset == KORVIL_STRING_NONE || label.nameOffset >= capacity) return false;
  const char* stored = korvil_state.stringArea + label.nameOffset;
  const std::size_t room = capacity - label.nameOffset;
  return strnlen(stored, room) == name.size() && std::memcmp(stored, name.data(), name.size()) == 0;
}

}  // namespace

bool SetModuleLevel(const std::string& name, std::uint8_t level) {
  // These checks come before the lock, so an early return has nothing to release, and the header
  // is touched only when a buffer is attached.
  if (!korvil_attach::IsAttached() || level > KORVIL_LEVEL_3 || name.empty() ||
      name.size() > KORVIL_LABEL_NAME_MAX)
    return false;
  korvil_lock(KORVIL_LOCK_MODULES);
  KorvilHeader* header = korvil_state.header;
  KorvilLabel* labels = korvil_state.labelTable;
  bool found = false;
  // Only this lock's holders change the count: read plainly, it is this thread's own.
  const unsigned count = __atomic_load_n(&header->labelCount, __ATOMIC_RELAXED);
  for (unsigned e = 0; e < count; ++e) {
    // The search goes on after a match: every label of that name gets the level, while ModuleLevel
    // answers with the first one's.
    if (!LabelNamed(labels[e], name)) continue;
    __atomic_store_n(&labels[e].level, level, __ATOMIC_RELAXED);
    found = true;
  }
  // New labels are added upwards and must stay below both refStart and the table's capacity. With
  // refStart 40 and capacity 64 the limit is 40, so 39 is the last index that can be filled.
  const unsigned limit =
      header->refStart < korvil_state.labelCapacity ? header->refStart : korvil_state.labelCapacity;
  // A label waiting for its module: registration finds it by name and keeps its level.
  if (!found && count < limit) {
    const std::uint16_t offset = korvil_intern_label(name.c_str(), kLevelNotSet);
    // When the name could not be stored, the count stays as it was and the answer is false.
    if (offset != KORVIL_STRING_NONE) {
      KorvilLabel& label = labels[count];
      label.nameOffset = offset;
      label.flags = 0;
      label.level = level;
      // Published last, with release: a reader in another thread or process takes the count
      // without the lock and must find the label below it whole, its name included.
      __atomic_store_n(&header->labelCount, static_cast<std::uint16_t>(count + 1),
                       __ATOMIC_RELEASE);
      found = true;
    }
  }
  korvil_unlock(KORVIL_LOCK_MODULES);
  return found;
}

int ModuleLevel(const std::string& name) {
  if (!korvil_attach::IsAttached()) return -1;
  korvil_lock(KORVIL_LOCK_MODULES);
  // -1 also keeps the loop running, so the search ends at the first match.
  int level = -1;
  const unsigned count = __atomic_load_n(&korvil_state.header->labelCount, __ATOMIC_RELAXED);
  for (unsigned e = 0; e < count && level < 0; ++e)
    if (LabelNamed(korvil_state.labelTable[e], name))
      level = __atomic_load_n(&korvil_state.labelTable[e].level, __ATOMIC_RELAXED);
  korvil_unlock(KORVIL_LOCK_MODULES);
  return level;
}

TraceCounters CurrentTraceCounters() {
  TraceCounters counters;
  // This count is in korvil_state itself and is read even with nothing attached; the others then
  // stay 0.
  counters.pointsBeforeAttach = __atomic_load_n(&korvil_state.pointsBeforeInit, __ATOMIC_RELAXED);
  if (korvil_attach::IsAttached()) {
    counters.lostLabels = korvil_state.header->lostLabels;
    counters.lostMessages = korvil_state.header->lostMessages;
    const korvil_attach::AllocatorCounts allocator = korvil_attach::Counts();
    counters.overwritten = allocator.overwritten;
    counters.refused = allocator.refused;
  }
  return counters;
}

std::string CountersText(const TraceCounters& c) {
  return "points-before-attach=" + std::to_string(c.pointsBeforeAttach) +
         "\tlost-labels=" + std::to_string(c.lostLabels) +
         "\tlost-messages=" + std::to_string(c.lostMessages) +
         "\toverwritten=" + std::to_string(c.overwritten) +
         "\trefused=" + std::to_string(c.refused);
}

unsigned PrintTraceLinesSince(std::ostream& out, korvil_attach::Mark mark,
                              const std::string& prefix) {
  unsigned lines = 0;
  for (const korvil_attach::Record& record : korvil_attach::ReadOwnSince(mark)) {
    // Escaping comes after formatting, so a line break inside a record can't split it and the
    // count equals the number of records. The prefix is written as given.
    out << prefix << LineText(korvil_attach::FormatLine(record)) << "\n";
    ++lines;
  }
  return lines;
}

unsigned PrintTraceSince(std::ostream& out, korvil_attach::Mark mark, const std::string& prefix) {
  const unsigned lines = PrintTraceLinesSince(out, mark, prefix);
  // The counters are taken after the lines are printed, and no mark is applied to them: they are
  // current totals, not the change since `mark`.
  out << prefix << "counters\t" << CountersText(CurrentTraceCounters()) << "\n";
  return lines;
}

}  // namespace tolvane_cli
