// What the commands ask of the file system by a path from the command line: the path as its
// bytes on POSIX, as UTF-8 on Windows (opened there as the wide path it stands for, so a name
// that is not ASCII works).
#pragma once

#include <cstdio>
#include <string>

#include <boost/filesystem/path.hpp>

namespace tolvane_cli {

enum class PathKind { kMissing, kRegular, kDirectory, kOther };

// What `path` names, links followed.
PathKind KindOf(const std::string& path);

// The path a library call takes for `path`.
boost::filesystem::path PathOf(const std::string& path);

// The command-line form of a path the library gives: what PathOf takes back.
std::string TextOf(const boost::filesystem::path& path);

// Opens `path` as fopen does with `mode` "wb", "ab" or "wbx" (a new file only: EEXIST when one
// is there); nullptr with errno set.
std::FILE* OpenFile(const std::string& path, const char* mode);
inline std::FILE* OpenFile(const boost::filesystem::path& path, const char* mode) {
  return OpenFile(TextOf(path), mode);
}

// Opens the file `path` that this program made before, to append to it: one that is no longer
// there, or a link in its place, is refused (nullptr with errno ENOENT or ELOOP), so that what
// others may do in its folder meanwhile never sends the bytes elsewhere.
std::FILE* AppendToOwnFile(const std::string& path);

// Makes the folder `dir` (for this user); false with errno set (EEXIST when something is there).
bool MakeFolder(const std::string& dir);

// Whether `a` and `b` name one file (links followed): false when either can't be looked at.
bool SameFile(const std::string& a, const std::string& b);

// Whether `c` separates folders in a path: '/' (on Windows a backslash too).
bool IsFolderSeparator(char c);

// Whether `name` is written as a path (it holds a folder separator), which no buffer name is.
bool LooksLikePath(const std::string& name);

// Whether `dir` is a folder that can be read and holds nothing; false with the reason.
bool IsEmptyFolder(const std::string& dir, std::string& error);

}  // namespace tolvane_cli
