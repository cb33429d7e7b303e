// The attach step: fills the process's trace state with a trace buffer, of its own or shared
// with other processes by name, so that the library's trace points are registered and written
// somewhere a reader can see them. A process attaches once and keeps that buffer for the rest of
// its life: registration writes into static records that nothing undoes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IQelWinAPIWrapper;

namespace korvil_attach {

// A channel label of a module with several channels, waiting in the reference region.
struct RefPreset {
  std::string name;
  std::uint8_t channel = 0;
  std::uint8_t level = 6;
};

struct Options {
  std::uint16_t labels = 256;       // label entries, the reference region included
  std::uint32_t messages = 8192;    // message entries, the predefined messages included
  std::uint32_t strings = 0xFFFF;   // bytes of the string area (at most 0xFFFF)
  std::uint32_t moduleList = 1024;  // entries of the module list
  std::size_t ringBytes = std::size_t{16} << 20;     // bytes of the entry ring
  std::size_t segmentBytes = std::size_t{64} << 10;  // a writer thread's segment of the ring
  // While live writers own every segment, the ring grows by blocks of its first size, up to
  // this many bytes (at most 32 blocks); at or below ringBytes it never grows.
  std::size_t maxRingBytes = std::size_t{64} << 20;
  // An entry of requested size s takes (s + roundAdd) & sizeMask bytes (sizeMask when s is more):
  // by default multiples of 4 bytes, at most 4092.
  std::uint32_t roundAdd = 3;       // rounding addend
  std::uint16_t sizeMask = 0x0FFC;  // size mask
  std::uint8_t maxLevel = 9;
  std::uint16_t version = 433;  // from 433 on the module and point lists are filled
  bool capture = true;          // a capture area of 4096 bytes, or capture off
  bool mutexMode = false;       // seven process-shared mutexes as the trace locks
  std::vector<RefPreset> refPresets;
  // Not empty: the trace buffer of this name in shared memory, created by the first process
  // that attaches with the name and joined by the others (with its own sizes, locks in mutex
  // mode, a ring that does not grow). Every process with a slot runs a trace thread.
  std::string bufferName;
  // The operating-system calls that map the buffer and the blocks the ring grows by, and remove
  // a shared buffer whose set-up failed; null: the real ones (halvek's CQelWinAPIWrapper).
  std::shared_ptr<IQelWinAPIWrapper> system;
};

// The environment variable that names a shared trace buffer for AttachFromEnvironment.
constexpr const char* kTraceVariable = "TOLVANE_TRACE";

// Attaches to the shared buffer that TOLVANE_TRACE names. False when the variable is not set or
// empty, or the attach fails (LastError says why); true when attached to that buffer already.
bool AttachFromEnvironment();

// How the process is attached to a shared buffer.
struct SharedStatus {
  bool shared = false;   // attached to a named buffer
  bool created = false;  // this process made it
  unsigned slot = 0;     // its process slot 1..64; 0 when 64 processes held one already
  std::string name;
};
const SharedStatus& Shared();

// Why the last attach failed.
const std::string& LastError();

// Attaches this process with a buffer of these options. False when the process is attached
// already (it keeps its first buffer) or when the options cannot make a buffer.
bool Attach(const Options& options = Options());

// Attaches with the default options unless the process is attached already; true when it is.
bool EnsureAttached();

bool IsAttached();

// The options the process attached with.
const Options& AttachedOptions();

// A point in the trace: what is written after it is read by ReadSince.
struct Mark {
  std::uint32_t epoch = 0;
};
Mark MarkNow();

// What the entry allocator refused or overwrote, so that nothing is lost silently.
struct AllocatorCounts {
  std::uint64_t overwritten = 0;  // entries of reused segments
  std::uint64_t refused = 0;      // requests that got no entry (too large, or no segment free)
};
AllocatorCounts Counts();

}  // namespace korvil_attach
