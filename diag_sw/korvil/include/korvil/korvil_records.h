/// @file
/// The static records that sit beside every call site. They live in the process only; what a
/// buffer stores of them is laid out in korvil_buffer_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_export.h"

/// argBytes value that keeps a point out of the point list.
constexpr std::uint16_t KORVIL_ARG_BYTES_UNLISTED = 0xFFFF;

/// The name of a level (0..9), "?" for anything else: KorvilLevelName, for callers outside C++.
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
  /// 0 until registered and, for a capture-once point, captured; then, for a value point that
  /// keeps its level out of the entry and whose entry takes exactly the size it asks for, that
  /// size: such a point's write needs no other check of its record.
  std::uint16_t plainSize = 0;
};

/// The record of a point of a module with several channels: bit c of channelMask set means the
/// first write on channel c is still to be captured.
struct KorvilChannelTracePoint {
  KorvilTracePoint point;     ///< the point itself
  std::uint32_t channelMask;  ///< channels whose first write is still to be captured
};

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
