#include "korvil_tables.h"

#include <algorithm>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_state.h"

namespace korvil_attach::detail {
namespace {

// The predefined messages, numbers 1 to 6, in the first message entries.
constexpr const char* kPredefined[] = {
    "### Trace overflow: $D1%d$ item(s) lost",  // KORVIL_MESSAGE_TRACE_OVERFLOW
    "### Message table full",                   // KORVIL_MESSAGE_TABLE_FULL
    "$Indent$",                                 // KORVIL_MESSAGE_INDENT
    "%hu",                                      // KORVIL_MESSAGE_SHORT_VALUE
    "$Time$",                                   // KORVIL_MESSAGE_TIME
    "$Text$",                                   // KORVIL_MESSAGE_TEXT
};
static_assert(sizeof kPredefined / sizeof kPredefined[0] == KORVIL_MESSAGE_PREDEFINED_COUNT);

}  // namespace

// The header and tables of a new buffer.
void FillTables(const Options& o) {
  KorvilState& s = korvil_state;
  KorvilHeader* header = s.header;
  header->version = o.version;
  header->maxLevel = o.maxLevel;
  header->stringFill = KORVIL_STRING_FIRST;  // 0 to 2 hold nothing, 3 is the empty string

  // The first label holds the predefined messages, the second is "label_overflow".
  s.labelTable[KORVIL_LABEL_PREDEFINED_ENTRY] = {
      korvil_intern_label("$Predefined$", KORVIL_LEVEL_3), 0, KORVIL_LEVEL_3};
  const std::uint8_t overflowLevel = std::min<std::uint8_t>(KORVIL_LEVEL_3, o.maxLevel);
  s.labelTable[KORVIL_LABEL_OVERFLOW_ENTRY] = {
      korvil_intern_label("label_overflow", KORVIL_LEVEL_3), 0, overflowLevel};
  header->labelCount = KORVIL_LABEL_FIXED_COUNT;
  const std::uint16_t predefinedFile = korvil_intern("korvil");
  for (std::size_t i = 0; i < KORVIL_MESSAGE_PREDEFINED_COUNT; ++i)
    s.messageTable[i] = {KORVIL_LABEL_PREDEFINED_ENTRY + 1, predefinedFile,
                         korvil_intern(kPredefined[i]),     0,
                         KORVIL_MESSAGE_NO_LEVEL,           KORVIL_KIND_MESSAGE_NUMBER};
  header->messageCount = static_cast<std::uint16_t>(KORVIL_MESSAGE_PREDEFINED_COUNT);

  // The reference region: channel labels waiting for their module, at the top of the table.
  header->refStart = static_cast<std::uint16_t>(o.labels - o.refPresets.size());
  std::size_t at = header->refStart;
  for (const RefPreset& preset : o.refPresets)
    s.labelTable[at++] = {korvil_intern_label(preset.name.c_str(), layout::kLevelNotSet),
                          static_cast<std::uint8_t>(KORVIL_LABEL_CHANNEL |
                                                    (preset.channel & KORVIL_LABEL_CHANNEL_MASK)),
                          preset.level};
}

void FillSystemHeader(std::uint8_t* base, const layout::Geometry& g, const layout::Offsets& off,
                      const Options& o) {
  layout::WriteHeader(base, g, off);
  auto* h = reinterpret_cast<layout::SystemHeader*>(base);
  h->roundAdd = o.roundAdd;
  h->sizeMask = o.sizeMask;
  h->maxLevel = o.maxLevel;
  h->capture = o.capture ? 1 : 0;
  h->counterRate = 1000000000u;  // the times are nanoseconds of the monotonic clock
  h->createdNs = layout::WallNs();
  h->createdMonoNs = layout::MonotonicNs();
}

}  // namespace korvil_attach::detail
