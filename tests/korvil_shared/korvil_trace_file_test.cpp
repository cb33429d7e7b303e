#include "korvil_attach/korvil_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "korvil_attach/korvil_image.h"
#include "test_support/child_process.h"
#include "test_support/scratch.h"

namespace {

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
    EXPECT_FALSE(file.Open(path, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;

    // The viewer, with less address space than the file is large.
    const auto start = std::chrono::steady_clock::now();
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "read whole";
  }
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

}  // namespace
