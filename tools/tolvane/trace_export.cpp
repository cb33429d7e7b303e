// `tolvane trace export NAME|FILE --format chrome|csv|ctf OUT [--since S] [--until S] [filters]`:
// the entries as Chrome trace-event JSON (one instant event per entry, process and thread names
// as metadata), as CSV, or as a CTF folder (ctf_export.h), written as they are decoded. Times of
// --since and --until are seconds after the first entry.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

#include "ctf_export.h"
#include "trace_commands.h"
#include "trace_source.h"
#include "trace_text_escape.h"

namespace tolvane_cli {
namespace {

// Output in blocks, so that a trace of any length takes the same memory.
class Out {
 public:
  explicit Out(FILE* file) : file_(file) { text_.reserve(kBlock * 2); }
  std::string& text() { return text_; }
  // Writes once a block has filled, or whatever is left with `always`. Called between entries, so
  // a block may run past kBlock by the end of its last entry. The string is cleared, not replaced:
  // references from text() stay good.
  void Flush(bool always = false) {
    if (text_.size() < kBlock && !always) return;
    // A short write is remembered, not reported here; the caller asks failed() once at the end.
    if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) failed_ = true;
    text_.clear();
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  FILE* file_;
  std::string text_;
  bool failed_ = false;
};

bool ParseSeconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "1.5" passes, "1.5s" stops at the s. Empty text needs its own
  // check, as strtod then also stops at a terminating NUL. Negative values and NaN fail the
  // comparison.
  return !text.empty() && end != nullptr && *end == 0 && seconds >= 0;
}

void Microseconds(std::string& out, std::uint64_t ns) {
  char text[32];
  // The remainder is padded to three digits: 1234567 ns gives 1234.567, and 5 ns gives 0.005.
  std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(ns / 1000),
                static_cast<unsigned>(ns % 1000));
  out += text;
}

}  // namespace

// Takes its own options out of the arguments and leaves the rest to TraceFilter::Parse, then opens
// the source and writes one record per entry that passes. Answers 1 when the source or the output
// fails.
int ExportTrace(const Args& args) {
  std::string format;
  std::string outPath;
  double since = 0;
  // Negative means no upper limit; ParseSeconds accepts no negative value, so --until cannot
  // produce it.
  double until = -1;
  Args rest = {args[0]};
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option left without its value goes to `rest` as the last word, where its leading '-'
    // makes it a usage error.
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--format" && hasValue) {
      format = args[++i];
    } else if (args[i] == "--since" && hasValue) {
      if (!ParseSeconds(args[++i], since)) return Usage();
    } else if (args[i] == "--until" && hasValue) {
      if (!ParseSeconds(args[++i], until)) return Usage();
    } else {
      rest.push_back(args[i]);
    }
  }
  // The last argument that is no option's value is the output.
  if (rest.size() < 3 || rest.back().empty() || (rest.back()[0] == '-' && rest.back() != "-"))
    return Usage();
  outPath = rest.back();
  rest.pop_back();
  TraceFilter filter;
  std::string name;
  bool follow = false;
  // An export has no follow mode, and a CTF folder cannot go to standard output.
  if (!filter.Parse(rest, 1, name, follow) || follow ||
      (format != "chrome" && format != "csv" && format != "ctf") ||
      (format == "ctf" && outPath == "-"))
    return Usage();

  TraceSource source;
  std::string error;
  if (!source.Open(name, error)) {
    std::cerr << "tolvane: trace " << name << ": " << error << "\n";
    return 1;
  }
  if (format == "ctf") return ExportCtf(source, name, {filter, since, until}, outPath);
  // Created only after the source has opened, so a wrong NAME leaves an existing output file as it
  // was. Binary mode keeps the CSV's CRLF line ends as written.
  FILE* file = outPath == "-" ? stdout : std::fopen(outPath.c_str(), "wb");
  if (file == nullptr) {
    std::cerr << "tolvane: trace export: cannot create " << outPath << "\n";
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
  // JSON allows no comma after the last element, so each event puts one before itself unless it is
  // the first.
  const auto separator = [&]() {
    if (anyEvent) o += ",\n";
    anyEvent = true;
  };
  if (chrome) {
    o += "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n";
  } else {
    o += "time_us,process,instance,pid,slot,level,label,file,line,text\r\n";
  }
  image.ForEach(source.nowNs(), [&](const korvil_attach::ImageEntry& e) {
    if (first) {
      // Taken before the time limits and filters are applied: times count from the first entry of
      // the trace, even if that entry is not exported.
      startNs = e.timeNs;
      first = false;
      // The loss goes in at time 0, ahead of the limits and filters, so that narrowing the export
      // does not hide it.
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
    }
    // An entry earlier than the first one counts as time 0; the unsigned difference would wrap to
    // a huge time.
    const std::uint64_t at = e.timeNs > startNs ? e.timeNs - startNs : 0;
    // Both limits are inclusive: with --since 1.5, an entry at exactly 1500000000 ns stays.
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
    const std::uint64_t process = std::uint64_t{e.pid} << 32 | 0xFFFFFFFFu;
    // Names are written just before the first exported entry that needs them, so processes and
    // slots whose entries are all filtered out do not appear.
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
    // Only value points carry the array: values 3 and 7 give "values":[3,7].
    if (e.valuePoint) {
      o += ",\"values\":[";
      for (std::size_t i = 0; i < e.values.size(); ++i)
        o += (i == 0 ? "" : ",") + std::to_string(e.values[i]);
      o += ']';
    }
    o += "}}";
    out.Flush();
  });
  if (chrome) o += "\n]}\n";
  out.Flush(true);
  // Buffered bytes may fail to reach the disk only now, so this result counts as much as that of
  // the writes. Standard output is flushed but left open.
  const bool closed = file == stdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
  if (out.failed() || !closed) {
    std::cerr << "tolvane: trace export: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tolvane_cli
