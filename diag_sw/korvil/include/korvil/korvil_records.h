/// @file
/// The static records that sit beside every call site, and the layout of a buffer entry. The
/// order and width of every field is a format shared with the trace reader and with other
/// processes attached to the same buffer: only add new fields at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "korvil/korvil_export.h"

/// Levels 0..9; a point of level L is written while its module's level is L or more.
enum KorvilLevel : std::uint8_t {
  KORVIL_LEVEL_OFF = 0,
  KORVIL_LEVEL_SYS_ERR = 1,
  KORVIL_LEVEL_SYS_WRN = 2,
  KORVIL_LEVEL_SYS_MSG = 3,
  KORVIL_LEVEL_ERR = 4,
  KORVIL_LEVEL_WRN = 5,
  KORVIL_LEVEL_INF = 6,
  KORVIL_LEVEL_1 = 7,
  KORVIL_LEVEL_2 = 8,
  KORVIL_LEVEL_3 = 9,
};

/// Bits of KorvilTracePoint::level.
///@{
constexpr std::uint8_t KORVIL_LEVEL_MASK = 0x0F;
constexpr std::uint8_t KORVIL_LEVEL_IN_ENTRY = 0x80;
///@}

/// Bits of KorvilTracePoint::kind.
///@{
constexpr std::uint8_t KORVIL_KIND_MESSAGE_NUMBER = 0x80;
constexpr std::uint8_t KORVIL_KIND_CAPTURE_ONCE = 0x40;
constexpr std::uint8_t KORVIL_KIND_FIXED_TEXT = 0x20;
///@}

/// argBytes value that keeps a point out of the point list.
constexpr std::uint16_t KORVIL_ARG_BYTES_UNLISTED = 0xFFFF;

/// The most argument bytes a value point stores; whole 32-bit slots of them, at most 16.
///@{
constexpr unsigned KORVIL_MAX_ARG_BYTES = 67;
constexpr unsigned KORVIL_MAX_ARG_SLOTS = KORVIL_MAX_ARG_BYTES / 4;
constexpr unsigned KORVIL_SLOT_BYTES = 4;
///@}

/// Predefined messages: the first six entries of the message table, by their 1-based number.
///@{
constexpr std::uintptr_t KORVIL_MESSAGE_TRACE_OVERFLOW = 1;  ///< entries lost, as a count
constexpr std::uintptr_t KORVIL_MESSAGE_TABLE_FULL = 2;      ///< points that found the table full
constexpr std::uintptr_t KORVIL_MESSAGE_INDENT = 3;
constexpr std::uintptr_t KORVIL_MESSAGE_SHORT_VALUE = 4;  ///< one 16-bit argument
constexpr std::uintptr_t KORVIL_MESSAGE_TIME = 5;
constexpr std::uintptr_t KORVIL_MESSAGE_TEXT = 6;  ///< the text of a formatted point
constexpr std::uintptr_t KORVIL_MESSAGE_PREDEFINED_COUNT = 6;
///@}
/// The level byte of a predefined message's entry: none (a reader shows "?").
constexpr std::uint8_t KORVIL_MESSAGE_NO_LEVEL = 0x0F;

/// The name of a level (0..9), "?" for anything else.
extern "C" KORVIL_API const char* korvil_level_name(unsigned level);

/// A point's message: a text, or (kind has KORVIL_KIND_MESSAGE_NUMBER) a predefined message's
/// number in the same pointer-sized field. The constructors keep every record constant-initialised.
union KorvilMessage {
  const char* text;       ///< the message text
  std::uintptr_t number;  ///< a predefined message's number
  /// A text message.
  constexpr KorvilMessage(const char* t) : text(t) {}
  /// A predefined message by its number.
  constexpr KorvilMessage(std::uintptr_t n) : number(n) {}
  /// A predefined message by its number, from an int literal.
  constexpr KorvilMessage(int n) : number(static_cast<std::uintptr_t>(n)) {}
};

/// The record of one source file that writes points: its path, interned once.
struct KorvilSourceFile {
  const char* path;          ///< null when the points carry the path
  std::uint16_t nameOffset;  ///< 0 until the base name is interned
};

/// A module's record: its label name, its level bytes, its channels; one per source file
/// (KORVIL_MODULE).
struct KorvilModule {
  KorvilSourceFile* sourceFile;  ///< the source file's record
  const char* name;              ///< the module's label name
  const std::uint8_t* levels;    ///< level byte of channel 0; channel c lies 4 * c bytes further on
  std::uint16_t labelIndex;      ///< 0 until registered, then the 1-based index of the first label
  std::uint8_t defaultLevel;     ///< the level its labels start with
  std::uint8_t channels;         ///< 1..32
  const void* listRef;           ///< non-null: enter the module in the module list
};

/// A trace point's static record beside its call site: module, file, line, message, level and kind.
struct KorvilTracePoint {
  KorvilModule* module;  ///< the module the point belongs to
  const char* file;      ///< the path as compiled, or null when the module's source file carries it
  KorvilMessage message;   ///< the format text or predefined message
  std::uint16_t index;     ///< 0 until registered, then the 1-based message-table index
  std::uint16_t line;      ///< the source line
  std::uint16_t argBytes;  ///< 0, 2, 4 or 8 for the points of this library
  std::uint8_t level;      ///< the point's level, KORVIL_LEVEL_MASK bits and flags
  std::uint8_t kind;       ///< KORVIL_KIND_ bits
};

/// The record of a point of a module with several channels: bit c of channelMask set means the
/// first write on channel c is still to be captured.
struct KorvilChannelTracePoint {
  KorvilTracePoint point;     ///< the point itself
  std::uint32_t channelMask;  ///< channels whose first write is still to be captured
};

/// The layout of an entry in the trace buffer.
///@{
constexpr std::size_t KORVIL_ENTRY_INDEX_OFFSET = 0;    ///< 16 bits: index (and level)
constexpr std::size_t KORVIL_ENTRY_CHANNEL_OFFSET = 2;  ///< 16 bits: channel << 11 | allocator bits
constexpr std::size_t KORVIL_ENTRY_HEADER_SIZE = 16;    ///< bytes 4..15 belong to the allocator
constexpr unsigned KORVIL_ENTRY_CHANNEL_SHIFT = 11;
constexpr unsigned KORVIL_ENTRY_CHANNEL_MASK = 31;
///@}
/// A point with KORVIL_LEVEL_IN_ENTRY writes its level into the top 4 bits of the index word, so
/// its index must stay below the limit: such a point is refused (as by a full table) once 4095
/// messages are registered.
///@{
constexpr unsigned KORVIL_ENTRY_LEVEL_SHIFT = 12;
constexpr std::uint16_t KORVIL_ENTRY_INDEX_MASK = 0x0FFF;
constexpr std::uint32_t KORVIL_LEVEL_IN_ENTRY_INDEX_LIMIT = 0x1000;
///@}

/// Entries and tables hold their 16- and 32-bit fields at any alignment.
inline std::uint16_t korvil_load16(const std::uint8_t* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
/// Reads a 32-bit field at any alignment.
inline std::uint32_t korvil_load32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
/// Writes a 16-bit field at any alignment.
inline void korvil_store16(std::uint8_t* at, std::uint16_t value) {
  std::memcpy(at, &value, sizeof value);
}

/// One buffer of the formatted-text pool.
constexpr std::size_t KORVIL_TEXT_SIZE = 2044;
/// A formatted text of a point, with its length.
struct KorvilText {
  std::uint16_t length;         ///< characters without the NUL
  char text[KORVIL_TEXT_SIZE];  ///< the text and its NUL
};

/// Where every module's levels point until it is registered: 32 slots of 4 bytes whose first
/// byte is 9, so a module's first point always reaches its emit path.
constexpr unsigned KORVIL_MAX_CHANNELS = 32;
/// The level bytes of modules not registered yet.
extern "C" KORVIL_API const std::uint8_t korvil_default_levels[KORVIL_MAX_CHANNELS * 4];
