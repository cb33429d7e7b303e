// Lines of `trace show`, written straight into an output block: the clock text made once per
// second and patched with the microseconds, numbers written in place, names and texts escaped
// as they are appended.
#pragma once

#include <cstdint>
#include <string>

#include "korvil_attach/korvil_image.h"

namespace tolvane_cli {

class TraceLineWriter {
 public:
  explicit TraceLineWriter(const korvil_attach::TraceImage& image) : image_(image) {}
  // Appends the entry's line and a newline to `out`.
  void Append(std::string& out, const korvil_attach::ImageEntry& entry);

 private:
  const korvil_attach::TraceImage& image_;
  std::uint64_t second_ = ~std::uint64_t{0};  // the wall-clock second `clock_` shows
  char clock_[16] = {};                       // "HH:MM:SS." in local time
  std::size_t clockBytes_ = 0;
};

}  // namespace tolvane_cli
