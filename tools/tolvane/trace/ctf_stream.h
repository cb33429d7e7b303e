// One data stream of a CTF trace, in its own file: events laid out as the metadata describes
// them, straight into the packet being filled, and packets written out as they close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tolvane_cli {

class CtfStream {
 public:
  // Nothing is written until the first packet closes; the file must not exist yet.
  CtfStream(std::string path, const std::uint8_t (&uuid)[16], std::uint64_t instanceId);

  // Starts an event of class `id` at `timeNs`. Times stay in order within the stream: an
  // earlier time than the last is taken as the last.
  void BeginEvent(std::uint16_t id, std::uint64_t timeNs);
  void U8(std::uint8_t value) { Store(value, 1); }
  void U16(std::uint16_t value) { Store(value, 2); }
  void U32(std::uint32_t value) { Store(value, 4); }
  void U64(std::uint64_t value) { Store(value, 8); }
  // A string field: invalid UTF-8 as U+FFFD, a NUL (which would end it) too.
  void String(const std::string& text);
  // Ends the event; the packet closes once it is full.
  void EndEvent();

  // Opens a packet without events at `timeNs`, when none is open.
  void BeginPacket(std::uint64_t timeNs);
  // The stream's count of entries lost so far, carried by the packets from the current one on.
  void SetDiscarded(std::uint64_t total) { discarded_ = total; }

  // Writes out the packet being filled, if it holds anything. False once a write failed.
  bool ClosePacket();
  // Gives back the room of a closed packet: a stream between packets takes next to nothing.
  void Release();
  // The bytes the stream's packet takes, filled or not.
  std::size_t held() const { return packet_.size(); }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  void Room(std::size_t bytes);
  // The value's low `bytes` bytes, little-endian: all eight are stored (there is room for
  // them) and the fill moves on by `bytes`, so that a field is one store.
  void Store(std::uint64_t value, unsigned bytes) {
    if (used_ + 8 > packet_.size()) Room(8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&packet_[used_], &value, sizeof value);
#else
    char le[8];
    for (unsigned i = 0; i < 8; ++i) le[i] = static_cast<char>(value >> (8 * i));
    std::memcpy(&packet_[used_], le, sizeof le);
#endif
    used_ += bytes;
  }
  void StartPacket();
  void Patch(std::size_t at, std::uint64_t value);
  bool Write();

  std::string path_;
  std::uint8_t uuid_[16];
  std::uint64_t instanceId_;
  // The packet being filled, its header and context first: used_ bytes; its room grows with it.
  std::string packet_;
  std::size_t used_ = 0;
  std::string scratch_;  // a string field made valid
  bool open_ = false;
  bool created_ = false;
  bool anyEvent_ = false;
  std::uint64_t firstNs_ = 0;
  std::uint64_t lastNs_ = 0;
  std::uint64_t sequence_ = 0;
  std::uint64_t discarded_ = 0;
  std::uint64_t reportedDiscarded_ = 0;  // as the last packet written carried it
  bool failed_ = false;
  std::string error_;
};

}  // namespace tolvane_cli
