// Texts of a trace as JSON strings and CSV fields. A trace's texts are bytes: invalid UTF-8 is
// replaced by U+FFFD, so that every export is a file its readers open.
#pragma once

#include <string>

namespace tolvane_cli {

// Appends `text` as a JSON string, quotes included.
void AppendJsonString(std::string& out, const std::string& text);

// Appends `text` as one CSV field (RFC 4180): quoted when it holds a comma, a quote, CR or LF.
void AppendCsvField(std::string& out, const std::string& text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);
// Appends `text` to `out` so: no string of its own.
void AppendValidUtf8(std::string& out, const std::string& text);

}  // namespace tolvane_cli
