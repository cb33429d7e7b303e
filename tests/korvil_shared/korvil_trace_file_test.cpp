// Saved trace files. Large or damaged ones are judged by their headers alone. Across versions
// of this program: a file saved by an earlier version (checked in with the lines `trace show`
// printed for it then) still reads as it did, and a file of a newer format version is refused
// with both versions named.
//
// data/trace-v1.trace.gz was made by `korvil_shared_probe fixture NAME`, `tolvane trace save NAME
// trace-v1.trace` and gzip; data/trace-v1.show by `TZ=UTC tolvane trace show trace-v1.trace`.
// Never make them again for a new version: they are what that version must still read.
//
// data/trace-multi.trace.gz holds several processes and writer threads and texts that need
// escaping (`korvil_shared_probe texts`, `threads NAME 300`, `texts` again into one buffer of
// 1 MiB, saved); the other data/trace-multi.* files are what `show` (in UTC) and the exports
// wrote for it before the viewer merged segments in place of sorting its entries. The CTF
// folder is kept as its files one after another, its random trace UUID and its trace name
// masked.
#include "korvil_attach/korvil_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "korvil_attach/korvil_image.h"
#include "test_support/child_process.h"
#include "test_support/scratch.h"

namespace {

using korvil_attach::FileHeader;
using tolvane::test::Child;
using tolvane::test::ChildStreams;
using tolvane::test::TempDir;

constexpr std::uint64_t kTwoGiB = std::uint64_t{2} << 30;

// A sparse file of `bytes` that begins with `head`.
bool SparseFile(const std::string& path, std::uint64_t bytes, const void* head, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, static_cast<off_t>(bytes)) == 0 &&
                  (size == 0 || pwrite(fd, head, size, 0) == static_cast<ssize_t>(size));
  close(fd);
  return ok;
}

// The bytes this process and the children it has waited for read with read calls ("rchar" of
// /proc/self/io: the kernel adds a child's counts to its parent's when the parent reaps it);
// -1 when the system keeps no such count.
long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// A file header that describes a file of `bytes`.
korvil_attach::FileHeader HeaderFor(std::uint64_t bytes) {
  korvil_attach::FileHeader header{};
  std::memcpy(header.magic, korvil_attach::kFileMagic, sizeof header.magic);
  header.version = korvil_attach::kFileVersion;
  header.byteOrder = korvil_attach::layout::kByteOrder;
  header.headerBytes = sizeof header;
  header.imageBytes = bytes - sizeof header;
  return header;
}

TEST(KorvilTraceFile, LargeFilesAreJudgedByTheirHeadersAloneAndFailWithAReason) {
  const TempDir folder("korvil-file");
  ASSERT_FALSE(folder.path().empty());
  const korvil_attach::FileHeader header = HeaderFor(kTwoGiB);
  struct Case {
    const char* what;
    const void* head;
    std::size_t size;
    const char* reason;
  } cases[] = {
      {"zeros", nullptr, 0, "not a trace file"},
      {"a file header and then zeros", &header, sizeof header, "not a trace buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder / (std::string(c.what) + ".trace");
    ASSERT_TRUE(SparseFile(path, kTwoGiB, c.head, c.size));
    korvil_attach::TraceFile file;
    std::string error;
    const long long openBefore = BytesRead();
    EXPECT_FALSE(file.Open(path, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    if (openBefore >= 0) {
      EXPECT_LT(BytesRead() - openBefore, 1ll << 20) << "opened whole";
    }

    // The viewer, with less address space than the file is large; what it reads is counted,
    // which a busy machine does not change as it changes the time taken.
    const long long readBefore = BytesRead();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::string limit = "";  // a sanitizer's runtime reserves more than any such limit
#else
    const std::string limit = "ulimit -v 1048576; ";
#endif
    Child show("/bin/sh", {"-c", limit + "exec \"$0\" trace show \"$1\"", TOLVANE_CLI, path}, {},
               ChildStreams::kPipedWithStderr);
    const std::string output = show.ReadAll();
    const int status = show.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    // The shell, the loader and the program's start read some kilobytes; the file is 2 GiB.
    const long long readAfter = BytesRead();
    if (readBefore >= 0 && readAfter >= 0) {
      EXPECT_LT(readAfter - readBefore, 16ll << 20) << "read whole";
    }
  }
}

// A file whose header holds 16 million segments of 128 bytes, none claimed, and nothing else
// (2 GiB, sparse: a few KiB on disk). Its headers are read where they lie, a stretch at a time,
// not copied: the viewer takes little memory and little time for it, as for any other file.
TEST(KorvilTraceFile, MillionsOfEmptySegmentsAreReadInPlaceInLittleMemory) {
  namespace layout = korvil_attach::layout;
  const TempDir folder("korvil-file");
  ASSERT_FALSE(folder.path().empty());
  layout::Geometry g;
  g.labels = KORVIL_LABEL_FIXED_COUNT;
  g.messages = KORVIL_MESSAGE_PREDEFINED_COUNT;
  g.strings = KORVIL_STRING_CAPACITY_MIN;
  g.segmentBytes = 128;
  g.segments = static_cast<std::uint32_t>(kTwoGiB / g.segmentBytes) - 1024;
  layout::Offsets o;
  ASSERT_TRUE(layout::Compute(g, o));
  std::vector<std::uint8_t> head(sizeof(FileHeader) + o.segments);
  const FileHeader header = HeaderFor(sizeof(FileHeader) + o.total);
  std::memcpy(head.data(), &header, sizeof header);
  std::uint8_t* image = head.data() + sizeof header;
  layout::WriteHeader(image, g, o);
  auto* system = reinterpret_cast<layout::SystemHeader*>(image);
  system->sizeMask = 0xFFF0;
  system->ready = layout::kReady;
  auto* tables = reinterpret_cast<KorvilHeader*>(image + o.header);
  tables->labelCount = tables->refStart = KORVIL_LABEL_FIXED_COUNT;
  tables->messageCount = KORVIL_MESSAGE_PREDEFINED_COUNT;
  const std::string path = folder / "segments.trace";
  ASSERT_TRUE(SparseFile(path, sizeof header + o.total, head.data(), head.size()));

  // At most 30 s of processor time: the copy of every header took minutes and 2 GiB.
  Child show("/bin/sh", {"-c", "ulimit -t 30; exec \"$0\" trace show \"$1\"", TOLVANE_CLI, path},
             {}, ChildStreams::kPipedWithStderr);
  const std::string output = show.ReadAll();
  const int status = show.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_EQ(output, "");
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  EXPECT_LT(children.ru_maxrss, 256 << 10) << "KiB at the most";
}

TEST(KorvilTraceFile, RefusesWhatIsNoRegularFileOrTooShort) {
  const TempDir folder("korvil-file");
  ASSERT_FALSE(folder.path().empty());
  const korvil_attach::FileHeader header = HeaderFor(sizeof(korvil_attach::FileHeader) + 16);
  const std::string shortFile = folder / "short.trace";
  ASSERT_TRUE(SparseFile(shortFile, sizeof header + 16, &header, sizeof header));
  const std::string cut = folder / "cut.trace";
  ASSERT_TRUE(SparseFile(cut, 4096, &header, sizeof header));
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder.path(), "not a regular file"},
      {folder / "missing.trace", "cannot open"},
      {shortFile, "too short for a trace buffer"},
      {cut, "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    korvil_attach::TraceFile file;
    std::string error;
    EXPECT_FALSE(file.Open(c.path, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(file.image(), nullptr);
  }
}

std::string ReadAll(FILE* file) {
  std::string bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  return bytes;
}

std::string ReadFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  const std::string bytes = ReadAll(file);
  std::fclose(file);
  return bytes;
}

std::string Unzipped(const std::string& path) {
  FILE* pipe = popen(("gzip -dc '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return {};
  const std::string bytes = ReadAll(pipe);
  EXPECT_EQ(pclose(pipe), 0) << "gzip -dc " << path;
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  EXPECT_EQ(std::fclose(file), 0);
}

// `tolvane trace show FILE` in UTC: its output (and standard error) and its exit status.
std::string Show(const std::string& path, int& status) {
  Child show(TOLVANE_CLI, {"trace", "show", path}, {{"TZ", "UTC"}}, ChildStreams::kPipedWithStderr);
  const std::string out = show.ReadAll();
  status = show.Wait();
  return out;
}

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    v1_ = Unzipped(std::string(DATA) + "/trace-v1.trace.gz");
    ASSERT_GT(v1_.size(), sizeof(FileHeader));
  }
  TempDir folder_{"korvil-trace-file"};
  std::string v1_;
};

TEST_F(TraceFile, AFileOfVersion1ShowsTheLinesItShowedWhenItWasSaved) {
  FileHeader header;
  std::memcpy(&header, v1_.data(), sizeof header);
  EXPECT_EQ(header.version, 1u);
  const std::string path = folder_ / "v1.trace";
  WriteFile(path, v1_);
  int status = -1;
  const std::string shown = Show(path, status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_EQ(shown, ReadFile(std::string(DATA) + "/trace-v1.show"));

  // Saved again by this version: the header carries this version, and the lines are the same.
  const std::vector<std::uint8_t> image(v1_.begin() + sizeof header, v1_.end());
  const std::string again = folder_ / "again.trace";
  std::string error;
  ASSERT_TRUE(korvil_attach::SaveFile(again, image, header.counterRate, error)) << error;
  const std::string saved = ReadFile(again);
  ASSERT_GT(saved.size(), sizeof header);
  std::memcpy(&header, saved.data(), sizeof header);
  EXPECT_EQ(header.version, korvil_attach::kFileVersion);
  EXPECT_EQ(Show(again, status), shown);
}

TEST_F(TraceFile, AFileOfANewerFormatVersionIsRefusedWithBothVersions) {
  std::string newer = v1_;
  const std::uint32_t version = korvil_attach::kFileVersion + 1;
  std::memcpy(&newer[offsetof(FileHeader, version)], &version, sizeof version);
  const std::string says = "a trace file of format version " + std::to_string(version) +
                           ", this program reads version " +
                           std::to_string(korvil_attach::kFileVersion);

  const std::vector<std::uint8_t> bytes(newer.begin(), newer.end());
  std::size_t at = 0, size = 0;
  std::uint64_t savedNs = 0;
  std::string error;
  EXPECT_FALSE(korvil_attach::FileImage(bytes, at, size, savedNs, error));
  EXPECT_EQ(error, says);

  const std::string path = folder_ / "newer.trace";
  WriteFile(path, newer);
  int status = -1;
  const std::string shown = Show(path, status);
  EXPECT_EQ(status, 1 << 8);
  EXPECT_NE(shown.find(says), std::string::npos) << shown;
}

// The files of a CTF folder one after another, as the fixture keeps them: each as
// "== NAME ==\n", its bytes and "\n", the trace UUID (text and bytes) and the trace name masked.
std::string MaskedCtf(const std::string& dir) {
  std::string metadata = ReadFile(dir + "/metadata");
  std::smatch found;
  if (!std::regex_search(metadata, found, std::regex("uuid = \"([0-9a-f-]+)\""))) return {};
  const std::string uuidText = found[1];
  std::string uuid;
  for (std::size_t i = 0; i + 1 < uuidText.size(); ++i) {
    if (uuidText[i] == '-') continue;
    uuid += static_cast<char>(std::stoi(uuidText.substr(i, 2), nullptr, 16));
    ++i;
  }
  const auto replaceAll = [](std::string& in, const std::string& what, const std::string& by) {
    for (std::size_t at = 0; (at = in.find(what, at)) != std::string::npos; at += by.size())
      in.replace(at, what.size(), by);
  };
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names) {
    std::string bytes = ReadFile(dir + "/" + name);
    if (name == "metadata") {
      replaceAll(bytes, uuidText, "UUID");
      bytes = std::regex_replace(bytes, std::regex("trace_name = \"[^\"]*\""),
                                 "trace_name = \"TRACE\"");
    } else {
      replaceAll(bytes, uuid, std::string(16, '\0'));
    }
    all += "== " + name + " ==\n" + bytes + "\n";
  }
  return all;
}

TEST(TraceFileOutputs, SeveralWritersShowAndExportByteForByteAsBefore) {
  const TempDir folder("korvil-trace-outputs");
  ASSERT_FALSE(folder.path().empty());
  const std::string data = DATA;
  const std::string path = folder / "multi.trace";
  WriteFile(path, Unzipped(data + "/trace-multi.trace.gz"));
  int status = -1;
  EXPECT_EQ(Show(path, status), Unzipped(data + "/trace-multi.show.gz"));
  EXPECT_EQ(status, 0);
  const struct {
    const char* format;
    const char* out;
    const char* expected;
  } cases[] = {{"csv", "multi.csv", "trace-multi.csv.gz"},
               {"chrome", "multi.json", "trace-multi.json.gz"},
               {"ctf", "multi.ctf", "trace-multi.ctf.gz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string out = folder / c.out;
    Child exporter(TOLVANE_CLI, {"trace", "export", path, "--format", c.format, out}, {},
                   ChildStreams::kPipedWithStderr);
    const std::string said = exporter.ReadAll();
    EXPECT_EQ(exporter.Wait(), 0) << said;
    const std::string written = std::string(c.format) == "ctf" ? MaskedCtf(out) : ReadFile(out);
    EXPECT_EQ(written, Unzipped(data + "/" + c.expected));
  }
}

}  // namespace
