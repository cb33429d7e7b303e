#include "korvil_attach/korvil_buffers.h"

#include <algorithm>
#include <cstring>

#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"
#include "korvil_shared_object.h"

namespace korvil_attach {
namespace {

bool Live(const layout::ProcessRow& row) {
  if (layout::ProcessGone(row.pid)) return false;
  // A pid that names another process now than the one that joined.
  const std::uint64_t started = layout::ProcessStartTicks(row.pid);
  return row.startTicks == 0 || started == 0 || started == row.startTicks;
}

// The processes holding a slot, from a view of the whole buffer.
void ReadProcesses(const std::uint8_t* base, std::size_t size, BufferInfo& info) {
  layout::Geometry geometry;
  layout::Offsets offsets;
  std::string error;
  if (!layout::Check(base, size, geometry, offsets, error)) {
    info.problem = error;
    return;
  }
  const auto* system = reinterpret_cast<const layout::SystemHeader*>(base);
  const auto* block = reinterpret_cast<const layout::ProcessBlock*>(base + offsets.process);
  info.createdNs = system->createdNs;
  const std::uint64_t mask = layout::LoadMask(system->processMask);
  for (unsigned bit = 0; bit < layout::kProcessSlots; ++bit) {
    if ((mask >> bit & 1u) == 0) continue;
    const layout::ProcessRow& row = block->rows[bit];
    if (__atomic_load_n(&row.state, __ATOMIC_ACQUIRE) != layout::kRowLive) continue;
    BufferProcess process;
    process.pid = row.pid;
    process.name.assign(row.name, strnlen(row.name, sizeof row.name));
    process.instance = row.instance;
    process.live = Live(row);
    info.processes.push_back(std::move(process));
  }
}

// Reads the object open in `m`; false when it is no trace buffer of ours.
bool ReadBuffer(Mapping& m, const std::string& name, BufferInfo& info) {
  std::uint64_t bytes = 0;
  if (detail::OwnerOf(m) != detail::Owner::kThisUser || !detail::ObjectSize(m, bytes)) return false;
  info.name = name;
  info.bytes = bytes;
  layout::SystemHeader system{};
  if (bytes == 0 || !detail::ReadObject(m, &system, sizeof system)) {
    // Made a moment ago, or left by a creator that died before it wrote anything: only a
    // buffer's creator locks an object it has just made.
    if (bytes != 0) return false;
    info.beingMade = detail::BeingMade(m);
    info.problem = info.beingMade ? "being made" : "empty";
    return true;
  }
  if (std::memcmp(system.magic, layout::kMagic, sizeof layout::kMagic) != 0) return false;
  if (__atomic_load_n(&system.ready, __ATOMIC_RELAXED) != layout::kReady) {
    info.beingMade = detail::BeingMade(m);
    info.problem = info.beingMade ? "being made" : "left unfinished by its creator";
    return true;
  }
  if (bytes > SIZE_MAX) {
    info.problem = "too large to map here";
    return true;
  }
  const std::size_t size = static_cast<std::size_t>(bytes);
  void* view = detail::MapObject(m, size, true, false);
  if (view == nullptr) {
    info.problem = "cannot map it: " + detail::SystemErrorText();
    return true;
  }
  ReadProcesses(static_cast<const std::uint8_t*>(view), size, info);
  detail::UnmapObject(view, size);
  return true;
}

}  // namespace

bool BufferInfo::Stale() const {
  if (beingMade) return false;
  return std::none_of(processes.begin(), processes.end(),
                      [](const BufferProcess& p) { return p.live; });
}

std::vector<BufferInfo> ListShared() {
  std::vector<BufferInfo> buffers;
  for (const std::string& name : detail::ObjectNames()) {
    // Only names a buffer can have: others' objects may lie in the same namespace.
    if (SharedObjectName(name).empty()) continue;
    Mapping m;
    if (detail::OpenObject(name, true, m) != detail::Opened::kOpened) continue;
    BufferInfo info;
    if (ReadBuffer(m, name, info)) buffers.push_back(std::move(info));
    detail::CloseObject(m);
  }
  std::sort(buffers.begin(), buffers.end(),
            [](const BufferInfo& a, const BufferInfo& b) { return a.name < b.name; });
  return buffers;
}

}  // namespace korvil_attach
