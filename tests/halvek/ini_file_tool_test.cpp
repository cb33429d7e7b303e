/*
 * Checks how CQelIniFileTool turns the bytes of an INI file into look-ups by section and key:
 * syntax, number ranges, encodings, damaged lines and unreadable files. Most tests hand literal
 * bytes to IniFile, which writes them to a scratch file, makes the tool on it and turns a failed
 * look-up into nullopt, so that one table can hold hits and misses alike. The bytes must be on
 * disk before the tool is made, since it answers from what it read then.
 */
#include "halvek/QelIniFileTool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kernel/text_encoding.h"
#include "test_support/scratch.h"

namespace {

using tolvane::test::TempDir;

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file by
// the time the path is returned. The result refers to the caller's own string: a path made just
// for the call must be copied within the same expression, as IniFile's file member does.
const std::string& WriteBytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// Puts the byte-order mark first, then each UTF-16 unit in the byte order asked for. U+00C4
// becomes C4 00 in little-endian and 00 C4 in big-endian; U+1F600 takes two units, D83D and DE00,
// so 3D D8 00 DE in little-endian.
std::string Utf16(const std::wstring& text, bool little) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : kernel::WideToUtf16(text)) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += little ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// An INI tool on a file of the given bytes.
struct IniFile {
  // Members are made in the order of declaration, and each needs the one before: the folder, then
  // the file written into it, then the tool that reads the file.
  TempDir dir;
  std::string file;
  CQelIniFileTool tool;
  explicit IniFile(const std::string& bytes)
      : file(WriteBytes(dir / "NCUConfig.ini", bytes)), tool(file) {}

  std::optional<std::wstring> String(const std::wstring& section, const std::wstring& key) const {
    std::wstring value = L"untouched";
    if (!tool.GetStringValueByKey(section, key, value)) {
      EXPECT_EQ(value, L"untouched") << "a failed look-up leaves the value alone";
      return std::nullopt;
    }
    return value;
  }
  std::optional<unsigned> UInt(const std::wstring& section, const std::wstring& key) const {
    // No table here expects 777, so a look-up that reports success without setting the number
    // shows up as a mismatch.
    unsigned value = 777;
    if (!tool.GetUIntValueByKey(section, key, value)) {
      EXPECT_EQ(value, 777u);
      return std::nullopt;
    }
    return value;
  }
};

// The line [Unclosed lacks its closing bracket and so opens no section, which leaves AfterUnclosed
// in Spaced Name. The second [ncu] repeats NCU in other case, so neither its 99 nor Later may be
// found.
const char kSyntax[] =
    "; written by the controller's set-up\n"
    "orphan=before any section\n"
    "[NCU]\n"
    "  SharedMemoryCount = 2  \n"
    "\tSemaphoreCount\t=\t1\t\n"
    "# not a key=1\n"
    "  ; nor this=2\n"
    "Quoted=\"  a value  \"\n"
    "Single='x'\n"
    "HalfQuoted=\"x\n"
    "Empty=\n"
    "NoEquals\n"
    "=nameless\n"
    "Twice=first\n"
    "twice=second\n"
    "Inner=a=b ; kept\n"
    "[ Spaced Name ] trailing text\n"
    "Key=spaced\n"
    "[Unclosed\n"
    "AfterUnclosed=still spaced section\n"
    "[ncu]\n"
    "SharedMemoryCount=99\n"
    "Later=ignored with its repeated section\n";

TEST(IniFileTool, ReadsTheFileAsTheWindowsProfileFunctionsDo) {
  const IniFile ini(kSyntax);
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    std::optional<std::wstring> value;
  } cases[] = {
      {L"NCU", L"SharedMemoryCount", L"2"},
      {L"NCU", L"SemaphoreCount", L"1"},
      {L"ncu", L"sharedmemorycount", L"2"},
      {L"nCu", L"SHAREDMEMORYCOUNT", L"2"},
      {L"NCU", L"Quoted", L"  a value  "},
      {L"NCU", L"Single", L"x"},
      {L"NCU", L"HalfQuoted", L"\"x"},
      {L"NCU", L"Empty", L""},
      {L"NCU", L"NoEquals", std::nullopt},
      {L"NCU", L"", std::nullopt},
      {L"NCU", L"# not a key", std::nullopt},
      {L"NCU", L"; nor this", std::nullopt},
      {L"NCU", L"Twice", L"first"},
      {L"NCU", L"Inner", L"a=b ; kept"},
      {L"NCU", L"Later", std::nullopt},
      {L"NCU", L"orphan", std::nullopt},
      {L"", L"orphan", std::nullopt},
      {L"Spaced Name", L"Key", L"spaced"},
      {L"Spaced Name", L"AfterUnclosed", L"still spaced section"},
      {L"Unclosed", L"AfterUnclosed", std::nullopt},
      {L"Missing", L"Key", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kernel::WideToUtf8(c.section) + "/" + kernel::WideToUtf8(c.key));
    EXPECT_EQ(ini.String(c.section, c.key), c.value);
  }
}

// Only plain decimal digits pass, with the blanks around them trimmed. 4294967295 is the largest
// 32-bit value and is read, one more is refused rather than wrapped; 012 reads as 12, not as octal
// 10.
TEST(IniFileTool, UnsignedValuesAreWhatTheTypeConverterAccepts) {
  const IniFile ini(
      "[S]\nPlain=12\nBlanks=  4194303  \nMax=4294967295\nOver=4294967296\nSigned=-1\n"
      "Plus=+1\nHex=0x10\nInner=1 2\nEmpty=\nText=abc\nZero=0\nLeading=012\n");
  const struct {
    const wchar_t* key;
    std::optional<unsigned> value;
  } cases[] = {
      {L"Plain", 12u},
      {L"Blanks", 4194303u},
      {L"Max", 4294967295u},
      {L"Over", std::nullopt},
      {L"Signed", std::nullopt},
      {L"Plus", std::nullopt},
      {L"Hex", std::nullopt},
      {L"Inner", std::nullopt},
      {L"Empty", std::nullopt},
      {L"Text", std::nullopt},
      {L"Zero", 0u},
      {L"Leading", 12u},
      {L"Absent", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kernel::WideToUtf8(c.key));
    EXPECT_EQ(ini.UInt(L"s", c.key), c.value);
  }
}

TEST(IniFileTool, EncodingsAndLineEndsReadAlike) {
  const std::wstring text =
      L"[Achse]\nName=Vorschub \u00C4\u20AC\U0001F600\nSize=64\n[NCU]\nCount=3\n";
  std::wstring crlf;
  for (wchar_t c : text) crlf += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  const std::string utf8 = kernel::WideToUtf8(text);
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"UTF-8", utf8},
      {"UTF-8 with byte-order mark, CRLF", "\xEF\xBB\xBF" + kernel::WideToUtf8(crlf)},
      {"UTF-16LE with byte-order mark, CRLF", Utf16(crlf, true)},
      {"UTF-16LE with byte-order mark", Utf16(text, true)},
      {"UTF-16BE with byte-order mark, CRLF", Utf16(crlf, false)},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    const IniFile ini(f.bytes);
    EXPECT_EQ(ini.String(L"ACHSE", L"name"), L"Vorschub \u00C4\u20AC\U0001F600");
    EXPECT_EQ(ini.UInt(L"achse", L"SIZE"), 64u);
    EXPECT_EQ(ini.UInt(L"NCU", L"Count"), 3u);
  }
}

// `text` in UTF-8, with `first` in place of each '?' and `second` in place of each '!'.
std::string Utf8With(const std::wstring& text, const std::string& first,
                     const std::string& second) {
  std::string bytes;
  for (wchar_t c : text)
    bytes += c == L'?' ? first : c == L'!' ? second : kernel::WideToUtf8(std::wstring(1, c));
  return bytes;
}

// Bytes that are no text of the file's encoding would read as U+FFFD, so that two names that
// differ only there (a file written in Latin-1, say) would read as one and name one object. Such a
// line reads as nothing, and the keys under such a section header belong to no section; the
// other lines read as ever, a U+FFFD that the file itself holds among them.
TEST(IniFileTool, ALineThatIsNoTextOfTheFilesEncodingReadsAsNothing) {
  const std::wstring text =
      L"[A]\nName=Achse?\n[B]\nName=Achse!\nOk=1\n[Bad?]\nOk=2\nOther=2\n[C]\nName=ok \uFFFD\n";
  std::wstring lone;  // '?' a lone high surrogate, '!' a lone low one
  for (wchar_t c : text) lone += c == L'?' ? L'\xD800' : c == L'!' ? L'\xDC00' : c;
  std::string utf16 = "\xFF\xFE";
  // Splits the units by hand, low byte first, so the lone surrogates reach the file unchanged. The
  // cast loses nothing, as no character in this text lies above U+FFFF.
  for (wchar_t c : lone) {
    const auto unit = static_cast<char16_t>(c);
    utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  }
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {
      {"Latin-1 in UTF-8", Utf8With(text, "\xE4", "\xF6")},
      {"a cut sequence and a surrogate in UTF-8 with byte-order mark",
       "\xEF\xBB\xBF" + Utf8With(text, "\xC3", "\xED\xA0\x80")},
      {"lone surrogates in UTF-16LE", utf16},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    const IniFile ini(f.bytes);
    EXPECT_EQ(ini.String(L"A", L"Name"), std::nullopt);
    EXPECT_EQ(ini.String(L"B", L"Name"), std::nullopt);
    EXPECT_EQ(ini.UInt(L"B", L"Ok"), 1u);
    EXPECT_EQ(ini.UInt(L"Bad\uFFFD", L"Ok"), std::nullopt);
    EXPECT_EQ(ini.UInt(L"B", L"Other"), std::nullopt) << "a key under the bad header";
    EXPECT_EQ(ini.String(L"C", L"Name"), L"ok \uFFFD");
    EXPECT_EQ(ini.tool.GetUndecodableLines(), (std::vector<std::size_t>{2, 4, 6}));
  }
  // With the marks left as ordinary characters, the same text has no bad line: the U+FFFD on its
  // last line is properly encoded and must not be reported.
  EXPECT_EQ(IniFile(kernel::WideToUtf8(text)).tool.GetUndecodableLines(),
            std::vector<std::size_t>{});
}

TEST(IniFileTool, FilesThatCantBeReadGiveFalseResults) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = dir / "huge.ini";
  WriteBytes(sparse, "[NCU]\nCount=1\n");
  // Grows the file to one byte over the limit. Its first lines still hold a valid Count, so a
  // reader that ignored the limit would find it.
  ASSERT_EQ(truncate(sparse.c_str(), CQelIniFileTool::kMaxFileBytes + 1), 0);
  for (const std::string& file :
       {dir / "missing.ini", dir.path(), fifo, sparse, std::string("/dev/zero"), std::string()}) {
    SCOPED_TRACE(file);
    const CQelIniFileTool tool(file);  // a FIFO without a writer must not block here
    std::wstring value;
    unsigned number = 0;
    EXPECT_FALSE(tool.GetStringValueByKey(L"NCU", L"Count", value));
    EXPECT_FALSE(tool.GetUIntValueByKey(L"NCU", L"Count", number));
  }
}

TEST(IniFileTool, OverlongLinesAndBinaryDataAreSkipped) {
  std::string binary;
  // 7919 is 239 modulo 256, an odd step, so every run of 256 bytes holds each byte value once,
  // line feeds and brackets among them; 4096 bytes make 16 such runs.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
  const IniFile ini("[S]\nLong=" + std::string(1 << 20, 'x') + "\nAfter=1\n" + binary +
                    "\n[T]\nNul=a" + std::string(1, '\0') + "b\nKey=ok\n\xC3(bad=utf8\n");
  EXPECT_EQ(ini.String(L"S", L"Long"), std::nullopt);
  EXPECT_EQ(ini.UInt(L"S", L"After"), 1u);
  EXPECT_EQ(ini.String(L"T", L"Nul"), std::nullopt);
  EXPECT_EQ(ini.String(L"T", L"Key"), L"ok");
  // Key= takes 4 characters, so the whole line is exactly kMaxLineCharacters long: the longest
  // line that must still be read.
  const std::string longest(CQelIniFileTool::kMaxLineCharacters - 4, 'y');
  const IniFile limit("[S]\nKey=" + longest + "\n");
  EXPECT_EQ(limit.String(L"S", L"Key"), std::wstring(longest.begin(), longest.end()));
}

TEST(IniFileTool, ReadsTheFileOnceWhenMade) {
  IniFile ini("[S]\nKey=old\n");
  // Overwrites the file after the tool was made; the old value must still come back.
  WriteBytes(ini.file, "[S]\nKey=new\n");
  EXPECT_EQ(ini.String(L"S", L"Key"), L"old");
}

}  // namespace
