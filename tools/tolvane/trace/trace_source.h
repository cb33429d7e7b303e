// What the trace commands read: a live shared buffer by its name, or a saved trace file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvil_attach/korvil_file.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_shared.h"

namespace tolvane_cli {

class TraceSource {
 public:
  ~TraceSource();
  // A path that names a file is read as a trace file; anything else as a buffer name.
  bool Open(const std::string& nameOrFile, std::string& error);
  // Reads the live buffer `name`, whatever file of that name lies in the working directory.
  bool OpenBuffer(const std::string& name, std::string& error);
  // Reads a live buffer's tables and segment headers again (a file stays as it was) and checks
  // them.
  bool Refresh(std::string& error);

  bool live() const { return mapping_.base != nullptr; }
  const korvil_attach::TraceImage& image() const { return image_; }
  // The time that stands in for the end of segments still open.
  std::uint64_t nowNs() const { return nowNs_; }
  korvil_attach::Mapping& mapping() { return mapping_; }

 private:
  korvil_attach::Mapping mapping_;
  korvil_attach::TraceFile file_;
  korvil_attach::TraceImage image_;
  std::uint64_t nowNs_ = 0;
};

}  // namespace tolvane_cli
