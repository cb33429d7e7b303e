#include "trace_source.h"

#include "common/file_system.h"
#include "korvil_attach/korvil_layout.h"

namespace tolvane_cli {

TraceSource::~TraceSource() { korvil_attach::Unmap(mapping_); }

bool TraceSource::Open(const std::string& nameOrFile, std::string& error) {
  if (KindOf(nameOrFile) == PathKind::kRegular) {
    // Mapped, its headers checked against its size first: never read whole into memory.
    if (!file_.Open(nameOrFile, error)) return false;
    nowNs_ = file_.savedMonoNs();
    image_.GiveBackWalkedPages();
    return image_.Open(file_.image(), file_.imageBytes(), error);
  }
  return OpenBuffer(nameOrFile, error);
}

bool TraceSource::OpenBuffer(const std::string& name, std::string& error) {
  if (!korvil_attach::OpenExisting(name, mapping_, error)) return false;
  return Refresh(error);
}

bool TraceSource::Refresh(std::string& error) {
  if (!live()) return true;
  // What killed processes left is given back first, so that their slots count as gone.
  korvil_attach::ReclaimAsReader(mapping_);
  nowNs_ = korvil_attach::layout::MonotonicNs();
  // Read in place: the tables copied, each segment copied when a walk reaches it and left out
  // if it was claimed again since (korvil_image.h).
  return image_.OpenLive(mapping_.base, mapping_.offsets, mapping_.geometry, error);
}

}  // namespace tolvane_cli
