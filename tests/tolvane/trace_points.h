// The points the library wrote since a capture began, as "LEVEL file text", without the line.
#pragma once

#include <string>
#include <vector>

#include "test_support/trace_capture.h"

namespace tolvane::test {

inline std::vector<std::string> Points(const TraceCapture& trace) {
  std::vector<std::string> points;
  for (const korvil_attach::Record& record : trace.Records()) {
    if (record.label == "tolvane")
      points.push_back(record.levelName + " " + record.file + " " + record.text);
  }
  return points;
}

}  // namespace tolvane::test
