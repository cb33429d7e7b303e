// Cases that only root can set up (a folder handed to another user). A table of cases carries,
// in a column of its own, why a case needs root (null when it does not); without root such a
// case is left out, and once the other cases have run the test is marked skipped with the
// reasons:
//
//   RootOnlyCases rootOnly;
//   for (const auto& c : cases) {
//     if (!rootOnly.Runs(c.what, c.needsRoot)) continue;
//     ...
//   }
//   TOLVANE_SKIP_IF_LEFT_OUT(rootOnly);
#pragma once

#include <unistd.h>

#include <string>

namespace tolvane::test {

// The user that a root-only case hands a folder to.
constexpr uid_t kNobody = 65534;

class RootOnlyCases {
 public:
  // Whether the case `what` runs here; a case that needs root and does not get it is noted.
  bool Runs(const char* what, const char* needsRoot) {
    if (needsRoot == nullptr || geteuid() == 0) return true;
    leftOut_ += std::string(leftOut_.empty() ? "" : "; ") + what + ": " + needsRoot;
    return false;
  }
  // The cases left out and why; empty when every case ran.
  const std::string& leftOut() const { return leftOut_; }

 private:
  std::string leftOut_;
};

}  // namespace tolvane::test

#define TOLVANE_SKIP_IF_LEFT_OUT(rootOnly)                                           \
  do {                                                                               \
    if (!(rootOnly).leftOut().empty())                                               \
      GTEST_SKIP() << "cases left out, as they need root: " << (rootOnly).leftOut(); \
  } while (0)
