#include "ctf_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/file_system.h"
#include "ctf_metadata.h"
#include "trace_text_escape.h"

namespace tolvane_cli {
namespace {

// A packet closes once it holds this much; an event never spans two.
constexpr std::size_t kPacketBytes = std::size_t{64} << 10;

// Where the packet context's fields lie (the header: magic, uuid, stream class, instance).
constexpr std::size_t kHeaderBytes = 4 + 16 + 4 + 8;
constexpr std::size_t kBeginAt = kHeaderBytes;
constexpr std::size_t kEndAt = kBeginAt + 8;
constexpr std::size_t kContentSizeAt = kEndAt + 8;
constexpr std::size_t kPacketSizeAt = kContentSizeAt + 8;
constexpr std::size_t kSequenceAt = kPacketSizeAt + 8;
constexpr std::size_t kDiscardedAt = kSequenceAt + 8;
constexpr std::size_t kContextEnd = kDiscardedAt + 8;

// Whether every byte is ASCII and none is NUL: eight bytes at a time.
bool PlainAscii(const std::string& text) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const char* p = text.data();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    if ((w & kHigh) != 0 || ((w - kOnes) & ~w & kHigh) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b == 0 || b >= 0x80) return false;
  }
  return true;
}

}  // namespace

CtfStream::CtfStream(std::string path, const std::uint8_t (&uuid)[16], std::uint64_t instanceId)
    : path_(std::move(path)), instanceId_(instanceId) {
  std::memcpy(uuid_, uuid, sizeof uuid_);
}

void CtfStream::Room(std::size_t bytes) {
  if (used_ + bytes > packet_.size()) packet_.resize(std::max(packet_.size() * 2, used_ + bytes));
}

void CtfStream::Patch(std::size_t at, std::uint64_t value) {
  for (unsigned i = 0; i < 8; ++i) packet_[at + i] = static_cast<char>(value >> (8 * i));
}

void CtfStream::StartPacket() {
  used_ = 0;
  Room(kContextEnd + 8);
  U32(kCtfMagic);
  std::memcpy(&packet_[used_], uuid_, sizeof uuid_);
  used_ += sizeof uuid_;
  U32(kCtfStreamClass);
  U64(instanceId_);
  // The context is filled in when the packet closes.
  std::memset(&packet_[used_], 0, kContextEnd - used_);
  used_ = kContextEnd;
  open_ = true;
  anyEvent_ = false;
}

void CtfStream::BeginEvent(std::uint16_t id, std::uint64_t timeNs) {
  if (!open_) StartPacket();
  if (timeNs < lastNs_) timeNs = lastNs_;
  if (!anyEvent_) firstNs_ = timeNs;
  anyEvent_ = true;
  lastNs_ = timeNs;
  U16(id);
  U64(timeNs);
}

void CtfStream::BeginPacket(std::uint64_t timeNs) {
  if (open_) return;
  StartPacket();
  if (timeNs > lastNs_) lastNs_ = timeNs;
}

void CtfStream::String(const std::string& text) {
  // ASCII without a NUL, as it is; anything else made valid UTF-8 first.
  const bool plain = PlainAscii(text);
  if (!plain) {
    scratch_.clear();
    if (std::memchr(text.data(), 0, text.size()) == nullptr) {
      AppendValidUtf8(scratch_, text);
    } else {
      std::string whole;
      for (const char c : text) whole += c == 0 ? std::string("\xEF\xBF\xBD") : std::string(1, c);
      AppendValidUtf8(scratch_, whole);
    }
  }
  const std::string& valid = plain ? text : scratch_;
  Room(valid.size() + 1);
  std::memcpy(&packet_[used_], valid.data(), valid.size());
  used_ += valid.size();
  packet_[used_++] = '\0';
}

void CtfStream::EndEvent() {
  if (used_ >= kPacketBytes) ClosePacket();
}

bool CtfStream::ClosePacket() {
  if (failed_) return false;
  if (!open_ && discarded_ == reportedDiscarded_) return true;
  if (!open_) StartPacket();  // losses only
  open_ = false;
  if (!anyEvent_) firstNs_ = lastNs_;
  const std::uint64_t bits = std::uint64_t{used_} * 8;
  Patch(kBeginAt, firstNs_);
  Patch(kEndAt, lastNs_);
  Patch(kContentSizeAt, bits);
  Patch(kPacketSizeAt, bits);
  Patch(kSequenceAt, sequence_++);
  Patch(kDiscardedAt, discarded_);
  reportedDiscarded_ = discarded_;
  return Write();
}

void CtfStream::Release() {
  if (open_) return;
  std::string().swap(packet_);
  std::string().swap(scratch_);
}

bool CtfStream::Write() {
  // Created on the first packet, never over a file that was there: a trace of this export only.
  // The packets after it go to that file alone, never through a link put in its place.
  std::FILE* file = created_ ? AppendToOwnFile(path_) : OpenFile(path_, "wbx");
  if (file == nullptr) {
    failed_ = true;
    error_ = (created_ ? "cannot write " : "cannot create ") + path_ + ": " + std::strerror(errno);
    return false;
  }
  created_ = true;
  errno = 0;
  if (std::fwrite(packet_.data(), 1, used_, file) != used_) {
    failed_ = true;
    error_ = "cannot write " + path_ + ": " + std::strerror(errno != 0 ? errno : ENOSPC);
  }
  if (std::fclose(file) != 0 && !failed_) {
    failed_ = true;
    error_ = "cannot write " + path_ + ": " + std::strerror(errno);
  }
  used_ = 0;
  return !failed_;
}

}  // namespace tolvane_cli
