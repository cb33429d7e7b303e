#include "trace_source.h"

#include "korvil_attach/korvil_layout.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace tolvane_cli {

TraceSource::~TraceSource() { korvil_attach::Unmap(mapping_); }

bool TraceSource::Open(const std::string& nameOrFile, std::string& error) {
  struct stat st {};
  if (stat(nameOrFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::ifstream in(nameOrFile, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      error = "cannot read " + nameOrFile;
      return false;
    }
    std::size_t size = 0;
    if (!korvil_attach::FileImage(bytes_, at_, size, nowNs_, error)) return false;
    return image_.Open(bytes_.data() + at_, size, error);
  }
  if (!korvil_attach::OpenExisting(nameOrFile, mapping_, error)) return false;
  return Refresh(error);
}

bool TraceSource::Refresh(std::string& error) {
  if (!live()) return true;
  // What killed processes left is given back first, so that their slots count as gone.
  korvil_attach::layout::ReclaimSlots(mapping_.base, mapping_.offsets,
                                      korvil_attach::layout::kStaleLifeSignNs);
  korvil_attach::layout::ReclaimSegments(mapping_.base, mapping_.offsets, mapping_.geometry);
  nowNs_ = korvil_attach::layout::MonotonicNs();
  korvil_attach::Snapshot(mapping_.base, mapping_.offsets, mapping_.geometry, bytes_);
  at_ = 0;
  return image_.Open(bytes_.data(), bytes_.size(), error);
}

}  // namespace tolvane_cli
