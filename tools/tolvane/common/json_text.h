// Records as JSON for scripts (--json): one document, an array or an object, with one record a
// line. Strings are UTF-8: names and paths are bytes, and a byte that is no part of valid UTF-8
// is written as U+FFFD, as the trace exports write it; control characters, quotes and
// backslashes are escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane_cli {

// One JSON object, its members in the order added.
class JsonObject {
 public:
  JsonObject& String(const char* key, const std::string& value);
  JsonObject& Number(const char* key, std::uint64_t value);
  JsonObject& Bool(const char* key, bool value);
  // A number, or null when there is none.
  JsonObject& Number(const char* key, const std::optional<unsigned>& value);
  JsonObject& Strings(const char* key, const std::vector<std::string>& values);
  // A member whose value is JSON text already (an array or object made here).
  JsonObject& Json(const char* key, const std::string& json);
  std::string Text() const { return text_ + "}"; }

 private:
  void Key(const char* key);
  std::string text_ = "{";
};

// "[\n item,\n item\n]" (or "[]"): a top-level list of records, one a line.
std::string JsonLines(const std::vector<std::string>& items);
// "[item,item]": a list inside a record.
std::string JsonList(const std::vector<std::string>& items);
std::string JsonString(const std::string& text);

}  // namespace tolvane_cli
