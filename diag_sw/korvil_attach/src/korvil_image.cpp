#include "korvil_attach/korvil_image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_format.h"
#include "korvil/korvil_state.h"
#include "korvil_entry_decoder.h"
#include "korvil_entry_place.h"
#include "korvil_file_write.h"
#include "korvil_load.h"
#include "korvil_pages.h"
#include "korvil_ring.h"

namespace korvil_attach {
namespace {

const layout::SystemHeader& System(const std::uint8_t* data) {
  return *reinterpret_cast<const layout::SystemHeader*>(data);
}

}  // namespace

bool TraceImage::OpenTables(const std::uint8_t* tables, std::size_t size, std::string& error) {
  data_ = nullptr;
  segments_ = nullptr;
  heads_.clear();
  if (!layout::Check(tables, size, geometry_, offsets_, error, true) ||
      !layout::CheckTables(tables, geometry_, offsets_, error))
    return false;
  KorvilHeader header;
  std::memcpy(&header, tables + offsets_.header, sizeof header);
  data_ = tables;
  positionalTimes_ = layout::LayoutVersionOf(tables) == KORVIL_BUFFER_LAYOUT_POSITIONAL_TIMES;
  labelCount_ = header.labelCount;
  messageCount_ = header.messageCount;
  return true;
}

bool TraceImage::Open(const std::uint8_t* data, std::size_t size, std::string& error) {
  live_ = false;
  tablesCopy_.clear();
  early_.reset();
  earlyBytes_ = 0;
  earlyAt_.clear();
  if (!OpenTables(data, size, error)) return false;
  segments_ = data + offsets_.segments;
  // Pages of the mapping one at a time: a huge page would map a stretch of segments at once,
  // where a walk gives back one segment's pages.
  if (giveBack_) {
    const std::uintptr_t page = detail::PageSize();
    const auto at = reinterpret_cast<std::uintptr_t>(data) / page * page;
    detail::MapInSmallPages(reinterpret_cast<void*>(at),
                            reinterpret_cast<std::uintptr_t>(data) + size - at);
  }
  // The segments' headers are read where they lie when a walk comes to them: they do not change,
  // and a file may hold millions of them.
  return true;
}

layout::SegmentHeader TraceImage::Head(std::uint32_t segment) const {
  if (live_) return heads_[segment];
  return detail::Load<layout::SegmentHeader>(segments_ + segment * geometry_.segmentBytes);
}

// The tables of a live buffer into tablesCopy_, checked as a buffer of the mapping's size (only
// its tables are read from the copy).
bool TraceImage::CopyLiveTables(const std::uint8_t* base, const layout::Offsets& offsets,
                                const layout::Geometry& geometry, std::string& error) {
  // The counts first, with acquire: registration publishes a count after the entries below it,
  // so the copy holds no table entry that is counted but not yet written.
  const auto* liveHeader = reinterpret_cast<const KorvilHeader*>(base + offsets.header);
  const std::uint16_t labels = __atomic_load_n(&liveHeader->labelCount, __ATOMIC_ACQUIRE);
  const std::uint16_t messages = __atomic_load_n(&liveHeader->messageCount, __ATOMIC_ACQUIRE);
  tablesCopy_.assign(base, base + offsets.segments);
  auto* heldHeader = reinterpret_cast<KorvilHeader*>(tablesCopy_.data() + offsets.header);
  heldHeader->labelCount = labels;
  heldHeader->messageCount = messages;
  if (!OpenTables(tablesCopy_.data(), offsets.total, error)) return false;
  if (offsets_.segments != offsets.segments || offsets_.total != offsets.total ||
      geometry_.segments != geometry.segments || geometry_.segmentBytes != geometry.segmentBytes) {
    data_ = nullptr;
    error = "the buffer's header changed under its mapping";
    return false;
  }
  return true;
}

bool TraceImage::OpenLive(const std::uint8_t* base, const layout::Offsets& offsets,
                          const layout::Geometry& geometry, std::string& error) {
  live_ = true;
  giveBack_ = true;
  if (!CopyLiveTables(base, offsets, geometry, error)) return false;
  segments_ = base + offsets_.segments;
  const std::uint32_t room = static_cast<std::uint32_t>(geometry_.segmentBytes) -
                             static_cast<std::uint32_t>(layout::kSegmentHeaderBytes);
  heads_.resize(geometry_.segments);
  // Not filled ahead: only the pages the copies take are touched. Kept from the open before
  // (a follow opens the image again and again).
  const std::size_t earlyBytes =
      std::min<std::size_t>(kEarlyCopyBytes, geometry_.segments * std::size_t{room});
  if (early_ == nullptr || earlyBytes_ != earlyBytes) {
    earlyBytes_ = earlyBytes;
    early_.reset(new std::uint8_t[earlyBytes_]);
  }
  earlyAt_.assign(geometry_.segments, kNotCopied);
  std::size_t used = 0;
  // One pass, as quick as a copy can be: a writer that laps the ring claims a segment again
  // soon after its header was read.
  for (std::uint32_t i = 0; i < geometry_.segments; ++i) {
    // A read maps the pages around it too: given back a stretch at a time, so that a pass
    // over the headers never holds the ring.
    if (i != 0 && i % kGiveBackEvery == 0)
      GiveBack(segments_ + (i - kGiveBackEvery) * geometry_.segmentBytes,
               kGiveBackEvery * geometry_.segmentBytes);
    const std::uint8_t* segment = segments_ + i * geometry_.segmentBytes;
    auto* live = reinterpret_cast<const layout::SegmentHeader*>(segment);
    layout::SegmentHeader& held = heads_[i];
    // The claim before the rest, the fill after it: the entries below the fill were written
    // under this claim, and stay as they are while the segment keeps it.
    const std::uint64_t claim = __atomic_load_n(&live->claim, __ATOMIC_ACQUIRE);
    std::memcpy(&held, live, sizeof held);
    held.claim = claim;
    if (claim == 0) continue;
    held.fill = std::min(__atomic_load_n(&live->fill, __ATOMIC_ACQUIRE), room);
    // Copied now as far as the budget goes: a ring within it reads as a copy of one moment,
    // as a whole snapshot would.
    if (used + held.fill > earlyBytes_) continue;
    korvil::LoadEntryBytes(early_.get() + used, segment + layout::kSegmentHeaderBytes, held.fill);
    if (__atomic_load_n(&live->claim, __ATOMIC_ACQUIRE) != claim) {
      held.claim = 0;  // claimed again meanwhile: what the copy holds may be torn
      continue;
    }
    earlyAt_[i] = used;
    used += held.fill;
  }
  // The tables once more, after the fills: an entry below a fill is published after the
  // registration of its point, so the counts read now take in every point those entries name.
  std::vector<layout::SegmentHeader> heads = std::move(heads_);
  if (!CopyLiveTables(base, offsets, geometry, error)) return false;
  segments_ = base + offsets_.segments;
  heads_ = std::move(heads);
  GiveBack(segments_, geometry_.segments * geometry_.segmentBytes);
  return true;
}

// Gives back the whole pages of a mapping around `bytes` at `from`: they are read-only, so a
// later read of them finds the same bytes again.
void TraceImage::GiveBack(const std::uint8_t* from, std::size_t bytes) const {
  if (giveBack_)
    GivePagesBack(from, bytes, segments_, segments_ + geometry_.segments * geometry_.segmentBytes);
}

std::string TraceImage::String(std::uint32_t offset) const {
  // A name or text the string area had no room for.
  if (offset == KORVIL_STRING_NONE) return "?";
  return detail::TableString(
      detail::TablesOf(data_, geometry_, offsets_, labelCount_, messageCount_), offset);
}

std::vector<ImageEntry> TraceImage::Entries(std::uint64_t nowNs) const {
  std::vector<ImageEntry> entries;
  ForEach(nowNs, [&entries](const ImageEntry& e) { entries.push_back(e); });
  return entries;
}

namespace {

// One segment's place in a walk: the entry it is at and the key of its write order.
struct Cursor {
  std::uint32_t epoch;
  std::uint64_t claim;
  std::uint32_t at;  // the entry's offset among the segment's entries
  std::uint32_t size;
  std::uint32_t segment;
  std::uint32_t fill;
  const std::uint8_t* data;  // the segment's entries; null until the walk reaches it
  std::size_t copy;          // which copy holds them (a live buffer's), or kNoCopy
  std::uint64_t timeNs;      // of the last time mark before `at`, or the segment's claim
};
constexpr std::size_t kNoCopy = ~std::size_t{0};

// Later in write order: a heap by it has the earliest entry on top.
bool Later(const Cursor& a, const Cursor& b) {
  return std::tie(a.epoch, a.claim, a.at) > std::tie(b.epoch, b.claim, b.at);
}

// Moves `c` to the first written entry at or after its offset, past the time marks it takes its
// time from: false at the end of its fill or at an entry whose size is out of range (a torn
// entry: the rest is lost). Entries of index 0 were handed out but never written.
bool Seek(Cursor& c) {
  while (c.at + KORVIL_ENTRY_HEADER_SIZE <= c.fill) {
    c.size = korvil_load16(c.data + c.at + detail::kEntrySizeOffset);
    if (c.size < KORVIL_ENTRY_HEADER_SIZE || c.size > c.fill - c.at) return false;
    if (KorvilIsTimeMark(c.data + c.at, c.size)) {
      c.timeNs = KorvilTimeMarkNs(c.data + c.at);
    } else if (korvil_load16(c.data + c.at + KORVIL_ENTRY_INDEX_OFFSET) != 0) {
      c.epoch = korvil_load32(c.data + c.at + detail::kEntryEpochOffset);
      return true;
    }
    c.at += c.size;
  }
  return false;
}

}  // namespace

void TraceImage::Walk(std::uint64_t nowNs, void (*visit)(void*, const ImageEntry&),
                      void* context) const {
  if (data_ == nullptr) return;
  const auto* block = reinterpret_cast<const layout::ProcessBlock*>(data_ + offsets_.process);
  const std::uint32_t room = static_cast<std::uint32_t>(geometry_.segmentBytes) -
                             static_cast<std::uint32_t>(layout::kSegmentHeaderBytes);
  const auto entriesOf = [&](std::uint32_t segment) {
    return segments_ + segment * geometry_.segmentBytes + layout::kSegmentHeaderBytes;
  };
  // A cursor per segment, ordered by its first entry: the segments are merged, each in the
  // order it was written in.
  std::vector<Cursor> heap;
  // Headers read in place have their pages given back a stretch at a time (of at least 1 MiB),
  // with the stretch before: a read maps the pages around it too, on either side.
  const std::uint32_t stretch = std::max<std::uint32_t>(
      kGiveBackEvery, static_cast<std::uint32_t>((std::size_t{1} << 20) / geometry_.segmentBytes));
  for (std::uint32_t i = 0; i < geometry_.segments; ++i) {
    if (!live_ && i % stretch == stretch - 1) {
      const std::uint32_t from = i + 1 >= 2 * stretch ? i + 1 - 2 * stretch : 0;
      GiveBack(segments_ + from * geometry_.segmentBytes, (i + 1 - from) * geometry_.segmentBytes);
    }
    const layout::SegmentHeader header = Head(i);
    if (header.claim == 0) continue;
    Cursor c{0,       header.claim,  0, 0, i, std::min(header.fill, room), entriesOf(i),
             kNoCopy, header.claimNs};
    if (live_ && earlyAt_[i] != kNotCopied) c.data = early_.get() + earlyAt_[i];
    // Of a live buffer, read in place only to order it: its copy is checked when it is walked.
    const bool any = Seek(c);
    if (c.data == entriesOf(i))
      GiveBack(entriesOf(i) - layout::kSegmentHeaderBytes, geometry_.segmentBytes);
    if (!any) continue;
    c.data = nullptr;
    heap.push_back(c);
  }
  std::make_heap(heap.begin(), heap.end(), Later);
  std::vector<std::vector<std::uint8_t>> copies;  // of a live buffer's segments being walked
  std::vector<std::size_t> freeCopies;
  const auto done = [&](const Cursor& c) {
    if (c.copy != kNoCopy)
      freeCopies.push_back(c.copy);
    else
      GiveBack(entriesOf(c.segment) - layout::kSegmentHeaderBytes, geometry_.segmentBytes);
  };

  const detail::EntryTables tables =
      detail::TablesOf(data_, geometry_, offsets_, labelCount_, messageCount_);
  const detail::HistoryRows history = detail::HistoryOf(*block);
  if (!live_) {
    const std::uint32_t last = geometry_.segments - geometry_.segments % stretch;
    const std::uint32_t from = last >= stretch ? last - stretch : 0;
    GiveBack(segments_ + from * geometry_.segmentBytes,
             (geometry_.segments - from) * geometry_.segmentBytes);
  }
  ImageEntry e;
  std::uint32_t named = ~0u;       // the segment whose process `e` names
  layout::SegmentHeader header{};  // its header
  const auto emit = [&](const Cursor& c) {
    if (c.segment != named) {
      named = c.segment;
      header = Head(c.segment);
      detail::NameProcess(header, *block, history, e);
    }
    e.epoch = c.epoch;
    e.claim = c.claim;
    e.offset = c.at;
    e.timeNs = positionalTimes_ ? detail::EntryTimeNs(header, c.fill, c.at, nowNs) : c.timeNs;
    detail::DecodeEntry(tables, c.data + c.at, c.size, e);
    visit(context, e);
  };

  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), Later);
    Cursor c = heap.back();
    heap.pop_back();
    if (c.data == nullptr) {
      // Reached: read in place, or copied out of a live buffer and checked.
      if (live_ && earlyAt_[c.segment] != kNotCopied) {
        c.data = early_.get() + earlyAt_[c.segment];
      } else if (live_) {
        if (freeCopies.empty()) {
          freeCopies.push_back(copies.size());
          copies.emplace_back(room);
        }
        c.copy = freeCopies.back();
        freeCopies.pop_back();
        c.data = CopySegment(c.segment, c.fill, copies[c.copy].data());
        if (c.data == nullptr) {
          freeCopies.push_back(c.copy);
          continue;
        }
      } else {
        c.data = entriesOf(c.segment);
      }
      c.at = 0;
      c.timeNs = Head(c.segment).claimNs;
      if (!Seek(c)) {
        done(c);
        continue;
      }
      if (!heap.empty() && Later(c, heap.front())) {
        heap.push_back(c);
        std::push_heap(heap.begin(), heap.end(), Later);
        continue;
      }
    }
    // As long as it stays the earliest: the whole segment when no other writer's epoch falls
    // inside it.
    bool more = true;
    do {
      emit(c);
      c.at += c.size;
      more = Seek(c);
    } while (more && (heap.empty() || !Later(c, heap.front())));
    if (more) {
      heap.push_back(c);
      std::push_heap(heap.begin(), heap.end(), Later);
    } else {
      done(c);
    }
  }
}

// Copies the entries of a live segment below the fill read at the open into `copy`: null when
// the segment was claimed again since (what the copy holds may be torn, and is newer than the
// image). Its live pages are given back after.
const std::uint8_t* TraceImage::CopySegment(std::uint32_t segment, std::uint32_t fill,
                                            std::uint8_t* copy) const {
  const std::uint8_t* at = segments_ + segment * geometry_.segmentBytes;
  auto* live = reinterpret_cast<const layout::SegmentHeader*>(at);
  korvil::LoadEntryBytes(copy, at + layout::kSegmentHeaderBytes, fill);
  const bool kept = __atomic_load_n(&live->claim, __ATOMIC_ACQUIRE) == heads_[segment].claim;
  GiveBack(at, geometry_.segmentBytes);
  return kept ? copy : nullptr;
}

std::vector<TraceImage::Claim> TraceImage::Claims() const {
  std::vector<Claim> claims;
  if (data_ == nullptr) return claims;
  for (std::uint32_t i = 0; i < geometry_.segments; ++i) {
    const layout::SegmentHeader header = Head(i);
    if (header.claim != 0) claims.push_back({header.claim, header.prevClaim, header.prevCount});
  }
  return claims;
}

std::vector<ImageLabel> TraceImage::Labels() const {
  std::vector<ImageLabel> labels;
  if (data_ == nullptr) return labels;
  for (std::uint32_t i = 0; i < labelCount_; ++i) {
    const auto label = detail::Load<KorvilLabel>(data_ + offsets_.labels + i * sizeof(KorvilLabel));
    ImageLabel l;
    l.name = String(label.nameOffset);
    l.level = label.level;
    l.channelLabel = (label.flags & KORVIL_LABEL_CHANNEL) != 0;
    l.channel = label.flags & KORVIL_LABEL_CHANNEL_MASK;
    if (label.nameOffset >= 1 && label.nameOffset < geometry_.strings)
      l.preset = data_[offsets_.strings + label.nameOffset - 1] == layout::kLevelNotSet;
    labels.push_back(std::move(l));
  }
  return labels;
}

std::uint64_t TraceImage::Overwritten() const {
  return detail::Load<layout::RingControl>(data_ + offsets_.control).overwritten;
}
std::uint64_t TraceImage::Refused() const {
  return detail::Load<layout::RingControl>(data_ + offsets_.control).refused;
}
std::uint64_t TraceImage::ProcessMask() const {
  return detail::Load<std::uint64_t>(System(data_).processMask);
}
std::uint64_t TraceImage::WallOf(std::uint64_t monotonicNs) const {
  const layout::SystemHeader& h = System(data_);
  return h.createdNs + (monotonicNs - h.createdMonoNs);
}

namespace {

// A display field's one plain integer conversion ("%d", "%5u") made one of 64 bits ("%lld"):
// the ring counts what it lost in 64 bits, and a count past 2^31 is not to show as negative.
// False, and the format as it is, for any other.
bool WidenCount(std::string& format) {
  if (format.size() < 2 || format.find('%') != 0 || format.find('%', 1) != std::string::npos ||
      format.find_first_of("hlLjztq") != std::string::npos)
    return false;
  const char conversion = format.back();
  if (conversion != 'd' && conversion != 'i' && conversion != 'u') return false;
  format.insert(format.size() - 1, "ll");
  return true;
}

}  // namespace

std::string TraceImage::OverflowText(std::uint64_t lost) const {
  const std::string stored =
      String(detail::Load<KorvilMessageEntry>(data_ + offsets_.messages +
                                              (KORVIL_MESSAGE_TRACE_OVERFLOW - 1) *
                                                  sizeof(KorvilMessageEntry))
                 .textOffset);
  // The count as two slots, for a conversion of 64 bits; in one, as far as it goes, for another.
  const std::uint64_t wide = std::min<std::uint64_t>(lost, INT64_MAX);
  const std::uint32_t halves[2] = {static_cast<std::uint32_t>(wide),
                                   static_cast<std::uint32_t>(wide >> 32)};
  const std::uint32_t narrow = lost > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(lost);
  // The message shows its value through a display field, "$D1%d$": argument 1 by "%d".
  std::string text;
  for (std::size_t at = 0; at < stored.size();) {
    const std::size_t field = stored.find("$D", at);
    if (field == std::string::npos || field + 2 >= stored.size() ||
        !std::isdigit(static_cast<unsigned char>(stored[field + 2]))) {
      text += stored.substr(at);
      break;
    }
    std::size_t formatAt = field + 2;
    while (formatAt < stored.size() && std::isdigit(static_cast<unsigned char>(stored[formatAt])))
      ++formatAt;
    const std::size_t end = stored.find('$', formatAt);
    if (end == std::string::npos) {
      text += stored.substr(at);
      break;
    }
    text += stored.substr(at, field - at);
    char value[64];
    std::string format = stored.substr(formatAt, end - formatAt);
    if (WidenCount(format))
      korvil_format_slots(value, sizeof value, format.c_str(), halves, 2);
    else
      korvil_format_slots(value, sizeof value, format.c_str(), &narrow, 1);
    text += std::string(value, strnlen(value, sizeof value));
    at = end + 1;
  }
  return text;
}

namespace {

// The tables of a live buffer into `copy` (offsets.segments bytes): the counts first, with
// acquire, as registration publishes a count after the entries below it, so the copy holds no
// entry that is counted but not yet written.
void CopyTables(const std::uint8_t* base, const layout::Offsets& offsets, std::uint8_t* copy) {
  const auto* liveHeader = reinterpret_cast<const KorvilHeader*>(base + offsets.header);
  const std::uint16_t labels = __atomic_load_n(&liveHeader->labelCount, __ATOMIC_ACQUIRE);
  const std::uint16_t messages = __atomic_load_n(&liveHeader->messageCount, __ATOMIC_ACQUIRE);
  std::memcpy(copy, base, offsets.segments);
  auto* heldHeader = reinterpret_cast<KorvilHeader*>(copy + offsets.header);
  heldHeader->labelCount = labels;
  heldHeader->messageCount = messages;
}

// Segment `i` of a live buffer into `copy` (segmentBytes): its header, its entries below the
// fill and zeros after; a segment claimed again while it was copied as not claimed (what the
// copy holds may be torn).
void CopySegmentOf(const std::uint8_t* base, const layout::Offsets& offsets,
                   const layout::Geometry& geometry, std::uint32_t i, std::uint8_t* copy) {
  const std::size_t room = geometry.segmentBytes - layout::kSegmentHeaderBytes;
  const std::size_t at = offsets.segments + i * geometry.segmentBytes;
  auto* live = reinterpret_cast<const layout::SegmentHeader*>(base + at);
  auto* held = reinterpret_cast<layout::SegmentHeader*>(copy);
  const std::uint64_t claim = __atomic_load_n(&live->claim, __ATOMIC_ACQUIRE);
  std::memcpy(held, live, sizeof *held);
  held->claim = claim;
  std::uint32_t fill = 0;
  if (claim != 0) {
    fill = std::min<std::uint32_t>(__atomic_load_n(&live->fill, __ATOMIC_ACQUIRE),
                                   static_cast<std::uint32_t>(room));
    held->fill = fill;
    korvil::LoadEntryBytes(copy + layout::kSegmentHeaderBytes,
                           base + at + layout::kSegmentHeaderBytes, fill);
    if (__atomic_load_n(&live->claim, __ATOMIC_ACQUIRE) != claim) held->claim = 0;
  }
  std::memset(copy + layout::kSegmentHeaderBytes + fill, 0, room - fill);
}

FileHeader NewFileHeader(std::uint64_t counterRate, std::uint64_t imageBytes) {
  FileHeader header{};
  std::memcpy(header.magic, kFileMagic, sizeof kFileMagic);
  header.version = kFileVersion;
  header.byteOrder = layout::kByteOrder;
  header.headerBytes = sizeof header;
  header.counterRate = counterRate;
  header.savedWallNs = layout::WallNs();
  header.savedMonoNs = layout::MonotonicNs();
  header.imageBytes = imageBytes;
  return header;
}

// Writes a trace file beside `path` through `write(file)` and renames it over `path`: a reader
// never sees half a file.
template <typename Write>
bool WriteTraceFile(const std::string& path, std::string& error, Write&& write) {
  const std::string temporary = path + ".part";
  FILE* file = detail::CreateNewFile(temporary);
  if (file == nullptr) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool ok = write(file);
  ok = std::fclose(file) == 0 && ok;
  if (!ok || !detail::RenameOver(temporary, path)) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    detail::RemoveFile(temporary);
    return false;
  }
  return true;
}

}  // namespace

void GivePagesBack(const std::uint8_t* from, std::size_t bytes, const std::uint8_t* lowest,
                   const std::uint8_t* highest) {
  if (bytes == 0) return;
  const std::uintptr_t page = detail::PageSize();
  // The kernel maps up to 64 KiB around a page that is read: as far on either side.
  constexpr std::uintptr_t kAround = std::uintptr_t{64} << 10;
  const auto low = reinterpret_cast<std::uintptr_t>(lowest);
  const auto high = reinterpret_cast<std::uintptr_t>(highest);
  std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(from);
  std::uintptr_t end = begin + bytes;
  begin = begin - low > kAround ? begin - kAround : low;
  end = high - end > kAround ? end + kAround : high;
  begin = begin / page * page;
  end = (end + page - 1) / page * page;
  detail::DiscardPages(reinterpret_cast<void*>(begin), end - begin);
}

void Snapshot(const std::uint8_t* base, const layout::Offsets& offsets,
              const layout::Geometry& geometry, std::vector<std::uint8_t>& copy) {
  copy.resize(offsets.total);
  for (std::uint32_t i = 0; i < geometry.segments; ++i)
    CopySegmentOf(base, offsets, geometry, i,
                  copy.data() + offsets.segments + i * geometry.segmentBytes);
  // The tables after the segments: an entry is published after the registration of its point,
  // so the counts read now take in every point the copied entries name.
  CopyTables(base, offsets, copy.data());
}

bool SaveFile(const std::string& path, const std::vector<std::uint8_t>& snapshot,
              std::uint64_t counterRate, std::string& error) {
  const FileHeader header = NewFileHeader(counterRate, snapshot.size());
  return WriteTraceFile(path, error, [&](FILE* file) {
    return std::fwrite(&header, sizeof header, 1, file) == 1 &&
           std::fwrite(snapshot.data(), 1, snapshot.size(), file) == snapshot.size();
  });
}

bool SaveLiveFile(const std::string& path, const std::uint8_t* base, const layout::Offsets& offsets,
                  const layout::Geometry& geometry, std::uint64_t counterRate, std::string& error) {
  const FileHeader header = NewFileHeader(counterRate, offsets.total);
  return WriteTraceFile(path, error, [&](FILE* file) {
    std::vector<std::uint8_t> copy(std::max<std::size_t>(offsets.segments, geometry.segmentBytes));
    CopyTables(base, offsets, copy.data());
    bool ok = std::fwrite(&header, sizeof header, 1, file) == 1 &&
              std::fwrite(copy.data(), 1, offsets.segments, file) == offsets.segments;
    for (std::uint32_t i = 0; ok && i < geometry.segments; ++i) {
      const std::uint8_t* segment = base + offsets.segments + i * geometry.segmentBytes;
      CopySegmentOf(base, offsets, geometry, i, copy.data());
      // The live pages are given back once copied: they stay in the buffer.
      GivePagesBack(segment, geometry.segmentBytes, base + offsets.segments, base + offsets.total);
      ok = std::fwrite(copy.data(), 1, geometry.segmentBytes, file) == geometry.segmentBytes;
    }
    // The tables once more, over the first copy: a point registered while the segments were
    // copied is named by an entry they hold (tables only grow, so this copy holds the first).
    if (!ok) return false;
    CopyTables(base, offsets, copy.data());
    return std::fseek(file, static_cast<long>(sizeof header), SEEK_SET) == 0 &&
           std::fwrite(copy.data(), 1, offsets.segments, file) == offsets.segments;
  });
}

bool CheckFileHeader(const FileHeader& header, std::uint64_t fileBytes, std::string& error) {
  if (std::memcmp(header.magic, kFileMagic, sizeof kFileMagic) != 0) {
    error = "not a trace file (its magic value does not match)";
    return false;
  }
  if (header.byteOrder != layout::kByteOrder) {
    error = "a trace file of the other byte order";
    return false;
  }
  if (header.version != kFileVersion || header.headerBytes != sizeof header) {
    error = "a trace file of format version " + std::to_string(header.version) +
            ", this program reads version " + std::to_string(kFileVersion);
    return false;
  }
  if (fileBytes < sizeof header || header.imageBytes != fileBytes - sizeof header) {
    error = "a trace file cut short or with bytes after its end";
    return false;
  }
  return true;
}

bool FileImage(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::size_t& size,
               std::uint64_t& savedMonoNs, std::string& error) {
  if (bytes.size() < sizeof(FileHeader)) {
    error = "too short for a trace file";
    return false;
  }
  FileHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (!CheckFileHeader(header, bytes.size(), error)) return false;
  at = sizeof header;
  size = bytes.size() - sizeof header;
  savedMonoNs = header.savedMonoNs;
  return true;
}

}  // namespace korvil_attach
