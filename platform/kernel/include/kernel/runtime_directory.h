/// @file
/// The user's private runtime directory, where lock files go: $XDG_RUNTIME_DIR when that is an
/// absolute path to a real directory (not a link) that we own and that nobody else may write;
/// otherwise "tolvane-<uid>" under $TMPDIR (when absolute) or /tmp, created with mode 0700 and
/// held to the same checks. Everything is reached through descriptors, so the checks hold for the
/// directory actually used.
#pragma once

#include <string>

namespace kernel {

// A descriptor of the runtime directory (the fallback created if need be), or -1 when none is
// usable; `chosen`, when not null, receives its path.
int OpenRuntimeDirectory(std::string* chosen);

// A descriptor of the folder `name` in the directory `parent`, created with mode 0700 when it is
// missing and held to the runtime directory's checks; -1 when it is a link, not ours, open to
// others' writes, or can't be made.
int OpenPrivateFolderAt(int parent, const char* name);

// `fd`, or a duplicate of it above the standard descriptors when it is one of 0, 1 or 2 (the
// original is then closed): a process started with those closed would otherwise write its
// output into our file. -1 stays -1.
int AboveStandard(int fd);

}  // namespace kernel
