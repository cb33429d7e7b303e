#include "korvil_attach/korvil_image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_format.h"
#include "korvil/korvil_state.h"
#include "korvil_entry_decoder.h"
#include "korvil_ring.h"

namespace korvil_attach {
namespace {

template <typename T>
T Load(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

const layout::SystemHeader& System(const std::uint8_t* data) {
  return *reinterpret_cast<const layout::SystemHeader*>(data);
}

}  // namespace

bool TraceImage::Open(const std::uint8_t* data, std::size_t size, std::string& error) {
  data_ = nullptr;
  if (!layout::Check(data, size, geometry_, offsets_, error) ||
      !layout::CheckTables(data, geometry_, offsets_, error))
    return false;
  KorvilHeader header;
  std::memcpy(&header, data + offsets_.header, sizeof header);
  data_ = data;
  labelCount_ = header.labelCount;
  messageCount_ = header.messageCount;
  return true;
}

// The tables of an image that Open checked: their counts as the trace header holds them.
static detail::EntryTables TablesOf(const std::uint8_t* data, const layout::Geometry& geometry,
                                    const layout::Offsets& offsets, std::uint32_t labelCount,
                                    std::uint32_t messageCount) {
  detail::EntryTables tables;
  tables.messages = data + offsets.messages;
  tables.messageCount = messageCount;
  tables.labels = data + offsets.labels;
  tables.labelCount = labelCount;
  tables.strings = reinterpret_cast<const char*>(data + offsets.strings);
  tables.stringBytes = geometry.strings;
  return tables;
}

std::string TraceImage::String(std::uint32_t offset) const {
  // A name or text the string area had no room for.
  if (offset == KORVIL_STRING_NONE) return "?";
  return detail::TableString(TablesOf(data_, geometry_, offsets_, labelCount_, messageCount_),
                             offset);
}

std::vector<ImageEntry> TraceImage::Entries(std::uint64_t nowNs) const {
  std::vector<ImageEntry> entries;
  ForEach(nowNs, [&entries](const ImageEntry& e) { entries.push_back(e); });
  return entries;
}

void TraceImage::Walk(std::uint64_t nowNs, void (*visit)(void*, const ImageEntry&),
                      void* context) const {
  if (data_ == nullptr) return;
  const auto* block = reinterpret_cast<const layout::ProcessBlock*>(data_ + offsets_.process);
  const std::uint32_t room = static_cast<std::uint32_t>(geometry_.segmentBytes) -
                             static_cast<std::uint32_t>(layout::kSegmentHeaderBytes);
  std::vector<detail::LocatedEntry> found;
  for (std::uint32_t i = 0; i < geometry_.segments; ++i) {
    const std::size_t at = offsets_.segments + i * geometry_.segmentBytes;
    const auto header = Load<layout::SegmentHeader>(data_ + at);
    if (header.claim == 0) continue;
    const std::size_t entries = at + layout::kSegmentHeaderBytes;
    detail::LocateEntries(data_ + entries, std::min(header.fill, room), header.claim, i, entries, 0,
                          found);
  }
  detail::SortByWriteOrder(found);
  const detail::EntryTables tables =
      TablesOf(data_, geometry_, offsets_, labelCount_, messageCount_);
  // The history's rows by pid, the latest of a pid last.
  std::map<std::uint32_t, const layout::ProcessRow*> history;
  const std::uint64_t written = block->historyNext;
  const std::uint64_t kept = std::min<std::uint64_t>(written, layout::kHistoryRows);
  for (std::uint64_t n = written - kept; n < written; ++n) {
    const layout::ProcessRow& row = block->history[n % layout::kHistoryRows];
    history[row.pid] = &row;
  }
  ImageEntry e;
  for (const detail::LocatedEntry& f : found) {
    const std::uint8_t* segment = data_ + offsets_.segments + f.segment * geometry_.segmentBytes;
    const auto header = Load<layout::SegmentHeader>(segment);
    e = ImageEntry();
    e.epoch = f.epoch;
    e.claim = f.claim;
    e.offset = f.offset;
    e.pid = header.pid;
    const std::uint32_t fill = std::max(std::min(header.fill, room), 1u);
    const std::uint64_t end = header.closeNs != 0 ? header.closeNs : nowNs;
    e.timeNs = header.claimNs;
    if (end > header.claimNs)
      e.timeNs +=
          static_cast<std::uint64_t>(static_cast<double>(end - header.claimNs) * f.offset / fill);
    const layout::ProcessRow* row = nullptr;
    if (header.slot >= 1 && header.slot <= layout::kProcessSlots &&
        block->rows[header.slot - 1].pid == header.pid)
      row = &block->rows[header.slot - 1];
    if (row == nullptr) {
      const auto it = history.find(header.pid);
      if (it != history.end()) row = it->second;
    }
    if (row != nullptr) {
      e.process.assign(row->name, strnlen(row->name, sizeof row->name));
      e.instance = row->instance;
    } else {
      e.process = "pid " + std::to_string(header.pid);
    }
    detail::DecodeEntry(tables, data_ + f.at, f.size, e);
    visit(context, e);
  }
}

std::vector<TraceImage::Claim> TraceImage::Claims() const {
  std::vector<Claim> claims;
  if (data_ == nullptr) return claims;
  for (std::uint32_t i = 0; i < geometry_.segments; ++i) {
    const auto header =
        Load<layout::SegmentHeader>(data_ + offsets_.segments + i * geometry_.segmentBytes);
    if (header.claim != 0) claims.push_back({header.claim, header.prevClaim, header.prevCount});
  }
  return claims;
}

std::vector<ImageLabel> TraceImage::Labels() const {
  std::vector<ImageLabel> labels;
  if (data_ == nullptr) return labels;
  for (std::uint32_t i = 0; i < labelCount_; ++i) {
    const auto label = Load<KorvilLabel>(data_ + offsets_.labels + i * sizeof(KorvilLabel));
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
  return Load<layout::RingControl>(data_ + offsets_.control).overwritten;
}
std::uint64_t TraceImage::Refused() const {
  return Load<layout::RingControl>(data_ + offsets_.control).refused;
}
std::uint64_t TraceImage::ProcessMask() const {
  return Load<std::uint64_t>(System(data_).processMask);
}
std::uint64_t TraceImage::WallOf(std::uint64_t monotonicNs) const {
  const layout::SystemHeader& h = System(data_);
  return h.createdNs + (monotonicNs - h.createdMonoNs);
}
std::string TraceImage::OverflowText(std::uint64_t lost) const {
  const std::string stored = String(
      Load<KorvilMessageEntry>(data_ + offsets_.messages +
                               (KORVIL_MESSAGE_TRACE_OVERFLOW - 1) * sizeof(KorvilMessageEntry))
          .textOffset);
  const std::uint32_t count = lost > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(lost);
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
    korvil_format_slots(value, sizeof value, stored.substr(formatAt, end - formatAt).c_str(),
                        &count, 1);
    text += std::string(value, strnlen(value, sizeof value));
    at = end + 1;
  }
  return text;
}

void Snapshot(const std::uint8_t* base, const layout::Offsets& offsets,
              const layout::Geometry& geometry, std::vector<std::uint8_t>& copy) {
  copy.resize(offsets.total);
  // The counts first, with acquire: registration publishes a count after the entries below it,
  // so the copy holds no entry that is counted but not yet written.
  const auto* liveHeader = reinterpret_cast<const KorvilHeader*>(base + offsets.header);
  const std::uint16_t labels = __atomic_load_n(&liveHeader->labelCount, __ATOMIC_ACQUIRE);
  const std::uint16_t messages = __atomic_load_n(&liveHeader->messageCount, __ATOMIC_ACQUIRE);
  std::memcpy(copy.data(), base, offsets.segments);
  auto* heldHeader = reinterpret_cast<KorvilHeader*>(copy.data() + offsets.header);
  heldHeader->labelCount = labels;
  heldHeader->messageCount = messages;
  const std::size_t room = geometry.segmentBytes - layout::kSegmentHeaderBytes;
  for (std::uint32_t i = 0; i < geometry.segments; ++i) {
    const std::size_t at = offsets.segments + i * geometry.segmentBytes;
    auto* live = reinterpret_cast<const layout::SegmentHeader*>(base + at);
    auto* held = reinterpret_cast<layout::SegmentHeader*>(copy.data() + at);
    const std::uint64_t claim = __atomic_load_n(&live->claim, __ATOMIC_ACQUIRE);
    std::memcpy(held, live, sizeof *held);
    held->claim = claim;
    if (claim == 0) continue;
    const std::uint32_t fill = std::min<std::uint32_t>(
        __atomic_load_n(&live->fill, __ATOMIC_ACQUIRE), static_cast<std::uint32_t>(room));
    held->fill = fill;
    std::memcpy(copy.data() + at + layout::kSegmentHeaderBytes,
                base + at + layout::kSegmentHeaderBytes, fill);
    // Claimed again while it was copied: what the copy holds may be torn.
    if (__atomic_load_n(&live->claim, __ATOMIC_ACQUIRE) != claim) held->claim = 0;
  }
}

bool SaveFile(const std::string& path, const std::vector<std::uint8_t>& snapshot,
              std::uint64_t counterRate, std::string& error) {
  FileHeader header{};
  std::memcpy(header.magic, kFileMagic, sizeof kFileMagic);
  header.version = kFileVersion;
  header.byteOrder = layout::kByteOrder;
  header.headerBytes = sizeof header;
  header.counterRate = counterRate;
  header.savedWallNs = layout::WallNs();
  header.savedMonoNs = layout::MonotonicNs();
  header.imageBytes = snapshot.size();
  // Written beside the target and renamed over it: a reader never sees half a file.
  const std::string temporary = path + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (file == nullptr) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(&header, sizeof header, 1, file) == 1 &&
            std::fwrite(snapshot.data(), 1, snapshot.size(), file) == snapshot.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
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
