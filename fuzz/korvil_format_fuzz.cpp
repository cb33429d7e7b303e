// Fuzzes the formatter through its slot reader: the input is a format text followed by up to
// 16 argument slots. Each format is written into exactly sized heap buffers (any write past
// the size is an AddressSanitizer report) and into guarded buffers of several sizes, and the
// results must agree with one another.
#include "korvil/korvil_format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_require.h"

namespace {

constexpr std::size_t kMaxSlots = 16;
constexpr std::size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0xA5;
constexpr std::size_t kFull = 4096;

using tolvane_fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Layout: [slot count byte][slots, 4 bytes each][format text].
  if (size < 1) return 0;
  std::size_t slotCount = data[0] % (kMaxSlots + 1);
  std::size_t offset = 1;
  std::uint32_t slots[kMaxSlots] = {};
  for (std::size_t i = 0; i < slotCount; ++i) {
    if (offset + 4 > size) {
      slotCount = i;
      break;
    }
    std::memcpy(&slots[i], data + offset, 4);
    offset += 4;
  }
  // Declare fewer slots than the format may need now and then: missing ones read as 0.
  const std::size_t formatLength = size - offset;
  std::unique_ptr<char[]> format(new char[formatLength + 1]);
  std::memcpy(format.get(), data + offset, formatLength);
  format[formatLength] = '\0';

  std::unique_ptr<char[]> full(new char[kFull]);
  const int fullLength = korvil_format_slots(full.get(), kFull, format.get(), slots, slotCount);
  Require(fullLength >= 0 && static_cast<std::size_t>(fullLength) < kFull);
  Require(full[static_cast<std::size_t>(fullLength)] == '\0');

  static const std::size_t kSizes[] = {1, 2, 3, 5, 8, 17, 31, 64, 100, 2044};
  for (std::size_t bufferSize : kSizes) {
    std::unique_ptr<char[]> exact(new char[bufferSize]);
    const int written =
        korvil_format_slots(exact.get(), bufferSize, format.get(), slots, slotCount);
    Require(written >= 0 && static_cast<std::size_t>(written) <= bufferSize - 1);
    Require(exact[static_cast<std::size_t>(written)] == '\0');
    if (static_cast<std::size_t>(fullLength) < bufferSize) {
      Require(written == fullLength);
      Require(std::memcmp(exact.get(), full.get(), static_cast<std::size_t>(fullLength)) == 0);
    }

    unsigned char guarded[2044 + kGuard];
    std::memset(guarded, kGuardByte, sizeof guarded);
    korvil_format_slots(reinterpret_cast<char*>(guarded), bufferSize, format.get(), slots,
                        slotCount);
    for (std::size_t g = bufferSize; g < bufferSize + kGuard; ++g)
      Require(guarded[g] == kGuardByte);
  }
  char untouched = 'x';
  Require(korvil_format_slots(&untouched, 0, format.get(), slots, slotCount) == 0);
  Require(untouched == 'x');
  return 0;
}
