/*
 * JSON text grows by appending to one string, with no tree in between. Each member method writes
 * its key through Key, then its value, and returns the object for chaining. Text adds the closing
 * brace to a copy, so members can still follow. Json and the list functions insert their input as
 * it stands, so it must be valid JSON already.
 */
#include "json_text.h"

#include "trace/trace_text_escape.h"

namespace tolvane_cli {

void JsonObject::Key(const char* key) {
  // The text starts as "{", so a size above 1 means that a member came before.
  if (text_.size() > 1) text_ += ',';
  AppendJsonString(text_, key);
  text_ += ':';
}

JsonObject& JsonObject::String(const char* key, const std::string& value) {
  Key(key);
  AppendJsonString(text_, value);
  return *this;
}

JsonObject& JsonObject::Number(const char* key, std::uint64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Number(const char* key, const std::optional<unsigned>& value) {
  Key(key);
  text_ += value ? std::to_string(*value) : "null";
  return *this;
}

JsonObject& JsonObject::Bool(const char* key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Strings(const char* key, const std::vector<std::string>& values) {
  std::vector<std::string> items;
  // JsonList joins without quoting, so each value is made a JSON string first.
  for (const std::string& value : values) items.push_back(JsonString(value));
  return Json(key, JsonList(items));
}

JsonObject& JsonObject::Json(const char* key, const std::string& json) {
  Key(key);
  text_ += json;
  return *this;
}

std::string JsonLines(const std::vector<std::string>& items) {
  // Without this case an empty list would be split over two lines.
  if (items.empty()) return "[]";
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "\n" : ",\n") + items[i];
  return text + "\n]";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : ",") + items[i];
  return text + "]";
}

std::string JsonString(const std::string& text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

}  // namespace tolvane_cli
