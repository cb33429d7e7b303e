// Registration of modules and points in the tables of an attached trace buffer, the string
// area, and the capture area. Nothing here runs before an attach step filled korvil_state.
#include <cstring>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"
#include "korvil_plain.h"

namespace {

// Gives modules and trace points their entries in the shared label, message and string tables.
// korvil_admit is the gate: it registers a module that still has no label index, then compares the
// asked level with the level byte of the module's channel. korvil_register_point fills a message
// entry, whose text and file name reach the string area through korvil_intern and
// korvil_register_file. Entries are filled first, the table count follows, and the index in the
// module or point is stored after both. The string lock is taken inside the module or point lock,
// never the other way round.
KorvilSourceFile labelOverflowFile = {nullptr, 0};

// Only the first characters of a source path are searched for its base name.
constexpr std::size_t kPathScan = 256;

std::uint32_t StringCapacity() {
  return korvil_state.stringCapacity < KORVIL_STRING_CAPACITY_MAX ? korvil_state.stringCapacity
                                                                  : KORVIL_STRING_CAPACITY_MAX;
}

// The sum is formed in unsigned, so it cannot wrap at 16 bits before it is compared; a full
// counter stays at KORVIL_COUNTER_MAX.
void AddSaturating(std::uint16_t& counter, unsigned amount) {
  const unsigned sum = counter + amount;
  counter = static_cast<std::uint16_t>(sum > KORVIL_COUNTER_MAX ? KORVIL_COUNTER_MAX : sum);
}

// The string at an offset of the string area, or null when the offset holds none.
const char* StringAt(std::uint16_t offset, std::size_t* length) {
  const std::uint32_t capacity = StringCapacity();
  if (offset == KORVIL_STRING_NONE || offset >= capacity) return nullptr;
  const char* text = korvil_state.stringArea + offset;
  // The search stops at the end of the area, so a text without a terminator counts as no string.
  // `*length` is written only on success.
  const void* end = std::memchr(text, 0, capacity - offset);
  if (end == nullptr) return nullptr;
  *length = static_cast<std::size_t>(static_cast<const char*>(end) - text);
  return text;
}

// A label's name against a module's name as it would be stored (cut to 36 characters).
bool NameEquals(std::uint16_t offset, const char* name, std::size_t nameLength) {
  std::size_t length = 0;
  const char* stored = StringAt(offset, &length);
  return stored != nullptr && length == nameLength && std::memcmp(stored, name, length) == 0;
}

// The index goes last because korvil_admit takes a non-zero labelIndex to mean that the module is
// registered and its levels pointer is set.
void PublishModule(KorvilModule* module, std::uint16_t labelIndex, const std::uint8_t* levels) {
  __atomic_store_n(&module->levels, levels, __ATOMIC_RELEASE);
  __atomic_store_n(&module->labelIndex, labelIndex, __ATOMIC_RELEASE);
}

// Appends the module to the module list; a full list only counts the loss, and the module keeps
// its label. Changes moduleListCount without a lock of its own, so it relies on the module lock
// that korvil_admit holds.
void ListModule(KorvilModule* module) {
  KorvilHeader* header = korvil_state.header;
  if (header->version < KORVIL_VERSION_LISTS || module->listRef == nullptr) return;
  if (header->moduleListCount < korvil_state.moduleListCapacity) {
    korvil_state.moduleList[header->moduleListCount] = module;
    ++header->moduleListCount;
  } else {
    AddSaturating(header->moduleListLost, 1);
  }
}

// Reserves `need` bytes of the string area under the string lock and answers where they start;
// false when they do not fit.
bool ReserveStrings(std::uint32_t need, std::uint32_t& at) {
  // The lock covers only the reservation. Callers copy their text after it is released, into a
  // range that no other reservation can get.
  korvil_lock(KORVIL_LOCK_STRINGS);
  KorvilHeader* header = korvil_state.header;
  const bool fits = header->stringFill + need <= StringCapacity();
  if (fits) {
    at = header->stringFill;
    header->stringFill = static_cast<std::uint16_t>(at + need);
  }
  korvil_unlock(KORVIL_LOCK_STRINGS);
  return fits;
}

}  // namespace

namespace korvil::detail {

void MarkPlain(KorvilTracePoint* point) {
  const unsigned argBytes = point->argBytes;
  // Only entries with 0, 4 or 8 argument bytes qualify. A capture-once point is turned away while
  // that kind bit is set, so the call has to be repeated after the capture.
  if ((argBytes != 0 && argBytes != 4 && argBytes != 8) ||
      (point->level & KORVIL_LEVEL_IN_ENTRY) != 0 ||
      (__atomic_load_n(&point->kind, __ATOMIC_RELAXED) & KORVIL_KIND_CAPTURE_ONCE) != 0)
    return;
  const std::uint32_t request = KorvilValueEntrySize(argBytes);
  const std::uint32_t mask = korvil_state.sizeMask;
  // The size must survive the rounding unchanged. With a roundAdd of 3 and a mask that clears the
  // low two bits, 16 gives 19 and then 16 and passes, while 18 gives 21 and then 20 and is
  // refused.
  if (request > mask || ((request + korvil_state.roundAdd) & mask) != request) return;
  __atomic_store_n(&point->plainSize, static_cast<std::uint16_t>(request), __ATOMIC_RELEASE);
}

}  // namespace korvil::detail

using korvil::detail::MarkPlain;

extern "C" {

KorvilState korvil_state;

KorvilModule korvil_label_overflow_module = {
    &labelOverflowFile, "label_overflow", korvil_default_levels, 0, KORVIL_LEVEL_3, 1, nullptr};

bool korvil_admit(KorvilModule* module, unsigned channel, std::uint8_t level) {
  if (__atomic_load_n(&korvil_state.initialised, __ATOMIC_ACQUIRE) == 0) {
    __atomic_fetch_add(&korvil_state.pointsBeforeInit, 1u, __ATOMIC_RELAXED);
    return false;
  }
  korvil_lock(KORVIL_LOCK_MODULES);
  // Tested under the lock, so that of several threads arriving with the same new module only the
  // first registers it.
  if (__atomic_load_n(&module->labelIndex, __ATOMIC_RELAXED) == 0) korvil_register_module(module);
  korvil_unlock(KORVIL_LOCK_MODULES);
  // A channel the module does not have would read another label's level.
  const unsigned channels = module->channels == 0 ? 1u : module->channels;
  if (channel >= channels || channel >= KORVIL_MAX_CHANNELS) return false;
  const std::uint8_t* levels = __atomic_load_n(&module->levels, __ATOMIC_ACQUIRE);
  // A point passes when its level is at or below the channel's. The channels of a module lie in
  // consecutive label entries of 4 bytes, so channel 2 has its level 8 bytes after that of channel
  // 0.
  return (level & KORVIL_LEVEL_MASK) <= __atomic_load_n(levels + 4 * channel, __ATOMIC_RELAXED);
}

// Finds or creates the label entries of a module. The caller holds the module lock, since
// labelCount and refStart are read and moved here without one. The result is true even when the
// table is full and the module falls back to the overflow entry.
bool korvil_register_module(KorvilModule* module) {
  KorvilHeader* header = korvil_state.header;
  KorvilLabel* labels = korvil_state.labelTable;
  unsigned channels = module->channels;
  if (channels == 0) channels = 1;
  if (channels > KORVIL_MAX_CHANNELS) channels = KORVIL_MAX_CHANNELS;
  const char* name = module->name != nullptr ? module->name : "";
  // The name is cut before the search just as it is cut when stored; otherwise a longer name would
  // never match its own label.
  const std::size_t nameLength = strnlen(name, KORVIL_LABEL_NAME_MAX);
  const std::uint8_t startLevel =
      module->defaultLevel < header->maxLevel ? module->defaultLevel : header->maxLevel;
  const unsigned count = header->labelCount;

  std::uint16_t reuseName = KORVIL_STRING_NONE;
  for (unsigned e = 0; e < count; ++e) {
    if (!NameEquals(labels[e].nameOffset, name, nameLength)) continue;
    // A module with one channel can share whatever label has its name, and one with several can
    // share a label that belongs to channels. A plain label is too few for several channels, so
    // then only its name is reused and new entries are made.
    if ((labels[e].flags & KORVIL_LABEL_CHANNEL) != 0 || channels == 1) {
      // The byte in front of a label's name holds the default level, as korvil_intern_label lays
      // it out. A label level that is already valid is kept here.
      char& storedLevel = korvil_state.stringArea[labels[e].nameOffset - 1];
      if (static_cast<signed char>(storedLevel) > KORVIL_LEVEL_3) {  // not set yet
        storedLevel = static_cast<char>(module->defaultLevel);
        if (labels[e].level > KORVIL_LEVEL_3)
          __atomic_store_n(&labels[e].level, startLevel, __ATOMIC_RELAXED);
      }
      PublishModule(module, static_cast<std::uint16_t>(e + 1), &labels[e].level);
      ListModule(module);
      return true;
    }
    reuseName = labels[e].nameOffset;
    break;
  }

  // Labels grow upward from the start of the table, while the entries from refStart to its end are
  // still waiting for their module. With refStart 60, a capacity of 64 and 58 labels, two channels
  // fit and three do not.
  const unsigned limit =
      header->refStart < korvil_state.labelCapacity ? header->refStart : korvil_state.labelCapacity;
  if (count + channels > limit) {
    // Without room the module shares the overflow entry and its index. It is not entered in the
    // module list, and each of its channels counts as a lost label.
    PublishModule(module, korvil_label_overflow_module.labelIndex,
                  &labels[KORVIL_LABEL_OVERFLOW_ENTRY].level);
    AddSaturating(header->lostLabels, channels);
    return true;
  }

  for (unsigned i = 0; i < channels; ++i) {
    labels[count + i].level = startLevel;
    labels[count + i].flags =
        static_cast<std::uint8_t>(i | (channels > 1 ? KORVIL_LABEL_CHANNEL : 0));
  }
  if (channels > 1) {
    // An entry waiting under this name supplies the level of its channel in place of startLevel,
    // and is then removed by moving the first waiting entry into its place. For a match at 62 with
    // refStart 60, entry 60 is copied to 62 and refStart becomes 61; entry 60 had been checked
    // already, so none is skipped.
    for (unsigned p = header->refStart; p < korvil_state.labelCapacity; ++p) {
      if (!NameEquals(labels[p].nameOffset, name, nameLength)) continue;
      reuseName = labels[p].nameOffset;
      const unsigned channel = labels[p].flags & KORVIL_LABEL_CHANNEL_MASK;
      if (channel < channels) labels[count + channel].level = labels[p].level;
      labels[p] = labels[header->refStart];
      ++header->refStart;
    }
  }

  std::uint16_t nameOffset;
  if (reuseName != KORVIL_STRING_NONE) {
    korvil_state.stringArea[reuseName - 1] = static_cast<char>(module->defaultLevel);
    nameOffset = reuseName;
  } else {
    // If the string area is full this gives KORVIL_STRING_NONE; the labels still work, but no
    // later module can find them by name.
    nameOffset = korvil_intern_label(name, module->defaultLevel);
  }
  for (unsigned i = 0; i < channels; ++i) labels[count + i].nameOffset = nameOffset;
  // Published last, with release: a reader in another thread or process takes the count without
  // the lock and must find every label below it complete, its name included.
  __atomic_store_n(&header->labelCount, static_cast<std::uint16_t>(count + channels),
                   __ATOMIC_RELEASE);

  // Indexes are one-based, so that 0 can stand for a module not yet registered.
  PublishModule(module, static_cast<std::uint16_t>(count + 1), &labels[count].level);
  ListModule(module);
  return true;
}

bool korvil_register_point(KorvilModule* module, KorvilTracePoint* point) {
  // This message number needs no table entry: it serves as the index itself, and neither the lock
  // nor the message table is touched.
  if ((point->kind & KORVIL_KIND_MESSAGE_NUMBER) != 0 &&
      point->message.number == KORVIL_MESSAGE_SHORT_VALUE) {
    __atomic_store_n(&point->index, static_cast<std::uint16_t>(KORVIL_MESSAGE_SHORT_VALUE),
                     __ATOMIC_RELEASE);
    MarkPlain(point);
    return true;
  }
  korvil_lock(KORVIL_LOCK_POINTS);
  if (__atomic_load_n(&point->index, __ATOMIC_RELAXED) != 0) {
    korvil_unlock(KORVIL_LOCK_POINTS);
    return true;
  }
  KorvilHeader* header = korvil_state.header;
  const std::uint32_t n = header->messageCount;
  std::uint32_t capacity = korvil_state.messageCapacity;
  if (capacity > KORVIL_MESSAGE_CAPACITY_MAX) capacity = KORVIL_MESSAGE_CAPACITY_MAX;
  // The index of such a point must stay below the limit. The last position accepted is limit - 2,
  // which gives index limit - 1.
  if ((point->level & KORVIL_LEVEL_IN_ENTRY) != 0 &&
      capacity > KORVIL_LEVEL_IN_ENTRY_INDEX_LIMIT - 1)
    capacity = KORVIL_LEVEL_IN_ENTRY_INDEX_LIMIT - 1;
  if (n >= capacity) {
    __atomic_store_n(&point->index, static_cast<std::uint16_t>(KORVIL_MESSAGE_TABLE_FULL),
                     __ATOMIC_RELEASE);
    AddSaturating(header->lostMessages, 1);
    korvil_unlock(KORVIL_LOCK_POINTS);
    return false;
  }

  KorvilMessageEntry& entry = korvil_state.messageTable[n];
  if ((point->kind & KORVIL_KIND_MESSAGE_NUMBER) != 0) {
    // The number is the one-based index of an earlier entry whose text is shared. With n = 5,
    // number 5 takes the text of messageTable[4], while 0 and 6 give no text.
    const std::uintptr_t number = point->message.number;
    entry.textOffset = number >= 1 && number <= n ? korvil_state.messageTable[number - 1].textOffset
                                                  : KORVIL_STRING_NONE;
  } else {
    entry.textOffset = korvil_intern(point->message.text);
  }
  KorvilSourceFile* file = module->sourceFile;
  if (file != nullptr) {
    // The file record is shared by the module's points, so its name is stored once; the point lock
    // guards this test and the write.
    if (file->nameOffset == 0) korvil_register_file(file, point->file);
    entry.fileOffset = file->nameOffset;
  } else {
    // Without a shared record the name is stored anew for each such point and uses string space
    // every time.
    KorvilSourceFile own = {nullptr, 0};
    korvil_register_file(&own, point->file);
    entry.fileOffset = own.nameOffset;
  }
  // The module has to be registered before its points, or the entry would keep label index 0.
  entry.labelIndex = __atomic_load_n(&module->labelIndex, __ATOMIC_RELAXED);
  entry.line = point->line;
  entry.level = point->level;
  entry.kind = __atomic_load_n(&point->kind, __ATOMIC_RELAXED);
  __atomic_store_n(&header->messageCount, static_cast<std::uint16_t>(n + 1), __ATOMIC_RELEASE);
  if (header->version >= KORVIL_VERSION_LISTS && point->argBytes != KORVIL_ARG_BYTES_UNLISTED &&
      korvil_state.pointList != nullptr)
    korvil_state.pointList[n] = point;
  // Stored after the entry, the count and the list slot, so a thread that reads this index with
  // acquire finds all three in place.
  __atomic_store_n(&point->index, static_cast<std::uint16_t>(n + 1), __ATOMIC_RELEASE);
  MarkPlain(point);
  korvil_unlock(KORVIL_LOCK_POINTS);
  return true;
}

void korvil_register_file(KorvilSourceFile* record, const char* path) {
  if (path == nullptr) path = record->path;
  if (path == nullptr) {
    record->nameOffset = korvil_intern(nullptr);
    return;
  }
  const char* base = path;
  // The base moves behind each separator found, so "src/io/log.cpp" ends at "log.cpp". A path that
  // ends in a separator leaves an empty name.
  for (std::size_t i = 0; i < kPathScan && path[i] != 0; ++i)
    if (path[i] == '/' || path[i] == '\\') base = path + i + 1;
  record->nameOffset = korvil_intern(base);
}

// Stores a copy cut to KORVIL_TEXT_INTERN_MAX characters and returns its offset. Equal texts are
// not looked up, so each call with a non-empty text takes new space.
std::uint16_t korvil_intern(const char* text) {
  if (text == nullptr || text[0] == 0) return KORVIL_STRING_EMPTY;
  const std::size_t length = strnlen(text, KORVIL_TEXT_INTERN_MAX);
  std::uint32_t at = 0;
  if (!ReserveStrings(static_cast<std::uint32_t>(length) + 1, at)) return KORVIL_STRING_NONE;
  std::memcpy(korvil_state.stringArea + at, text, length);
  korvil_state.stringArea[at + length] = 0;
  return static_cast<std::uint16_t>(at);
}

std::uint16_t korvil_intern_label(const char* name, std::uint8_t level) {
  if (name == nullptr) name = "";
  const std::size_t length = strnlen(name, KORVIL_LABEL_NAME_MAX);
  std::uint32_t at = 0;
  // Two extra bytes, for the level and the terminator. With "abc" at 100, the level is at 100, the
  // name at 101 to 103 and the zero at 104, and 101 is returned.
  if (!ReserveStrings(static_cast<std::uint32_t>(length) + 2, at)) return KORVIL_STRING_NONE;
  char* out = korvil_state.stringArea + at;
  out[0] = static_cast<char>(level);
  std::memcpy(out + 1, name, length);
  out[1 + length] = 0;
  return static_cast<std::uint16_t>(at + 1);
}

std::uint8_t* korvil_capture_alloc(std::uint32_t size) {
  std::uint8_t* slot = nullptr;
  korvil_lock(KORVIL_LOCK_CAPTURE);
  std::uint8_t* area = __atomic_load_n(&korvil_state.captureArea, __ATOMIC_RELAXED);
  if (area != nullptr) {
    KorvilHeader* header = korvil_state.header;
    const std::uint32_t fill = header->captureFill;
    const std::uint32_t wanted = size & 0xFFFFu;  // entry sizes are 16 bits
    if (fill + wanted >= KORVIL_CAPTURE_SIZE) {
      // The first request that does not fit closes the area: later calls find null and get no
      // slot, even for a smaller size. A request that would fill the area exactly is refused too.
      __atomic_store_n(&korvil_state.captureArea, nullptr, __ATOMIC_RELEASE);
    } else {
      slot = area + fill;
      header->captureFill = fill + wanted;
    }
  }
  korvil_unlock(KORVIL_LOCK_CAPTURE);
  return slot;
}
}
