/*
 * Builds the text that tells a CTF reader how to decode the binary packets, piece by piece in one
 * string. Integer aliases come first because the later structures use them, then the trace, the
 * environment, the clock, the stream and the three event classes. Nothing checks this text against
 * the bytes: field order and widths must match what CtfStream puts into a packet and what
 * ExportCtf stores per event, so a change on one side needs the same change on the other.
 */
#include "ctf_metadata.h"

#include <cstdio>

namespace tolvane_cli {
namespace {

// A TSDL string literal: quotes and backslashes escaped, control bytes as octal escapes.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned first: where char is signed, a byte of 0x80 or more would be negative and pass for
    // a control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      // Three octal digits even for small values, so that a digit after the escape is not taken
      // into it: a newline before "7" gives \0127.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Every field the stream writer lays out is byte-aligned and little-endian: no padding.
constexpr const char* kTypes =
    R"(typealias integer { size = 8; align = 8; signed = false; } := uint8_t;
typealias integer { size = 16; align = 8; signed = false; } := uint16_t;
typealias integer { size = 32; align = 8; signed = false; } := uint32_t;
typealias integer { size = 64; align = 8; signed = false; } := uint64_t;
)";

// The fields every entry carries, a text point's and a value point's alike.
constexpr const char* kEntryFields = R"(		enum : uint8_t {
			OFF = 0, SYS_ERR = 1, SYS_WRN = 2, SYS_MSG = 3, ERR = 4, WRN = 5, INF = 6,
			"1" = 7, "2" = 8, "3" = 9, "?" = 10 ... 255
		} level;
		string label;
		string file;
		uint32_t line;
		string process;
		uint32_t pid;
		uint32_t instance;
		uint32_t slot;
		string text;
)";

}  // namespace

std::string CtfUuidText(const std::uint8_t (&uuid)[16]) {
  // The text takes 36 characters and the closing NUL.
  char text[40];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid[0],
                uuid[1], uuid[2], uuid[3], uuid[4], uuid[5], uuid[6], uuid[7], uuid[8], uuid[9],
                uuid[10], uuid[11], uuid[12], uuid[13], uuid[14], uuid[15]);
  return text;
}

// The clock's offset is split into whole seconds and the rest: a wallAtZeroNs of 1500000000 gives
// offset_s 1 and offset 500000000.
std::string CtfMetadata(const CtfTraceInfo& info) {
  const std::string uuid = CtfUuidText(info.uuid);
  std::string m = "/* CTF 1.8 */\n\n";
  m += kTypes;
  m += "\ntrace {\n\tmajor = 1;\n\tminor = 8;\n\tuuid = \"" + uuid +
       "\";\n\tbyte_order = le;\n"
       "\tpacket.header := struct {\n"
       "\t\tuint32_t magic;\n"
       "\t\tuint8_t uuid[16];\n"
       "\t\tuint32_t stream_id;\n"
       "\t\tuint64_t stream_instance_id;\n"
       "\t};\n};\n\n";
  m += "env {\n\ttracer_name = \"korvil\";\n\ttrace_name = " + Literal(info.source) + ";\n};\n\n";
  // No uuid: the clock is the writing machine's, which the export may not run on.
  m += "clock {\n\tname = monotonic;\n"
       "\tdescription = \"monotonic clock of the machine the trace was written on\";\n"
       "\tfreq = 1000000000;\n"
       "\toffset_s = " +
       std::to_string(info.wallAtZeroNs / 1000000000u) +
       ";\n"
       "\toffset = " +
       std::to_string(info.wallAtZeroNs % 1000000000u) +
       ";\n"
       "\tabsolute = false;\n};\n\n";
  // Laid out like uint64_t, but mapped to the clock, so that readers take such a field as a time.
  // It follows the clock it names.
  m += "typealias integer { size = 64; align = 8; signed = false; map = clock.monotonic.value; } "
       ":= uint64_clock_t;\n\n";
  m += "stream {\n\tid = " + std::to_string(kCtfStreamClass) +
       ";\n"
       "\tpacket.context := struct {\n"
       "\t\tuint64_clock_t timestamp_begin;\n"
       "\t\tuint64_clock_t timestamp_end;\n"
       "\t\tuint64_t content_size;\n"
       "\t\tuint64_t packet_size;\n"
       "\t\tuint64_t packet_seq_num;\n"
       "\t\tuint64_t events_discarded;\n"
       "\t};\n"
       "\tevent.header := struct {\n"
       "\t\tuint16_t id;\n"
       "\t\tuint64_clock_t timestamp;\n"
       "\t};\n};\n\n";
  const std::string stream = std::to_string(kCtfStreamClass);
  m += "event {\n\tname = \"korvil:text\";\n\tid = " + std::to_string(kCtfTextEvent) +
       ";\n\tstream_id = " + stream + ";\n\tfields := struct {\n" + kEntryFields + "\t};\n};\n\n";
  // The entry fields come first, as in the text event; value_count stands before the array because
  // it gives the array's length.
  m += "event {\n\tname = \"korvil:value\";\n\tid = " + std::to_string(kCtfValueEvent) +
       ";\n\tstream_id = " + stream + ";\n\tfields := struct {\n" + kEntryFields +
       "\t\tuint16_t value_count;\n\t\tuint32_t values[value_count];\n\t};\n};\n\n";
  m += "event {\n\tname = \"korvil:lost\";\n\tid = " + std::to_string(kCtfLostEvent) +
       ";\n\tstream_id = " + stream +
       ";\n\tfields := struct {\n\t\tuint64_t count;\n\t\tstring text;\n\t};\n};\n";
  return m;
}

}  // namespace tolvane_cli
