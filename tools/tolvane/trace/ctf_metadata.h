// The metadata of a CTF trace: the text (TSDL) that describes the packets and events the stream
// writer lays out, with the clock the event times count in.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane_cli {

// Event class ids and the stream class every data stream belongs to.
constexpr std::uint16_t kCtfTextEvent = 0;   // a text point: its formatted text
constexpr std::uint16_t kCtfValueEvent = 1;  // a value point: its text and its raw arguments
constexpr std::uint16_t kCtfLostEvent = 2;   // entries the ring lost before they were read
constexpr std::uint32_t kCtfStreamClass = 0;
constexpr std::uint32_t kCtfMagic = 0xC1FC1FC1u;

struct CtfTraceInfo {
  std::uint8_t uuid[16] = {};
  // Wall-clock nanoseconds at monotonic 0: the clock's offset, so that times show as the time of
  // day they were written.
  std::uint64_t wallAtZeroNs = 0;
  std::string source;  // the buffer name or file the trace was exported from
};

// The metadata file's whole text.
std::string CtfMetadata(const CtfTraceInfo& info);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
std::string CtfUuidText(const std::uint8_t (&uuid)[16]);

}  // namespace tolvane_cli
