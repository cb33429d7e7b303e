// What the tests of the NCU configuration reader and the creators share: a configuration file
// written for the case, and the trace lines of the library without their line numbers.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "test_support/scratch.h"
#include "test_support/trace_capture.h"
#include "tolvane/vcncuconfigreader.h"

namespace tolvane::test {

// The worked example of the configuration's documentation.
constexpr const char* kWorkedExample =
    "[NCU]\n"
    "SharedMemoryCount=2\n"
    "SharedMemorySection1=ShmA\n"
    "SharedMemorySection2=ShmB\n"
    "SemaphoreCount=1\n"
    "SemaphoreSection1=SemA\n"
    "[ShmA]\n"
    "SharedMemoryName=AxisData\n"
    "SharedMemorySize=64\n"
    "SharedMemoryType=1\n"
    "[ShmB]\n"
    "SharedMemoryName=Scratch\n"
    "SharedMemorySize=16\n"
    "SharedMemoryType=0\n"
    "[SemA]\n"
    "SemaphoreName=AxisLock\n"
    "SemaphoreClientCount=4\n"
    "SemaphoreInitCount=4\n";

// A configuration file of the given text in a folder of its own, and a reader on it.
class ConfigFile {
 public:
  explicit ConfigFile(const std::string& text, const std::string& leaf = "NCUConfig.ini")
      : file_(Written(dir_ / leaf, text)) {}
  const std::string& path() const { return file_; }
  const CVCNcuConfigReader& reader() const { return reader_; }

 private:
  // The reader reads the file when it is made: the file is written first.
  static std::string Written(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  TempDir dir_;
  std::string file_;
  CVCNcuConfigReader reader_{file_};
};

// "LEVEL label file text" for each entry written since the capture was made.
inline std::vector<std::string> TraceLines(const TraceCapture& trace) {
  std::vector<std::string> lines;
  for (const auto& r : trace.Records())
    lines.push_back(r.levelName + " " + r.label + " " + r.file + " " + r.text);
  return lines;
}

}  // namespace tolvane::test
