/*
 * Prints each listener call as the operation's name with its arguments in parentheses, and counts
 * it. The overrides only format their arguments, text through Quoted and numbers in decimal, and
 * pass them to Print, which alone writes to the stream and raises the count. Nothing is carried
 * out or checked here. The listener keeps a reference to the stream, so the stream must outlive
 * it.
 */
#include "printing_listener.h"

#include <utility>

#include "common/line_text.h"
#include "kernel/text_encoding.h"

namespace tolvane_cli {
namespace {

// A parameter of the document as the listener got it: quoted, and escaped so that a newline in
// it can't start a line of its own and a quote in it can't end it (a C string's escapes).
std::string Quoted(const std::wstring& text) {
  std::string quoted = "\"";
  // LineText runs first and the quotes are escaped in its result, so the backslash added here
  // isn't processed again: a"b comes out as "a\"b".
  for (const char c : LineText(kernel::WideToUtf8(text))) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

PrintingListener::PrintingListener(std::ostream& out, std::string prefix)
    : m_out(out), m_prefix(std::move(prefix)) {}

void PrintingListener::ResetShmSection(const std::wstring& shmName) {
  Print("ResetShmSection", Quoted(shmName));
}
void PrintingListener::SetTimeout(unsigned long timeout) {
  Print("SetTimeout", std::to_string(timeout));
}
void PrintingListener::SetParentWnd(unsigned long windowHandle) {
  Print("SetParentWnd", std::to_string(windowHandle));
}
void PrintingListener::ReadNumericData(const std::wstring& name, unsigned int type) {
  Print("ReadNumericData", Quoted(name) + ", " + std::to_string(type));
}
void PrintingListener::WriteNumericData(const std::wstring& name, unsigned int type) {
  Print("WriteNumericData", Quoted(name) + ", " + std::to_string(type));
}
void PrintingListener::AddCatalogEntry(const std::wstring& name) {
  Print("AddCatalogEntry", Quoted(name));
}
void PrintingListener::RegisterJobList(const std::wstring& name) {
  Print("RegisterJobList", Quoted(name));
}
void PrintingListener::UnregisterJobList(const std::wstring& name) {
  Print("UnregisterJobList", Quoted(name));
}
void PrintingListener::VCEvent(unsigned int event, unsigned int parameter1,
                               unsigned int parameter2) {
  Print("VCEvent", std::to_string(event) + ", " + std::to_string(parameter1) + ", " +
                       std::to_string(parameter2));
}
// Empty arguments still get their parentheses, so the line reads CopyPLCDATA().
void PrintingListener::CopyPLCDATA() { Print("CopyPLCDATA", ""); }
void PrintingListener::RegisterForeignProcessID(unsigned long processId) {
  Print("RegisterForeignProcessID", std::to_string(processId));
}
void PrintingListener::UploadToolData(const std::wstring& parameter) {
  Print("UploadToolData", Quoted(parameter));
}
void PrintingListener::RegisterForToolDataChange(unsigned int event) {
  Print("RegisterForToolDataChange", std::to_string(event));
}
void PrintingListener::UnregisterFromToolDataChange() { Print("UnregisterFromToolDataChange", ""); }

void PrintingListener::Print(const char* operation, const std::string& arguments) {
  // Counted before the write and whatever becomes of it, so Calls() tells the calls received, not
  // the lines that reached the stream.
  ++m_calls;
  m_out << m_prefix << operation << "(" << arguments << ")\n";
}

}  // namespace tolvane_cli
