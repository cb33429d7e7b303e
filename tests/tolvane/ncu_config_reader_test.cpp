/*
 * Runs the configuration reader on files written for the case and checks three things: the answer,
 * what is left in the caller's output argument, and the trace lines. A ConfigFile writes its text
 * first and then builds the reader on it, so a test only has to ask. Reads of a section list are
 * expected to trace why they fail, while reads of a single key fail silently. A TraceCapture has
 * to exist before the reads whose lines are compared.
 */
#include "tolvane/vcncuconfigreader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kernel/text_encoding.h"
#include "ncu_config_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tolvane::test::ConfigFile;
using tolvane::test::kWorkedExample;
using tolvane::test::TraceCapture;
using tolvane::test::TraceLines;
using Sections = std::map<unsigned int, std::wstring>;

// Puts the level, label and source file in front of the message, in the form TraceLines builds, so
// a line from another file or of another level does not compare equal.
std::string Err(const std::string& text) { return "ERR tolvane vcncuconfigreader.cpp " + text; }

TEST(NcuConfigReader, WorkedExample) {
  const ConfigFile config(kWorkedExample);
  const CVCNcuConfigReader& reader = config.reader();
  TraceCapture trace;
  Sections shm, semaphores;
  EXPECT_TRUE(reader.GetSHMSections(shm));
  EXPECT_EQ(shm, (Sections{{1, L"ShmA"}, {2, L"ShmB"}}));
  EXPECT_TRUE(reader.GetSemaphoreSections(semaphores));
  EXPECT_EQ(semaphores, (Sections{{1, L"SemA"}}));

  std::wstring name;
  // The starting values differ from those in the file. With type starting at 9, the 0 read from
  // ShmB cannot be mistaken for a variable that was not written.
  unsigned size = 0, type = 9, clients = 0, initial = 0;
  EXPECT_TRUE(reader.GetSHMName(L"ShmA", name));
  EXPECT_EQ(name, L"AxisData");
  EXPECT_TRUE(reader.GetSHMSizeKByte(L"ShmA", size));
  EXPECT_EQ(size, 64u);
  EXPECT_TRUE(reader.GetSHMType(L"ShmA", type));
  EXPECT_EQ(type, 1u);
  EXPECT_TRUE(reader.GetSHMType(L"ShmB", type));
  EXPECT_EQ(type, 0u);
  EXPECT_TRUE(reader.GetSemaphoreName(L"SemA", name));
  EXPECT_EQ(name, L"AxisLock");
  EXPECT_TRUE(reader.GetSemaphoreClientCount(L"SemA", clients));
  EXPECT_TRUE(reader.GetSemaphoreInitCount(L"SemA", initial));
  EXPECT_EQ(clients, 4u);
  EXPECT_EQ(initial, 4u);

  // Keys of another section, or of none, are not found, and no trace point says so.
  EXPECT_FALSE(reader.GetSemaphoreName(L"ShmA", name));
  EXPECT_FALSE(reader.GetSHMSizeKByte(L"Absent", size));
  // The failed read leaves the 64 from ShmA in place, so a caller has to look at the result and
  // not at the variable.
  EXPECT_EQ(size, 64u);
  EXPECT_THAT(trace.Records(), IsEmpty());
}

// Each row holds the text below [NCU], the map before and after the call, the result and the
// trace. Together the rows pin down that the map is filled by index and not cleared first, and
// that a failure keeps the entries read before it. With count 3 and key 2 missing, the map ends as
// {1: A}, without C.
TEST(NcuConfigReader, ListEdgeCases) {
  const struct {
    const char* what;
    std::string ncu;
    Sections before;
    bool result;
    Sections after;
    std::vector<std::string> trace;
  } cases[] = {
      {"count 0 reads no numbered key",
       "SharedMemoryCount=0\nSharedMemorySection1=A\n",
       {{7, L"Kept"}},
       true,
       {{7, L"Kept"}},
       {}},
      {"count missing",
       "SharedMemorySection1=A\n",
       {{1, L"Kept"}},
       false,
       {{1, L"Kept"}},
       {Err("cant read SharedMemoryCount!")}},
      {"count not a number",
       "SharedMemoryCount=two\n",
       {},
       false,
       {},
       {Err("cant read SharedMemoryCount!")}},
      {"a gap",
       "SharedMemoryCount=3\nSharedMemorySection1=A\nSharedMemorySection3=C\n",
       {},
       false,
       {{1, L"A"}},
       {Err("cant read section name: SharedMemorySection2 !")}},
      {"an empty name",
       "SharedMemoryCount=2\nSharedMemorySection1=A\nSharedMemorySection2= \n",
       {},
       false,
       {{1, L"A"}},
       {Err("empty sction string: SharedMemorySection2 !")}},
      {"a list that held entries",
       "SharedMemoryCount=2\nSharedMemorySection1=New1\nSharedMemorySection2=New2\n",
       {{1, L"Old"}, {5, L"Other"}},
       true,
       {{1, L"New1"}, {2, L"New2"}, {5, L"Other"}},
       {}},
      {"count 2 of 5 present",
       "SharedMemoryCount=2\nSharedMemorySection1=A\nSharedMemorySection2=B\n"
       "SharedMemorySection3=C\nSharedMemorySection4=D\nSharedMemorySection5=E\n",
       {},
       true,
       {{1, L"A"}, {2, L"B"}},
       {}},
      {"the same section twice, and one that does not exist",
       "SharedMemoryCount=2\nSharedMemorySection1=A\nSharedMemorySection2=A\n",
       {},
       true,
       {{1, L"A"}, {2, L"A"}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ConfigFile config("[NCU]\n" + c.ncu);
    // The capture starts after the reader is made, so the comparison covers the list read alone.
    TraceCapture trace;
    Sections sections = c.before;
    EXPECT_EQ(config.reader().GetSHMSections(sections), c.result);
    EXPECT_EQ(sections, c.after);
    EXPECT_EQ(TraceLines(trace), c.trace);
  }
}

TEST(NcuConfigReader, TwelveEntriesWithoutLeadingZeros) {
  // Section01 and Section13 are decoys: the first has a leading zero, the second lies past the
  // count of 12. Twelve entries cross from one digit to two, which shows that the number is
  // written without padding.
  std::string ncu = "[NCU]\nSemaphoreCount=12\nSemaphoreSection01=Zero\nSemaphoreSection13=Over\n";
  for (int i = 2; i <= 12; ++i)
    ncu += "SemaphoreSection" + std::to_string(i) + "=S" + std::to_string(i) + "\n";
  TraceCapture trace;
  {
    // Index 1 is written only with a leading zero: it is not found.
    const ConfigFile config(ncu);
    Sections sections;
    EXPECT_FALSE(config.reader().GetSemaphoreSections(sections));
    EXPECT_THAT(sections, IsEmpty());
    EXPECT_THAT(TraceLines(trace), ElementsAre(Err("cant read section name: SemaphoreSection1 !")));
  }
  // Drops the error line of the first half, so that the last check sees only what the complete
  // file causes.
  trace.Restart();
  // The text has only the [NCU] section, so a line added at its end still belongs there. S1 now
  // stands after S12 in the file and must still come out under index 1.
  const ConfigFile config(ncu + "SemaphoreSection1=S1\n");
  Sections sections;
  EXPECT_TRUE(config.reader().GetSemaphoreSections(sections));
  ASSERT_EQ(sections.size(), 12u);
  EXPECT_EQ(sections.begin()->second, L"S1");
  EXPECT_EQ(sections.rbegin()->first, 12u);
  EXPECT_EQ(sections.rbegin()->second, L"S12");
  EXPECT_THAT(trace.Records(), IsEmpty());
}

// The file has a count for shared memory only, which must not serve for the semaphores. The entry
// already in the map stays.
TEST(NcuConfigReader, CountMissingForSemaphores) {
  const ConfigFile config("[NCU]\nSharedMemoryCount=0\n");
  TraceCapture trace;
  Sections sections{{3, L"Kept"}};
  EXPECT_FALSE(config.reader().GetSemaphoreSections(sections));
  EXPECT_EQ(sections, (Sections{{3, L"Kept"}}));
  EXPECT_THAT(TraceLines(trace), ElementsAre(Err("cant read SemaphoreCount!")));
}

// The same configuration saved by a Windows editor as UTF-16LE with CRLF, or as UTF-8 with a
// byte-order mark, with names in another case: the reader answers alike.
TEST(NcuConfigReader, WindowsEncodingsAndCaseReadAlike) {
  std::wstring text = kernel::Utf8ToWide(kWorkedExample);
  std::wstring crlf;
  // Turns each line feed into CR LF. ConfigFile writes in binary mode, so these bytes reach the
  // file as they are built here.
  for (wchar_t c : text) crlf += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  std::string utf16 = "\xFF\xFE";
  // The low byte goes first, to match the mark FF FE: 'S' (0x53) is written as 53 00.
  for (char16_t unit : kernel::WideToUtf16(crlf)) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  for (const std::string& bytes : {utf16, "\xEF\xBB\xBF" + kernel::WideToUtf8(crlf)}) {
    const ConfigFile config(bytes);
    Sections shm;
    EXPECT_TRUE(config.reader().GetSHMSections(shm));
    EXPECT_EQ(shm, (Sections{{1, L"ShmA"}, {2, L"ShmB"}}));
    std::wstring name;
    unsigned size = 0;
    EXPECT_TRUE(config.reader().GetSHMName(L"shma", name));
    EXPECT_EQ(name, L"AxisData");
    EXPECT_TRUE(config.reader().GetSHMSizeKByte(L"SHMB", size));
    EXPECT_EQ(size, 16u);
  }
  // Here the keys and section headers differ in case from the names the reader asks for, and the
  // listed name shma has to find the header [SHMA].
  const ConfigFile lower(
      "[ncu]\nsharedmemorycount=1\nSHAREDMEMORYSECTION1=shma\n[SHMA]\nsharedmemoryname=X\n");
  Sections shm;
  std::wstring name;
  EXPECT_TRUE(lower.reader().GetSHMSections(shm));
  EXPECT_TRUE(lower.reader().GetSHMName(shm[1], name));
  EXPECT_EQ(name, L"X");
}

// A missing file looks like a file without the key. Neither making the reader nor reading a single
// key leaves a trace; the first sign is the list read that cannot find its count.
TEST(NcuConfigReader, AFileThatDoesNotExistShowsOnlyAsFailingReads) {
  TraceCapture trace;
  const CVCNcuConfigReader reader(boost::filesystem::path("/nonexistent/NCUConfig.ini"));
  EXPECT_THAT(trace.Records(), IsEmpty());
  std::wstring name;
  EXPECT_FALSE(reader.GetSHMName(L"ShmA", name));
  EXPECT_THAT(trace.Records(), IsEmpty());
  Sections sections;
  EXPECT_FALSE(reader.GetSHMSections(sections));
  EXPECT_THAT(TraceLines(trace), ElementsAre(Err("cant read SharedMemoryCount!")));
}

}  // namespace
