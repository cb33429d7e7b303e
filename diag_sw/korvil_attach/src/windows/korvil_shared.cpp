// Named trace buffers on Windows: not built yet, so every name is refused with that reason and a
// process attaches with a buffer of its own.
#include "korvil_attach/korvil_shared.h"

namespace korvil_attach {
namespace {

constexpr const char* kNotBuilt = "shared trace buffers are not available on Windows yet";

}  // namespace

std::string SharedObjectName(const std::string&) { return std::string(); }

bool CreateOrJoin(const std::string&, const layout::Geometry&, Mapping&, std::string& error) {
  error = kNotBuilt;
  return false;
}

void MarkReady(Mapping&) {}

bool OpenExisting(const std::string&, Mapping&, std::string& error) {
  error = kNotBuilt;
  return false;
}

void ReclaimAsReader(Mapping&) {}

void Unmap(Mapping& mapping) { mapping = Mapping(); }

bool RemoveShared(const std::string&, std::string& error) {
  error = kNotBuilt;
  return false;
}

}  // namespace korvil_attach
