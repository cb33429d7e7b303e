#include "halvek/QelIniFileTool.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "halvek/QelTypeConverter.h"
#include "kernel/regular_file.h"
#include "kernel/text_encoding.h"

namespace {

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

// Hash and equality of names without regard to ASCII case, so that a look-up needs no folded
// copy of the name it is given.
struct FoldedHash {
  std::size_t operator()(const std::wstring& name) const {
    // FNV-1a in 64 bits, kept to the width of size_t (32 bits on a 32-bit build).
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : name)
      hash = (hash ^ static_cast<std::uint64_t>(FoldAscii(c))) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
  }
};
struct FoldedEqual {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
  }
};

using Keys = std::unordered_map<std::wstring, std::wstring, FoldedHash, FoldedEqual>;

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\f' || c == L'\v';
}

std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::wstring_view Unquote(std::wstring_view value) {
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The file's bytes, or nothing when it is no regular file or is too large.
bool ReadFileBytes(const boost::filesystem::path& file, std::string& bytes) {
  return kernel::ReadRegularFile(file.native(), CQelIniFileTool::kMaxFileBytes, bytes);
}

}  // namespace

struct CQelIniFileTool::Content {
  std::unordered_map<std::wstring, Keys, FoldedHash, FoldedEqual> sections;
  std::vector<std::size_t> undecodable;  ///< the lines left out as no text, from 1

  // The lines of the file's bytes, whichever encoding its start names.
  void Read(const std::string& bytes) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 &&
        ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
      const bool little = byte(0) == 0xFF;
      std::u16string units;
      units.reserve(bytes.size() / 2);
      for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(little ? byte(i) | (byte(i + 1) << 8)
                                              : (byte(i) << 8) | byte(i + 1));
      ReadText(units);
      return;
    }
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
      ReadText(bytes.substr(3));
      return;
    }
    ReadText(bytes);
  }

  const std::wstring* Find(const std::wstring& section, const std::wstring& key) const {
    const auto keys = sections.find(section);
    if (keys == sections.end()) return nullptr;
    const auto value = keys->second.find(key);
    return value == keys->second.end() ? nullptr : &value->second;
  }

 private:
  static std::wstring Decode(const std::string& utf8) { return kernel::Utf8ToWide(utf8); }
  static std::wstring Decode(const std::u16string& utf16) { return kernel::Utf16ToWide(utf16); }

  // Whether `text`, decoded from `units`, is what they hold: decoding turns what is no text of
  // the encoding (a byte that is no UTF-8, a lone surrogate) into U+FFFD, which encodes otherwise.
  static bool Whole(const std::string& utf8, const std::wstring&) {
    return kernel::Utf8InvalidAt(utf8) == std::string::npos;
  }
  static bool Whole(const std::u16string& utf16, const std::wstring& text) {
    return kernel::WideToUtf16(text) == utf16;
  }

  // The text of `units`, decoded. Two names that differ only in what is no text would both read
  // with U+FFFD there, as one name: such a line is read as one that can't be read.
  template <typename Units>
  void ReadText(const Units& units) {
    const std::wstring text = Decode(units);
    if (Whole(units, text)) {
      Parse(text, true);
      return;
    }
    // Line by line, so that only the lines that are no text are left out.
    std::size_t number = 0;
    for (std::size_t at = 0; at < units.size();) {
      std::size_t end = units.find(static_cast<typename Units::value_type>('\n'), at);
      if (end == Units::npos) end = units.size();
      const Units line = units.substr(at, end - at);
      const std::wstring decoded = Decode(line);
      const bool whole = Whole(line, decoded);
      ++number;
      if (!whole) undecodable.push_back(number);
      Parse(decoded, whole);
      at = end + 1;
    }
  }

  void Parse(std::wstring_view text, bool whole) {
    while (!text.empty()) {
      const std::size_t end = text.find(L'\n');
      std::wstring_view line = text.substr(0, end);
      text.remove_prefix(end == std::wstring_view::npos ? text.size() : end + 1);
      ParseLine(line, whole);
    }
  }

  // One line; one that is not `whole` text is not read, and a section header of that kind leaves
  // its keys in no section.
  void ParseLine(std::wstring_view line, bool whole) {
    if (line.size() > kMaxLineCharacters || line.find(L'\0') != std::wstring_view::npos) return;
    line = Trim(line);
    if (line.empty() || line.front() == L';' || line.front() == L'#') return;
    if (line.front() == L'[') {
      const std::size_t close = line.find(L']');
      if (close == std::wstring_view::npos) return;
      if (!whole) {
        m_current = nullptr;
        return;
      }
      const auto added = sections.emplace(std::wstring(Trim(line.substr(1, close - 1))), Keys());
      m_current = added.second ? &added.first->second : nullptr;
      return;
    }
    const std::size_t equals = line.find(L'=');
    if (!whole || m_current == nullptr || equals == std::wstring_view::npos) return;
    const std::wstring_view key = Trim(line.substr(0, equals));
    if (key.empty()) return;
    m_current->emplace(std::wstring(key), std::wstring(Unquote(Trim(line.substr(equals + 1)))));
  }

  // While reading: null before the first section and in a repeated or unreadable one.
  Keys* m_current = nullptr;
};

CQelIniFileTool::CQelIniFileTool(const boost::filesystem::path& file) {
  auto content = std::make_unique<Content>();
  std::string bytes;
  if (ReadFileBytes(file, bytes)) content->Read(bytes);
  m_content = std::move(content);
}

CQelIniFileTool::~CQelIniFileTool() = default;

bool CQelIniFileTool::GetStringValueByKey(const std::wstring& section, const std::wstring& key,
                                          std::wstring& value) const {
  const std::wstring* found = m_content->Find(section, key);
  if (found == nullptr) return false;
  value = *found;
  return true;
}

bool CQelIniFileTool::GetUIntValueByKey(const std::wstring& section, const std::wstring& key,
                                        unsigned int& value) const {
  const std::wstring* found = m_content->Find(section, key);
  if (found == nullptr) return false;
  const CQelResult<unsigned int> number = CQelTypeConverter::StringToUInt32(found->c_str());
  if (!number.IsSuccess()) return false;
  value = number.GetValue();
  return true;
}

const std::vector<std::size_t>& CQelIniFileTool::GetUndecodableLines() const {
  return m_content->undecodable;
}
