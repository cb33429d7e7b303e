/// @file
/// Reads an INI file as the Windows profile functions read it, so that a file written for the
/// Windows controller gives the same answers here:
///
/// @code{.unparsed}
///   ; a comment line (so is a line whose first character is '#')
///   [Section]
///   Key = value           blanks around names and values are dropped
///   Quoted = "a value"    one pair of matching quotes around a value is dropped
/// @endcode
///
/// Section and key names are compared without regard to ASCII case. The first section of a name
/// counts (a later header of the same name and its lines are ignored), and within it the first
/// key of a name. Lines without '=', lines before the first section and lines holding a NUL
/// character are ignored. The text is UTF-8 with or without a byte-order mark, or UTF-16 with
/// one; lines end with LF or CRLF. A line that is no text of that encoding (bytes that are no
/// UTF-8, a lone surrogate) is ignored too, and so are the keys under a section header of that
/// kind: read with U+FFFD in their place, two names that differ there would read as one.
///
/// The file is read once, by the constructor: look-ups then cost no file access and all of them
/// see one state of the file, even while another process rewrites it. A file that can't be read
/// (missing, unreadable, not a regular file, larger than kMaxFileBytes) reads as empty, and a
/// line longer than kMaxLineCharacters is ignored: every look-up on them answers false.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "halvek/QelExport.h"

/// Reads an INI file as the Windows profile functions read it (see the file's description): once,
/// by the constructor, then looked up by section and key.
class HALVEK_API CQelIniFileTool {
 public:
  /// A larger file reads as empty.
  static constexpr std::size_t kMaxFileBytes = 16u << 20;
  /// A longer line is ignored.
  static constexpr std::size_t kMaxLineCharacters = 64u << 10;

  /// Reads the whole file now; one that can't be read leaves the tool empty (every look-up false).
  explicit CQelIniFileTool(const boost::filesystem::path& file);
  /// Not copyable.
  ///@{
  CQelIniFileTool(const CQelIniFileTool&) = delete;
  CQelIniFileTool& operator=(const CQelIniFileTool&) = delete;
  ///@}
  virtual ~CQelIniFileTool();

  /// True, with `value` set to the key's text, when the section holds the key; otherwise false
  /// and `value` untouched.
  bool GetStringValueByKey(const std::wstring& section, const std::wstring& key,
                           std::wstring& value) const;
  /// True, with `value` set, when the section holds the key and its text is what
  /// CQelTypeConverter::StringToUInt32 accepts; otherwise false and `value` untouched.
  bool GetUIntValueByKey(const std::wstring& section, const std::wstring& key,
                         unsigned int& value) const;
  /// The numbers (from 1) of the lines ignored as no text of the file's encoding, in order: what
  /// a program shows to say why a key it sees in the file does not read.
  const std::vector<std::size_t>& GetUndecodableLines() const;

 private:
  struct Content;
  std::unique_ptr<const Content> m_content;
};
