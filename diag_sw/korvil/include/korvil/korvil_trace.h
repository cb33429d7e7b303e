/// @file
/// Call-site macros and emit paths of the trace facility.
///
/// A source file that writes trace points names its module once, at namespace scope:
///
/// @code{.unparsed}
///   KORVIL_MODULE("tolvane");
/// @endcode
///
/// and then writes points with
///
/// @code{.unparsed}
///   KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", pid);  // raw 32-bit values
///   KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "could not get section \"%s\" !", name.c_str());
/// @endcode
///
/// The gate is one byte comparison at the call site. Nothing in the argument list of either macro
/// is evaluated unless the gate lets the point through, so a conversion written there (a wide
/// string turned into 8 bits for a %s) costs nothing while the point is off. The format of either
/// macro is a string literal, checked at compile time against the facility's own formatter
/// (korvil_format_check.h): a call site whose arguments it would misread does not compile.
#pragma once

#include <cstdint>
#include <type_traits>

#include "korvil/korvil_export.h"
#include "korvil/korvil_format.h"
#include "korvil/korvil_format_check.h"
#include "korvil/korvil_records.h"

extern "C" {
/// Writes an entry of the point on the channel, with the raw 32-bit argument slots its argBytes
/// names; nothing before an attach or when the point can't be registered.
KORVIL_API void korvil_trace(KorvilTracePoint* point, unsigned channel, ...);
/// The same write for the call sites with none, one or two 32-bit slots, which the point macros
/// use: the values stay in registers.
///@{
KORVIL_API void korvil_trace_0(KorvilTracePoint* point, unsigned channel);
KORVIL_API void korvil_trace_1(KorvilTracePoint* point, unsigned channel, std::uint32_t slot0);
KORVIL_API void korvil_trace_2(KorvilTracePoint* point, unsigned channel, std::uint32_t slot0,
                               std::uint32_t slot1);
///@}
/// Writes an entry of the point with `length` characters of text, cut to what the entry holds.
KORVIL_API void korvil_emit_text(KorvilTracePoint* point, unsigned channel, const char* text,
                                 unsigned length);
/// Formats into a buffer of the pool; null before an attach or when the pool is empty.
/// korvil_trace_text gives it back.
KORVIL_API KorvilText* korvil_format(const char* format, ...);
/// Writes the formatted text as an entry of the point and gives a pool buffer back; a null text
/// writes nothing.
KORVIL_API void korvil_trace_text(KorvilTracePoint* point, unsigned channel, KorvilText* text);
/// A formatted point in one call: formats into a buffer of the calling thread, never one of the
/// pool, and writes the text as korvil_trace_text does. Nothing is formatted before an attach.
KORVIL_API void korvil_trace_format(KorvilTracePoint* point, unsigned channel, const char* format,
                                    ...);
/// The formatted point of the point macro: the same write from a format compiled at build time
/// (korvil_format_compiled) and its arguments.
KORVIL_API void korvil_trace_compiled(KorvilTracePoint* point, unsigned channel, const char* format,
                                      const KorvilDirective* directives,
                                      const KorvilArg* arguments);
/// A formatted point of a module not registered yet, past its gate: whether to build its text.
/// Before an attach the point is only counted, as every point is, and its arguments are never
/// evaluated; after one the module registers here and the point's level is checked against it.
KORVIL_API bool korvil_text_admit(KorvilTracePoint* point, unsigned channel);
}

/// The level gate: the module's current level byte of channel 0 against the point's level.
/// Registration republishes `levels` while other threads read it, hence the atomic loads; on
/// the machines we build for both are plain loads.
inline bool korvil_gate(const KorvilModule* module, std::uint8_t level) {
  const std::uint8_t* levels = __atomic_load_n(&module->levels, __ATOMIC_ACQUIRE);
  return __atomic_load_n(levels, __ATOMIC_RELAXED) >= level;
}

namespace korvil::detail {

/// Bytes of raw arguments a value of type T takes in an entry: one 32-bit slot, two for a 64-bit
/// value. Only integers and enumerations are raw arguments.
template <typename T>
constexpr std::uint16_t SlotBytes() {
  using U = std::remove_cv_t<std::remove_reference_t<T>>;
  static_assert(std::is_integral_v<U> || std::is_enum_v<U>,
                "raw trace arguments are integers; format other values with KORVIL_TRACE_TEXT");
  static_assert(sizeof(U) <= 8, "a raw trace argument is at most 64 bits");
  return sizeof(U) <= 4 ? 4 : 8;
}

/// Declared only: sizeof of its result is the argument bytes of a list, without evaluating it.
template <typename... T>
char (&ArgBytes(T&&...))[(std::uint16_t{0} + ... + SlotBytes<T>()) + 1];

}  // namespace korvil::detail

#define KORVIL_ARG_BYTES_(...) \
  static_cast<std::uint16_t>(sizeof(::korvil::detail::ArgBytes(__VA_ARGS__)) - 1)

/// Declares the module record of this source file (and its source-file record), named `name`,
/// with one channel and the default level INF.
#define KORVIL_MODULE(name)                                                            \
  namespace {                                                                          \
  KorvilSourceFile korvil_source_file_ = {nullptr, 0};                                 \
  KorvilModule korvil_module_ = {&korvil_source_file_, name, korvil_default_levels, 0, \
                                 KORVIL_LEVEL_INF,     1,    &korvil_module_};         \
  }                                                                                    \
  static_assert(true, "")

#include "korvil/korvil_trace_inline.h"
