// The attached buffer saved as a trace file: a copy of its tables and segments as a reader of a
// live buffer takes it, behind a file header.
#include <vector>

#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_reader.h"
#include "korvil_options.h"
#include "korvil_ring.h"

namespace korvil_attach {

bool SaveAttached(const std::string& path, std::string& error) {
  const detail::Ring& ring = detail::AttachedRing();
  if (!IsAttached() || ring.blocks[0] == nullptr) {
    error = "the process is not attached";
    return false;
  }
  const layout::Geometry geometry = detail::GeometryOf(AttachedOptions());
  layout::Offsets offsets;
  if (!layout::Compute(geometry, offsets) || geometry.segments != ring.blockSegments) {
    error = "the attached buffer's layout is not known";
    return false;
  }
  if (ring.Count() > ring.blockSegments) {
    error = "the ring has grown past its first block";
    return false;
  }
  // The segments of the first block follow the tables in the one mapping of the buffer.
  const std::uint8_t* base = ring.blocks[0] - offsets.segments;
  std::vector<std::uint8_t> snapshot;
  Snapshot(base, offsets, geometry, snapshot);
  return SaveFile(path, snapshot, 1000000000u, error);
}

}  // namespace korvil_attach
