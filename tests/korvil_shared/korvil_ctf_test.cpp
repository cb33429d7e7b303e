// The CTF export as the Linux trace tools read it: babeltrace2 itself reads what
// `tolvane trace export --format ctf` wrote, and what it prints is held against `trace show`.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/line_text.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_shared.h"
#include "test_support/child_process.h"
#include "test_support/ipc_names.h"
#include "test_support/scratch.h"
#include "test_support/shared_buffer_name.h"
#include "trace/trace_text_escape.h"

namespace {

using tolvane::test::Child;
using tolvane::test::ChildStreams;
using tolvane::test::SharedBufferName;
using tolvane::test::TempDir;

// Runs a probe mode to its end.
void RunProbe(const std::vector<std::string>& arguments) {
  Child probe(PROBE, arguments);
  probe.CloseStdin();
  EXPECT_EQ(probe.Wait(), 0) << arguments[0];
}

// Times of day in UTC, in show's lines and babeltrace2's alike.
const std::map<std::string, std::string> kUtc = {{"TZ", "UTC"}};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> RunLines(const std::string& program,
                                  const std::vector<std::string>& arguments, int* status = nullptr,
                                  ChildStreams streams = ChildStreams::kPiped) {
  Child child(program, arguments, kUtc, streams);
  const std::string out = child.ReadAll();
  const int ended = child.Wait();
  if (status != nullptr) *status = ended;
  return Lines(out);
}

// One event as babeltrace2's text output prints it:
//   [08:46:11.208325399] korvil:value: { level = ( "INF" : container = 6 ), label = "tolvane",
//   ..., text = "spin 1", value_count = 1, values = [ [0] = 1 ] }
struct Event {
  std::string time;  // HH:MM:SS.nnnnnnnnn
  std::string name;
  std::map<std::string, std::string> fields;  // strings unescaped, an enumeration by its label
  std::vector<std::uint64_t> values;
};

// A quoted string at `at` with babeltrace2's escapes undone; `at` moves past it.
std::string Quoted(const std::string& line, std::size_t& at) {
  std::string out;
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    if (line[at] != '\\' || at + 1 >= line.size()) {
      out += line[at];
      continue;
    }
    const char c = line[++at];
    const std::string simple = "abefnrtv";
    const std::string meant = "\a\b\x1b\f\n\r\t\v";
    if (simple.find(c) != std::string::npos) {
      out += meant[simple.find(c)];
    } else if (c == 'x' && at + 2 < line.size()) {
      out += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      out += c;
    }
  }
  ++at;
  return out;
}

bool ParseEvent(const std::string& line, Event& e) {
  if (line.size() < 24 || line[0] != '[' || line[19] != ']') return false;
  e.time = line.substr(1, 18);
  std::size_t at = 21;
  const std::size_t colon = line.find(": { ", at);
  if (colon == std::string::npos) return false;
  e.name = line.substr(at, colon - at);
  at = colon + 4;
  while (at < line.size() && line[at] != '}') {
    const std::size_t equals = line.find(" = ", at);
    if (equals == std::string::npos) return false;
    const std::string field = line.substr(at, equals - at);
    at = equals + 3;
    std::string value;
    if (line[at] == '"') {
      value = Quoted(line, at);
    } else if (line[at] == '(') {  // ( "INF" : container = 6 )
      at = line.find('"', at);
      if (at == std::string::npos) return false;
      value = Quoted(line, at);
      at = line.find(')', at) + 1;
    } else if (line[at] == '[') {  // [ [0] = 1, [1] = 2 ]
      const std::size_t end = line.find(" ]", at);
      if (end == std::string::npos) return false;
      for (std::size_t v = line.find("] = ", at); v < end; v = line.find("] = ", v + 1))
        e.values.push_back(std::stoull(line.substr(v + 4)));
      at = end + 2;
    } else {
      const std::size_t end = line.find_first_of(", ", at);
      value = line.substr(at, end - at);
      at = end;
    }
    e.fields[field] = value;
    if (line.compare(at, 2, ", ") == 0) at += 2;
    if (line.compare(at, 1, " ") == 0) ++at;
  }
  return true;
}

struct Read {
  std::vector<Event> events;
  std::vector<std::string> warnings;
};

// babeltrace2's reading of a CTF folder; every other line is a failure.
Read Babeltrace(const std::string& dir) {
  int status = -1;
  Read read;
  for (const std::string& line :
       RunLines(BABELTRACE2, {"--no-delta", dir}, &status, ChildStreams::kPipedWithStderr)) {
    Event e;
    if (line.rfind("WARNING: ", 0) == 0)
      read.warnings.push_back(line);
    else if (ParseEvent(line, e))
      read.events.push_back(e);
    else
      ADD_FAILURE() << "babeltrace2 printed: " << line;
  }
  EXPECT_EQ(status, 0) << "babeltrace2 " << dir;
  return read;
}

// An event as show prints its entry: time to the microsecond, process[instance], writer, level,
// label, file:line, text.
std::string AsShowLine(const Event& e) {
  const auto& f = e.fields;
  std::string line = e.time.substr(0, 15) + " " + f.at("process");
  if (f.at("instance") != "0") line += "[" + f.at("instance") + "]";
  line += " t" + f.at("slot") + " " + f.at("level");
  if (!f.at("label").empty()) line += " " + f.at("label");
  if (!f.at("file").empty()) line += " " + f.at("file") + ":" + f.at("line");
  return tolvane_cli::LineText(line + " " + f.at("text"));
}

// The lines of each writer (the part of a show line before the level), in order, as valid
// UTF-8: show passes a text's bytes on, the export replaces what is no UTF-8.
std::map<std::string, std::vector<std::string>> ByWriter(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<std::string>> writers;
  for (const std::string& shown : lines) {
    const std::string line = tolvane_cli::ValidUtf8(shown);
    std::istringstream words(line);
    std::string time, process, writer;
    words >> time >> process >> writer;
    writers[process + " " + writer].push_back(line);
  }
  return writers;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CtfExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_EQ(access(BABELTRACE2, X_OK), 0)
        << "babeltrace2 is not installed: scripts/bootstrap.sh installs it";
  }
  // Exports into a new folder and answers it.
  std::string Export(const std::string& source, const std::vector<std::string>& options = {}) {
    const std::string dir = folder_ / ("ctf" + std::to_string(++exports_));
    std::vector<std::string> arguments = {"trace", "export", source, "--format", "ctf"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(dir);
    int status = -1;
    RunLines(TOLVANE_CLI, arguments, &status);
    EXPECT_EQ(status, 0) << "export of " << source;
    return dir;
  }
  std::vector<std::string> Show(const std::string& source,
                                const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"trace", "show", source};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return RunLines(TOLVANE_CLI, arguments);
  }
  TempDir folder_{"korvil-ctf"};
  int exports_ = 0;
};

TEST_F(CtfExport, BabeltraceReadsEveryEntryOfEveryWriterAsShowShowsIt) {
  SharedBufferName buffer("ctf");
  RunProbe({"threads", buffer.name(), "60"});
  RunProbe({"write", buffer.name(), "50"});
  RunProbe({"texts", buffer.name()});
  const std::string dir = Export(buffer.name());
  const Read read = Babeltrace(dir);
  EXPECT_TRUE(read.warnings.empty()) << read.warnings.front();
  const std::vector<std::string> shown = Show(buffer.name());
  ASSERT_GE(shown.size(), 3u * 60 + 50 + 5);
  ASSERT_EQ(read.events.size(), shown.size());

  // Each writer's entries, one stream each: the same lines in the same order, times in order.
  std::vector<std::string> lines;
  std::map<std::string, std::string> lastTime;
  for (const Event& e : read.events) {
    lines.push_back(AsShowLine(e));
    std::string& last = lastTime[e.fields.at("pid") + " " + e.fields.at("slot")];
    EXPECT_GE(e.time, last) << lines.back();
    last = e.time;
  }
  EXPECT_EQ(ByWriter(lines), ByWriter(shown));
  EXPECT_EQ(lastTime.size(), 3u + 1 + 1 + 1) << "three threads and a main thread, two processes";

  // A value point's raw arguments, a text point's text as it was (invalid UTF-8 as U+FFFD).
  unsigned threadPoints = 0;
  for (const Event& e : read.events) {
    unsigned thread = 0, point = 0;
    if (std::sscanf(e.fields.at("text").c_str(), "thread %u point %u", &thread, &point) == 2) {
      EXPECT_EQ(e.name, "korvil:value");
      EXPECT_EQ(e.values, (std::vector<std::uint64_t>{thread, point}));
      EXPECT_EQ(e.fields.at("level"), point % 3 == 2 ? "WRN" : "INF");
      ++threadPoints;
    }
  }
  EXPECT_EQ(threadPoints, 3u * 60);
  std::vector<std::string> texts;
  for (const Event& e : read.events)
    if (e.name == "korvil:text") texts.push_back(e.fields.at("text"));
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "quote \" and backslash \\", "line\nbreak, and comma", "tab\tbell\a escape\x1b",
                "bad utf-8 \xEF\xBF\xBD\xEF\xBF\xBD and a cut \xEF\xBF\xBD\xEF\xBF\xBD",
                "\xc3\xa9t\xc3\xa9 ok"}));

  // The filters of show, and a window from the middle of the trace on.
  for (const std::vector<std::string>& filter :
       {std::vector<std::string>{"--level", "WRN"}, {"--label", "korvil_lib"}}) {
    const std::vector<std::string> filtered = Show(buffer.name(), filter);
    std::vector<std::string> exported;
    for (const Event& e : Babeltrace(Export(buffer.name(), filter)).events)
      exported.push_back(AsShowLine(e));
    EXPECT_FALSE(filtered.empty()) << filter[1];
    EXPECT_EQ(ByWriter(exported), ByWriter(filtered)) << filter[1];
  }
  std::vector<std::string> times;
  for (const Event& e : read.events) times.push_back(e.time);
  std::sort(times.begin(), times.end());
  const auto seconds = [](const std::string& t) {
    return std::stoi(t.substr(0, 2)) * 3600.0 + std::stoi(t.substr(3, 2)) * 60.0 +
           std::stod(t.substr(6));
  };
  // Entries written together share their writer's time mark: the window starts at the first
  // time that changes from the middle on.
  std::size_t middle = times.size() / 2;
  while (middle < times.size() && times[middle - 1] == times[middle]) ++middle;
  ASSERT_LT(middle, times.size()) << "every event from the middle on at one time";
  const double since =
      (seconds(times[middle - 1]) + seconds(times[middle])) / 2 - seconds(times[0]);
  char sinceText[32];
  std::snprintf(sinceText, sizeof sinceText, "%.9f", since);
  const Read window = Babeltrace(Export(buffer.name(), {"--since", sinceText}));
  EXPECT_EQ(window.events.size(), times.size() - middle);
  for (const Event& e : window.events) EXPECT_GE(e.time, times[middle]);
}

TEST_F(CtfExport, WhatTheRingLostIsCountedAsDiscardedAndShownAsAnEvent) {
  SharedBufferName buffer("ctflost");
  RunProbe({"spin", buffer.name(), "30000"});
  std::uint64_t lost = 0;
  {
    korvil_attach::Mapping mapping;
    std::string error;
    ASSERT_TRUE(korvil_attach::OpenExisting(buffer.name(), mapping, error)) << error;
    std::vector<std::uint8_t> bytes;
    korvil_attach::Snapshot(mapping.base, mapping.offsets, mapping.geometry, bytes);
    korvil_attach::TraceImage image;
    ASSERT_TRUE(image.Open(bytes.data(), bytes.size(), error)) << error;
    lost = image.Overwritten() + image.Refused();
    korvil_attach::Unmap(mapping);
  }
  ASSERT_GT(lost, 0u);
  const Read read = Babeltrace(Export(buffer.name()));
  ASSERT_EQ(read.warnings.size(), 1u);
  EXPECT_NE(read.warnings[0].find("Tracer discarded " + std::to_string(lost) + " events"),
            std::string::npos)
      << read.warnings[0];
  ASSERT_FALSE(read.events.empty());
  const Event& first = read.events.front();
  EXPECT_EQ(first.name, "korvil:lost");
  EXPECT_EQ(first.fields.at("count"), std::to_string(lost));
  EXPECT_EQ(first.fields.at("text"),
            "### Trace overflow: " + std::to_string(lost) + " item(s) lost");
  std::size_t entries = 0;
  for (const std::string& line : Show(buffer.name()))
    if (line.rfind("### Trace overflow", 0) != 0) ++entries;
  EXPECT_EQ(read.events.size(), entries + 1);
}

// A file that anyone can make holds as many writers as it likes: a stream each, whose packets
// take no more memory than they hold, so the export of 20000 writers takes megabytes, not a
// packet's full room for each. (More streams than babeltrace2 opens files at once.)
TEST_F(CtfExport, ManyWritersTakeMemoryForWhatTheirPacketsHold) {
  const std::string path = folder_ / "many.trace";
  Child probe(FILE_PROBE, {"--writers", "10", "2000", path});
  ASSERT_EQ(probe.Wait(), 0);
  const std::string dir = Export(path);
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  // ru_maxrss: KiB of the largest child waited for (the probe and the export).
  EXPECT_LT(children.ru_maxrss, 256 << 10) << "KiB at the most";
  std::size_t files = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) files += e->d_name[0] != '.';
    closedir(d);
  }
  EXPECT_EQ(files, 10u * 2000 + 1) << "a stream per writer and the metadata";
}

// Each stream's packets are appended to the file the export made for it. Someone who may
// write into the folder (one made by another user, say) and swaps that file for a link while
// the export runs gets no byte written through the link: the export stops with the reason.
TEST_F(CtfExport, AStreamFileSwappedForALinkIsNotFollowed) {
  SharedBufferName buffer("ctflink");
  {
    Child probe(PROBE, {"write", buffer.name(), "400000"});
    probe.CloseStdin();
    ASSERT_EQ(probe.Wait(), 0);
  }
  const std::string trace = folder_ / "link.trace";
  int status = -1;
  RunLines(TOLVANE_CLI, {"trace", "save", buffer.name(), trace}, &status);
  ASSERT_EQ(status, 0);
  const std::string dir = folder_ / "shared";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  const std::string target = folder_ / "target";
  WriteText(target, "kept\n");

  Child exporter(TOLVANE_CLI, {"trace", "export", trace, "--format", "ctf", dir}, {},
                 ChildStreams::kPipedWithStderr);
  // The stream's file as soon as it is there; the export is stopped while it writes on.
  std::string stream;
  for (int spins = 0; stream.empty() && spins < 10000000; ++spins) {
    if (DIR* d = opendir(dir.c_str())) {
      while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') stream = dir + "/" + e->d_name;
      closedir(d);
    }
  }
  ASSERT_FALSE(stream.empty());
  ASSERT_EQ(kill(exporter.pid(), SIGSTOP), 0);
  int stopped = 0;
  const bool halted =
      waitpid(exporter.pid(), &stopped, WUNTRACED) == exporter.pid() && WIFSTOPPED(stopped);
  const bool swapped =
      halted && unlink(stream.c_str()) == 0 && symlink(target.c_str(), stream.c_str()) == 0;
  kill(exporter.pid(), SIGCONT);
  ASSERT_TRUE(halted) << "the export ended before it was stopped";
  ASSERT_TRUE(swapped);
  const std::string said = exporter.ReadAll();
  EXPECT_EQ(exporter.Wait(), 1 << 8) << said;
  EXPECT_NE(said.find("cannot write " + stream), std::string::npos) << said;
  EXPECT_TRUE(ReadText(target) == "kept\n")
      << ReadText(target).size() << " bytes in the file linked to";
}

TEST_F(CtfExport, RefusesAFolderInUseAndStandardOutput) {
  SharedBufferName buffer("ctfrefused");
  RunProbe({"write", buffer.name(), "3"});
  const std::string used = folder_ / "used";
  Export(buffer.name(), {});  // into a new folder: fine
  ASSERT_EQ(std::system(("mkdir '" + used + "' && touch '" + used + "/metadata'").c_str()), 0);
  struct Case {
    std::string out;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {used, 1, "is not empty"},
      {"-", 2, "usage:"},
      {folder_ / "no/such/folder", 1, "cannot create"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::vector<std::string> out =
        RunLines(TOLVANE_CLI, {"trace", "export", buffer.name(), "--format", "ctf", c.out}, &status,
                 ChildStreams::kPipedWithStderr);
    EXPECT_EQ(status, c.status << 8) << c.out;
    ASSERT_FALSE(out.empty()) << c.out;
    EXPECT_NE(out[0].find(c.says), std::string::npos) << c.out << ": " << out[0];
  }
}

}  // namespace
