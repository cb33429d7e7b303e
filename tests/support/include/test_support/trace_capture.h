// TraceCapture: what the trace points of the code under test wrote, as lines.
//
//   TraceCapture trace;                      // attaches the process once, then marks
//   ... code under test ...
//   EXPECT_THAT(trace.Lines(), ElementsAre("ERR tolvane vcshmcreator.cpp:123 text"));
//
// The first capture of a process attaches it with the default options, unless the process is
// attached already (a test that needs other capacities attaches first).
#pragma once

#include <string>
#include <vector>

#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"

namespace tolvane::test {

class TraceCapture {
 public:
  TraceCapture();

  // Everything written since the capture was made (or last restarted), in order.
  std::vector<korvil_attach::Record> Records() const;
  std::vector<std::string> Lines() const;
  // The texts alone, without level, label and source.
  std::vector<std::string> Texts() const;

  // Forgets what was written so far.
  void Restart();

 private:
  korvil_attach::Mark mark_;
};

}  // namespace tolvane::test
