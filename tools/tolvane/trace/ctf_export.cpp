#include "ctf_export.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "common/file_system.h"
#include "ctf_metadata.h"
#include "ctf_stream.h"

namespace tolvane_cli {
namespace {

// Packets of every stream together are closed, and their room given back, once they take this
// much: memory stays bounded however many writers the trace has.
constexpr std::size_t kHeldBytes = std::size_t{8} << 20;

// The folder the trace goes into: made, or one that is there and empty, so that no stream of
// another trace mixes with this one's.
bool PrepareFolder(const std::string& dir, std::string& error) {
  if (MakeFolder(dir)) return true;
  if (errno != EEXIST) {
    error = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  return IsEmptyFolder(dir, error);
}

// A stream's file name: the process name as far as it is letters, digits, '-' and '.', its pid
// and its writer.
std::string StreamFileName(const korvil_attach::ImageEntry& e) {
  std::string name;
  for (const char c : e.process) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
    name += plain ? c : '_';
    if (name.size() == 32) break;
  }
  // Files starting with '.' or '_' are no data streams to a reader.
  if (name.empty() || name[0] == '.' || name[0] == '_') name.insert(0, "p");
  return name + "-" + std::to_string(e.pid) + "-t" + std::to_string(e.thread);
}

bool WriteMetadata(const std::string& path, const std::string& text, std::string& error) {
  FILE* file = OpenFile(path, "wbx");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  if (!ok) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

}  // namespace

int ExportCtf(const TraceSource& source, const std::string& sourceName,
              const TraceSelection& selection, const std::string& dir) {
  std::string error;
  if (!PrepareFolder(dir, error)) {
    std::cerr << "tolvane: trace export: " << error << "\n";
    return 1;
  }
  const korvil_attach::TraceImage& image = source.image();
  CtfTraceInfo info;
  std::random_device random;
  for (std::size_t i = 0; i < sizeof info.uuid; i += 4) {
    const std::uint32_t r = random();
    std::memcpy(info.uuid + i, &r, 4);
  }
  info.uuid[6] = static_cast<std::uint8_t>((info.uuid[6] & 0x0F) | 0x40);  // a random UUID
  info.uuid[8] = static_cast<std::uint8_t>((info.uuid[8] & 0x3F) | 0x80);
  info.wallAtZeroNs = image.WallOf(0);
  info.source = sourceName;

  // A stream per writer of each process, in the order they first write.
  std::map<std::pair<std::uint32_t, unsigned>, std::unique_ptr<CtfStream>> streams;
  std::uint64_t instances = 0;
  std::size_t held = 0;  // bytes the packets of every stream take
  bool first = true;
  std::uint64_t startNs = source.nowNs();
  bool failed = false;
  const auto closeAll = [&]() {
    for (auto& [key, stream] : streams) {
      if (!stream->ClosePacket()) failed = true;
      stream->Release();
    }
    held = 0;
  };
  CtfStream* current = nullptr;  // the stream of the entry before, of this pid and writer
  std::uint32_t currentPid = 0;
  unsigned currentThread = 0;
  image.ForEach(source.nowNs(), [&](const korvil_attach::ImageEntry& e) {
    if (failed) return;
    if (first) startNs = e.timeNs;
    first = false;
    const std::uint64_t at = e.timeNs > startNs ? e.timeNs - startNs : 0;
    if (static_cast<double>(at) < selection.sinceS * 1e9) return;
    if (selection.untilS >= 0 && static_cast<double>(at) > selection.untilS * 1e9) return;
    if (!selection.filter.Passes(e)) return;
    if (current == nullptr || e.pid != currentPid || e.thread != currentThread) {
      std::unique_ptr<CtfStream>& made = streams[{e.pid, e.thread}];
      if (!made) made.reset(new CtfStream(dir + "/" + StreamFileName(e), info.uuid, ++instances));
      current = made.get();
      currentPid = e.pid;
      currentThread = e.thread;
    }
    CtfStream* const stream = current;
    const std::size_t before = stream->held();
    stream->BeginEvent(e.valuePoint ? kCtfValueEvent : kCtfTextEvent, e.timeNs);
    stream->U8(static_cast<std::uint8_t>(e.level));
    stream->String(e.label);
    stream->String(e.file);
    stream->U32(e.line);
    stream->String(e.process);
    stream->U32(e.pid);
    stream->U32(e.instance);
    stream->U32(e.thread);
    stream->String(e.text);
    if (e.valuePoint) {
      stream->U16(static_cast<std::uint16_t>(e.values.size()));
      for (const std::uint32_t value : e.values) stream->U32(value);
    }
    stream->EndEvent();
    if (stream->failed()) failed = true;
    held = held - before + stream->held();
    if (held > kHeldBytes) closeAll();
  });
  if (!failed) closeAll();

  // What the ring lost is a stream of its own: nothing tells which writer lost it. An empty
  // packet opens it; the next counts the entries as discarded (readers take the count as the
  // difference between two packets) and holds an event that says so where the trace begins.
  const std::uint64_t lost = image.Overwritten() + image.Refused();
  if (!failed && lost != 0) {
    CtfStream losses(dir + "/lost", info.uuid, 0);
    losses.BeginPacket(startNs);
    losses.ClosePacket();
    losses.SetDiscarded(lost);
    losses.BeginEvent(kCtfLostEvent, startNs);
    losses.U64(lost);
    losses.String(image.OverflowText(lost));
    losses.EndEvent();
    if (!losses.ClosePacket()) {
      failed = true;
      error = losses.error();
    }
  }
  for (const auto& [key, stream] : streams)
    if (stream->failed() && error.empty()) error = stream->error();
  if (!failed) failed = !WriteMetadata(dir + "/metadata", CtfMetadata(info), error);
  if (failed) {
    std::cerr << "tolvane: trace export: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tolvane_cli
