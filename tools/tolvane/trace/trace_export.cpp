// `tolvane trace export NAME|FILE --format chrome|csv|ctf OUT [--since S] [--until S] [filters]`:
// the entries as Chrome trace-event JSON (one instant event per entry, process and thread names
// as metadata), as CSV, or as a CTF folder (ctf_export.h), written as they are decoded. Times of
// --since and --until are seconds after the first entry.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

#include "common/command_line.h"
#include "common/file_system.h"
#include "common/line_text.h"
#include "ctf_export.h"
#include "trace_commands.h"
#include "trace_source.h"
#include "trace_text_escape.h"

namespace tolvane_cli {
namespace {

// Output in blocks, so that a trace of any length takes the same memory.
class Out {
 public:
  // Twice a block, because text is flushed after a whole entry is appended and so may run past the
  // block size.
  explicit Out(FILE* file) : file_(file) { text_.reserve(kBlock * 2); }
  // Callers append through this reference. It stays good across flushes, since Flush clears the
  // string and does not replace it.
  std::string& text() { return text_; }
  // Does nothing below 64 KiB unless `always` is set. After a failed write the text is still
  // cleared, so memory stays bounded while the export runs on; the failure is reported at the end.
  void Flush(bool always = false) {
    if (text_.size() < kBlock && !always) return;
    // A short write that sets no errno then records 0, and the message leaves out the reason
    // instead of giving a stale one.
    errno = 0;
    if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size() && !failed_) {
      failed_ = true;
      error_ = errno;
    }
    text_.clear();
  }
  bool failed() const { return failed_; }
  int error() const { return error_; }  // errno of the first failed write

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  FILE* file_;
  std::string text_;
  bool failed_ = false;
  int error_ = 0;
};

// The whole text must be a number: "2.5" passes, "2.5s" stops at the s and is refused. NaN fails
// the last comparison. Refusing negatives keeps -1 free to mean that no end was given.
bool ParseSeconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == 0 && seconds >= 0;
}

// Integer arithmetic keeps every nanosecond, with the remainder padded to three digits: 1234567
// gives 1234.567 and 5 gives 0.005.
void Microseconds(std::string& out, std::uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(ns / 1000),
                static_cast<unsigned>(ns % 1000));
  out += text;
}

}  // namespace

int ExportTrace(const Invocation& invocation) {
  const std::string format = invocation.Value("format");
  if (format != "chrome" && format != "csv" && format != "ctf")
    return invocation.UsageError("--format " + format + ": neither chrome, csv nor ctf");
  double since = 0;
  double until = -1;
  for (const char* bound : {"since", "until"}) {
    if (!invocation.Has(bound)) continue;
    const std::string value = invocation.Value(bound);
    // The first letter picks the variable to fill: 's' for since, otherwise until.
    if (!ParseSeconds(value, bound[0] == 's' ? since : until))
      return invocation.UsageError("--" + std::string(bound) + " " + value +
                                   ": not a number of seconds");
  }
  TraceFilter filter;
  // Take has already printed the usage error.
  if (!filter.Take(invocation)) return 2;
  const std::string& name = invocation.arguments[0];
  const std::string& outPath = invocation.arguments[1];
  if (format == "ctf" && outPath == "-")
    return invocation.UsageError("--format ctf writes a folder: OUT can't be -");

  TraceSource source;
  std::string error;
  if (!OpenTraceSource(source, name, error)) {
    std::cerr << "tolvane: trace " << LineText(name) << ": " << LineText(error) << "\n";
    return 1;
  }
  // Leaves before OUT is opened as a file: for this format it is a folder, which ExportCtf
  // prepares itself.
  if (format == "ctf") return ExportCtf(source, name, {filter, since, until}, outPath);
  // A trace file is read in place while the export writes: emptied first, it would be lost.
  if (!source.live() && outPath != "-" && SameFile(name, outPath)) {
    std::cerr << "tolvane: trace export: " << LineText(outPath)
              << " is the trace file it reads: it is left as it is\n";
    return 1;
  }
  // Opening with "wb" empties an existing file, so the check against the source has to come before
  // it.
  FILE* file = outPath == "-" ? stdout : OpenFile(outPath, "wb");
  if (file == nullptr) {
    std::cerr << "tolvane: trace export: cannot create " << LineText(outPath) << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  const korvil_attach::TraceImage& image = source.image();
  Out out(file);
  std::string& o = out.text();
  const bool chrome = format == "chrome";
  const std::uint64_t lost = image.Overwritten() + image.Refused();
  std::set<std::uint64_t> named;  // pid << 32 | writer, and pid << 32 | 0xFFFFFFFF for a process
  bool first = true;
  bool anyEvent = false;
  std::uint64_t startNs = 0;
  // The comma goes before each event except the first. Filters decide which entry is last, so a
  // comma written after an event could be left dangling, which JSON doesn't allow.
  const auto separator = [&]() {
    if (anyEvent) o += ",\n";
    anyEvent = true;
  };
  if (chrome) {
    o += "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n";
  } else {
    o += "time_us,process,instance,pid,slot,level,label,file,line,text\r\n";
  }
  // What the ring lost, first, at the time of the first entry: also when no entry is left.
  const auto writeLost = [&]() {
    // The loss belongs to no single process, so the event has global scope ("s":"g") and pid 0.
    if (lost != 0 && chrome) {
      separator();
      o += "{\"ph\":\"i\",\"s\":\"g\",\"ts\":0,\"pid\":0,\"tid\":0,\"name\":";
      AppendJsonString(o, image.OverflowText(lost));
      o += ",\"cat\":\"lost\",\"args\":{\"lost\":" + std::to_string(lost) + "}}";
    } else if (lost != 0) {
      o += "0.000,,,,,,,,,";
      AppendCsvField(o, image.OverflowText(lost));
      o += "\r\n";
    }
  };
  image.ForEach(source.nowNs(), [&](const korvil_attach::ImageEntry& e) {
    // Taken before the window and the filters: times count from the first entry of the trace, even
    // when that entry itself is not exported.
    if (first) {
      startNs = e.timeNs;
      first = false;
      writeLost();
    }
    // An entry timed before the first one counts as 0; the unsigned difference would wrap to a
    // huge time.
    const std::uint64_t at = e.timeNs > startNs ? e.timeNs - startNs : 0;
    // Both bounds are inclusive: with --since 2 an entry at exactly 2000000000 ns stays.
    if (static_cast<double>(at) < since * 1e9) return;
    if (until >= 0 && static_cast<double>(at) > until * 1e9) return;
    if (!filter.Passes(e)) return;
    if (!chrome) {
      Microseconds(o, at);
      o += ',';
      AppendCsvField(o, e.process);
      o += "," + std::to_string(e.instance) + "," + std::to_string(e.pid) + "," +
           std::to_string(e.thread) + "," + e.levelName + ",";
      AppendCsvField(o, e.label);
      o += ',';
      AppendCsvField(o, e.file);
      o += "," + std::to_string(e.line) + ",";
      AppendCsvField(o, e.text);
      o += "\r\n";
      out.Flush();
      return;
    }
    // The low half is the writer's number, and all ones there stand for the process itself: pid 1
    // gives 0x1FFFFFFFF, its writer 3 gives 0x100000003.
    const std::uint64_t process = std::uint64_t{e.pid} << 32 | 0xFFFFFFFFu;
    // The insertion succeeds once per key, so the name is written just before the first exported
    // event of that process. One whose entries are all filtered out gets no name.
    if (named.insert(process).second) {
      separator();
      o += "{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":" + std::to_string(e.pid) +
           ",\"args\":{\"name\":";
      AppendJsonString(o, e.process + (e.instance != 0 ? " #" + std::to_string(e.instance) : ""));
      o += "}}";
    }
    if (named.insert(std::uint64_t{e.pid} << 32 | e.thread).second) {
      separator();
      o += "{\"ph\":\"M\",\"name\":\"thread_name\",\"pid\":" + std::to_string(e.pid) +
           ",\"tid\":" + std::to_string(e.thread) + ",\"args\":{\"name\":\"slot " +
           std::to_string(e.thread) + "\"}}";
    }
    separator();
    o += "{\"ph\":\"i\",\"s\":\"t\",\"ts\":";
    Microseconds(o, at);
    o +=
        ",\"pid\":" + std::to_string(e.pid) + ",\"tid\":" + std::to_string(e.thread) + ",\"name\":";
    AppendJsonString(o, e.text);
    o += ",\"cat\":";
    AppendJsonString(o, e.label.empty() ? std::string("korvil") : e.label);
    o += ",\"args\":{\"level\":";
    AppendJsonString(o, e.levelName);
    o += ",\"file\":";
    AppendJsonString(o, e.file);
    o += ",\"line\":" + std::to_string(e.line);
    if (e.valuePoint) {
      o += ",\"values\":[";
      for (std::size_t i = 0; i < e.values.size(); ++i)
        o += (i == 0 ? "" : ",") + std::to_string(e.values[i]);
      o += ']';
    }
    o += "}}";
    out.Flush();
  });
  // Without an entry the callback never ran, so the losses are still to be written.
  if (first) writeLost();
  if (chrome) o += "\n]}\n";
  // Forced, since the remaining text is usually less than a block.
  out.Flush(true);
  errno = 0;
  // Buffered bytes may fail to reach the file only here, so this result counts as much as the
  // writes. Standard output is flushed but left open.
  const bool closed = file == stdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
  if (out.failed() || !closed) {
    // The first failed write explains more than the close after it, so its errno is preferred.
    const int writeError = out.error() != 0 ? out.error() : errno;
    std::cerr << "tolvane: trace export: cannot write " << LineText(outPath)
              << (writeError != 0 ? std::string(": ") + std::strerror(writeError) : std::string())
              << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tolvane_cli
