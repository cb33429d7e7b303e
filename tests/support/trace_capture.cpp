/*
 * Reads the trace from a mark onwards. The mark is a capture's only state, and reading does not
 * move it, so Lines, Texts and Records can be called repeatedly and in any order; only Restart
 * moves it forward.
 */
#include "test_support/trace_capture.h"

#include <cstdio>
#include <cstdlib>

#include "korvil_attach/korvil_attach_export.h"

// A test attaches with the options it chooses, whatever TOLVANE_TRACE says.
KORVIL_ATTACH_BY_PROGRAM();

namespace tolvane::test {

TraceCapture::TraceCapture() {
  // A constructor has no result to report failure with, so the whole program stops here.
  if (!korvil_attach::EnsureAttached()) {
    std::fprintf(stderr, "TraceCapture: the trace buffer could not be attached\n");
    std::abort();
  }
  mark_ = korvil_attach::MarkNow();
}

std::vector<korvil_attach::Record> TraceCapture::Records() const {
  return korvil_attach::ReadSince(mark_);
}

std::vector<std::string> TraceCapture::Lines() const { return korvil_attach::LinesSince(mark_); }

std::vector<std::string> TraceCapture::Texts() const {
  std::vector<std::string> texts;
  for (const korvil_attach::Record& record : Records()) texts.push_back(record.text);
  return texts;
}

void TraceCapture::Restart() { mark_ = korvil_attach::MarkNow(); }

}  // namespace tolvane::test
