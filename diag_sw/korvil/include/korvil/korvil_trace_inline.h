/// @file
/// The point macros and the inline step that turns a call site's values into 32-bit slots.
/// Included by korvil_trace.h, which it includes in turn so that it stands on its own.
#pragma once

#include "korvil/korvil_trace.h"

#include <cstddef>
#include <utility>

#include "korvil/korvil_format_inline.h"

namespace korvil::detail {

template <std::size_t... I>
inline void TraceSlots(KorvilTracePoint* point, const std::uint32_t* slots,
                       std::index_sequence<I...>) {
  korvil_trace(point, 0u, slots[I]...);
}

/// Flattens the values into 32-bit slots, a 64-bit value as its low then its high half (the
/// order in which a 32-bit caller would push it), and writes them as one entry of the point.
template <typename... T>
inline void Trace(KorvilTracePoint* point, T... values) {
  constexpr std::size_t kSlots = (std::size_t{0} + ... + SlotBytes<T>()) / 4;
  std::uint32_t slots[kSlots == 0 ? 1 : kSlots] = {};
  std::size_t next = 0;
  auto put = [&](auto value) {
    const auto wide = static_cast<std::uint64_t>(value);
    slots[next++] = static_cast<std::uint32_t>(wide);
    if constexpr (sizeof(value) > 4) slots[next++] = static_cast<std::uint32_t>(wide >> 32);
  };
  (put(values), ...);
  (void)put;
  if constexpr (kSlots == 0)
    korvil_trace_0(point, 0u);
  else if constexpr (kSlots == 1)
    korvil_trace_1(point, 0u, slots[0]);
  else if constexpr (kSlots == 2)
    korvil_trace_2(point, 0u, slots[0], slots[1]);
  else
    TraceSlots(point, slots, std::make_index_sequence<kSlots>{});
}

/// A formatted point's write, once past its gate and admitted: a decimal-only format is written
/// here and handed to the text write; any other goes to korvil_trace_compiled with its arguments
/// in a list.
template <class Format, typename... T>
inline void TraceText(KorvilTracePoint* point, Format format, T... values) {
  static constexpr auto program = KORVIL_COMPILED_OF_(format);
  if constexpr (program.decimalOnly && program.longest < KORVIL_TEXT_SIZE) {
    const std::uint32_t numbers[sizeof...(T) + 1] = {static_cast<std::uint32_t>(values)..., 0};
    char text[program.longest + 1];
    const std::size_t length = FormatDecimalOnly(text, format, numbers);
    korvil_emit_text(point, 0u, text, static_cast<unsigned>(length));
  } else {
    const KorvilArg arguments[sizeof...(T) + 1] = {TextArg(values)..., KorvilArg{}};
    korvil_trace_compiled(point, 0u, format(), program.directives, arguments);
  }
}

/// Past the gate of a formatted point: a registered module goes on at once.
inline bool TextAdmitted(KorvilTracePoint* point) {
  return __atomic_load_n(&point->module->labelIndex, __ATOMIC_RELAXED) != 0 ||
         korvil_text_admit(point, 0u);
}

}  // namespace korvil::detail

/// The static record of one call site of `module`. `file` is the path as compiled, or null when
/// the module's source-file record carries it.
#define KORVIL_POINT_(module, file, message, argBytes, level, kind)              \
  static KorvilTracePoint korvil_point_ = {&(module),                            \
                                           file,                                 \
                                           KorvilMessage(message),               \
                                           0,                                    \
                                           static_cast<std::uint16_t>(__LINE__), \
                                           argBytes,                             \
                                           static_cast<std::uint8_t>(level),     \
                                           static_cast<std::uint8_t>(kind)}

#define KORVIL_GATE_(module, level) korvil_gate(&(module), static_cast<std::uint8_t>(level))

/// A point of `module` whose raw integer arguments go into the entry.
#define KORVIL_TRACE_VALUES_(module, file, level, kind, message, ...)                        \
  do {                                                                                       \
    KORVIL_POINT_(module, file, message, KORVIL_ARG_BYTES_(__VA_ARGS__), level, kind);       \
    if (KORVIL_GATE_(module, level)) ::korvil::detail::Trace(&korvil_point_, ##__VA_ARGS__); \
  } while (0)

/// A fixed-text point; its raw integer arguments go into the entry and are formatted by a reader.
#define KORVIL_TRACE(level, message, ...)                                                  \
  do {                                                                                     \
    KORVIL_CHECK_VALUE_FORMAT_(message, ##__VA_ARGS__);                                    \
    KORVIL_TRACE_VALUES_(korvil_module_, __FILE__, level, KORVIL_KIND_FIXED_TEXT, message, \
                         ##__VA_ARGS__);                                                   \
  } while (0)

/// A point whose text is formatted in the process, after the gate, into the thread's own buffer.
/// Its format is compiled here into directives, so that the write only converts its arguments
/// and copies literal runs; before an attach the point is only counted.
#define KORVIL_TRACE_TEXT(level, format, ...)                                                    \
  do {                                                                                           \
    KORVIL_POINT_(korvil_module_, __FILE__, KORVIL_MESSAGE_TEXT, 0, level,                       \
                  KORVIL_KIND_MESSAGE_NUMBER);                                                   \
    KORVIL_CHECK_TEXT_FORMAT_(format, ##__VA_ARGS__);                                            \
    if (KORVIL_GATE_(korvil_module_, level) && ::korvil::detail::TextAdmitted(&korvil_point_)) { \
      ::korvil::detail::TraceText(                                                               \
          &korvil_point_, [] { return format; }, ##__VA_ARGS__);                                 \
    }                                                                                            \
  } while (0)
