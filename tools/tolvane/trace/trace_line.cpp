/*
 * Turns one decoded trace entry into one line of text, appended piece by piece to a string the
 * caller owns. The writer keeps the formatted clock between calls, so one writer used for a run of
 * entries converts local time only when the second changes. It holds the image by reference, so
 * the image must outlive it. TraceLine makes a new writer for each call and so gains nothing from
 * that cache.
 */
#include "trace_line.h"

#include <time.h>

#include <charconv>
#include <cstdio>

#include "common/line_text.h"
#include "trace_commands.h"

namespace tolvane_cli {
namespace {

void AppendNumber(std::string& out, unsigned long long value) {
  // The largest 64-bit value has 20 digits, so the conversion fits and its error code needs no
  // check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

void TraceLineWriter::Append(std::string& out, const korvil_attach::ImageEntry& e) {
  const std::uint64_t wall = image_.WallOf(e.timeNs);
  const std::uint64_t second = wall / 1000000000u;
  // The initial all-ones second_ is beyond any nanosecond count divided by a billion, so the first
  // entry always formats the clock. Testing for inequality also covers entries that go back in
  // time.
  if (second != second_) {
    const time_t seconds = static_cast<time_t>(second);
    tm parts{};
    localtime_r(&seconds, &parts);
    const int n = std::snprintf(clock_, sizeof clock_, "%02d:%02d:%02d.", parts.tm_hour,
                                parts.tm_min, parts.tm_sec);
    clockBytes_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    second_ = second;
  }
  out.append(clock_, clockBytes_);
  unsigned micro = static_cast<unsigned>(wall % 1000000000u / 1000u);
  char digits[6];
  // Filled from the right to keep leading zeros: 45678901 ns into the second gives 45678, written
  // as "045678". The rest is cut off, not rounded.
  for (int i = 5; i >= 0; --i, micro /= 10) digits[i] = static_cast<char>('0' + micro % 10);
  out.append(digits, sizeof digits);
  out += ' ';
  // Names and texts come from whatever wrote into the buffer: escaped, one entry stays one line.
  AppendLineText(out, e.process);
  if (e.instance != 0) {
    out += '[';
    AppendNumber(out, e.instance);
    out += ']';
  }
  out += " t";
  AppendNumber(out, e.thread);
  out += ' ';
  // The entry's own line as the in-process reader gives it (korvil_attach::FormatLine).
  AppendLineText(out, e.levelName);
  if (!e.label.empty()) {
    out += ' ';
    AppendLineText(out, e.label);
  }
  if (!e.file.empty()) {
    out += ' ';
    AppendLineText(out, e.file);
    out += ':';
    AppendNumber(out, e.line);
  }
  out += ' ';
  AppendLineText(out, e.text);
  out += '\n';
}

std::string TraceLine(const korvil_attach::TraceImage& image, const korvil_attach::ImageEntry& e) {
  std::string line;
  TraceLineWriter(image).Append(line, e);
  line.pop_back();
  return line;
}

}  // namespace tolvane_cli
