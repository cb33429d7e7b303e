// Fuzzes the trace-buffer and trace-file decoder. The input is laid over the parts of a small
// buffer that a hostile file controls (the system header's fields, the trace header, the label
// and message tables, the string area, the segments), and is also read on its own as a file.
// Every image lies in a heap block of exactly its size, so any read past it is an
// AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "korvil/korvil_buffer_format.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"

namespace {

using namespace korvil_attach;

void Decode(const std::uint8_t* data, std::size_t size) {
  TraceImage image;
  std::string error;
  if (!image.Open(data, size, error)) return;
  for (const ImageEntry& e : image.Entries(~std::uint64_t{0})) (void)e.text.size();
  (void)image.Labels();
  (void)image.Claims();
  (void)image.OverflowText(12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::vector<std::uint8_t> file(data, data + size);
    std::size_t at = 0;
    std::size_t imageSize = 0;
    std::uint64_t saved = 0;
    std::string error;
    if (FileImage(file, at, imageSize, saved, error)) {
      std::vector<std::uint8_t> exact(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
      Decode(exact.data(), exact.size());
    }
  }

  layout::Geometry g;
  g.labels = 8;
  g.messages = 16;
  g.strings = 256;
  g.segments = 2;
  g.segmentBytes = 256;
  layout::Offsets o;
  if (!layout::Compute(g, o)) return 0;
  std::vector<std::uint8_t> image(o.total);
  layout::WriteHeader(image.data(), g, o);
  auto* h = reinterpret_cast<layout::SystemHeader*>(image.data());
  h->sizeMask = 0x0FFC;
  auto* header = reinterpret_cast<KorvilHeader*>(image.data() + o.header);
  header->labelCount = KORVIL_LABEL_FIXED_COUNT;
  header->messageCount = KORVIL_MESSAGE_PREDEFINED_COUNT;

  // The regions the input is laid over, in order; the first input byte picks which of the
  // system header's geometry fields it may change too.
  struct Region {
    std::size_t at;
    std::size_t size;
  };
  const Region regions[] = {
      {o.header, sizeof(KorvilHeader)},
      {o.labels, g.labels * sizeof(KorvilLabel)},
      {o.messages, g.messages * sizeof(KorvilMessageEntry)},
      {o.strings, g.strings},
      {o.segments, static_cast<std::size_t>(g.segmentBytes * g.segments)},
      {o.process, offsetof(KorvilProcessBlock, rows) + 2 * sizeof(KorvilProcessRow)},
      {offsetof(KorvilSystemHeader, totalBytes),
       offsetof(KorvilSystemHeader, counterRate) + 8 - offsetof(KorvilSystemHeader, totalBytes)},
  };
  std::size_t used = 1;
  const std::size_t regionCount = size > 0 && (data[0] & 1) != 0 ? 7 : 6;
  for (std::size_t r = 0; r < regionCount && used < size; ++r) {
    const std::size_t n = std::min(regions[r].size, size - used);
    std::memcpy(image.data() + regions[r].at, data + used, n);
    used += n;
  }
  // Cut short, sometimes.
  std::size_t imageSize = image.size();
  if (size > 0 && (data[0] & 2) != 0) imageSize -= std::min<std::size_t>(imageSize, data[0] * 97u);
  std::vector<std::uint8_t> exact(image.begin(),
                                  image.begin() + static_cast<std::ptrdiff_t>(imageSize));
  Decode(exact.data(), exact.size());
  return 0;
}
