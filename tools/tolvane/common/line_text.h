// Text of one output record: names and paths come from the system and from users' files, and may
// hold any byte but NUL. Control characters and the backslash are written as C escapes, so one
// record stays one line and a tab stays a field separator; other bytes (UTF-8 or not) pass as
// they are.
#pragma once

#include <string>
#include <string_view>

namespace tolvane_cli {

std::string LineText(std::string_view text);
// The same appended to `line`, in the room it has.
void AppendLineText(std::string& line, std::string_view text);

}  // namespace tolvane_cli
