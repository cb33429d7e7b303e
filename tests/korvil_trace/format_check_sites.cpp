// Call sites for the compile-time format check. Built as it stands, it holds the sites that must
// compile: the whole dialect of the trace formatter, each conversion with the argument it reads.
// Built with KORVIL_BAD_SITE_<name> defined, it holds one site that must not compile (the test
// table in CMakeLists.txt names the check that must stop it).
#include <cstdint>
#include <string>

#include "korvil/korvil_trace.h"

KORVIL_MODULE("format_check");

namespace {

enum Colour { kRed };
enum class Wide64 : std::uint64_t { kBig };

}  // namespace

void GoodSites(int i, unsigned u, std::int64_t i64, std::uint64_t u64, char c, bool b, short s,
               float f, double d, const std::string& text, const void* pointer) {
  // Formatted points: arguments passed as the formatter reads them.
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "plain text, 100%% sure");
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%d %i %u %o %x %X %b", i, i, u, u, u, u, u);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%lld %llu %llx %llb", i64, u64, u64, u64);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%-5d|%=7u|%05x|%+d|% d|%#o|%'u|%?d", i, u, u, i, i, u, u, i);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%hd %hhu %ld %lu", s, c, i, u);  // h and l read 32 bits
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%*d %.*s %-*.*s", 4, i, 3, text.c_str(), 9, 2, "ab");
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%c %c %d %d", c, 'x', b, kRed);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%f %e %g %E %F %G %Lf", d, f, d, d, f, d, d);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%s %s %s", text.c_str(), "literal", nullptr);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%p %p %p", pointer, &i, text.c_str());
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%llu", Wide64::kBig);
  // Value points: each argument takes the slots its conversion reads.
  KORVIL_TRACE(KORVIL_LEVEL_INF, "no arguments");
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%d %u %x %c %p", i, u, u, c, u);
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%llX then %d", u64, i);
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%'u ticks, %*d", u, 6, i);
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%f from its bits", u64);

  (void)i64;
}

void BadSite(long l, unsigned long ul, std::size_t count, const std::string& name,
             const wchar_t* wide, int i, double d, std::uint64_t u64, long double ld) {
#if defined(KORVIL_BAD_SITE_size_modifier)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%zu items in \"%s\"", count, name.c_str());
#elif defined(KORVIL_BAD_SITE_wide_string)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%ls", wide);
#elif defined(KORVIL_BAD_SITE_long_as_32_bits)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%lu", ul);
#elif defined(KORVIL_BAD_SITE_signed_long_as_32_bits)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%ld", l);
#elif defined(KORVIL_BAD_SITE_int_for_ll)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%lld", i);
#elif defined(KORVIL_BAD_SITE_integer_for_string)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%s", i);
#elif defined(KORVIL_BAD_SITE_integer_for_double)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%f", i);
#elif defined(KORVIL_BAD_SITE_double_for_integer)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%d", d);
#elif defined(KORVIL_BAD_SITE_long_double)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%Lf", ld);
#elif defined(KORVIL_BAD_SITE_integer_for_pointer)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%p", i);
#elif defined(KORVIL_BAD_SITE_wide_star)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%*d", count, i);
#elif defined(KORVIL_BAD_SITE_missing_argument)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%d and %d", i);
#elif defined(KORVIL_BAD_SITE_extra_argument)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%d", i, i);
#elif defined(KORVIL_BAD_SITE_unfinished)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "100%", i);
#elif defined(KORVIL_BAD_SITE_std_string)
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%s", name);
#elif defined(KORVIL_BAD_SITE_value_64_for_32)
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%u items", count);
#elif defined(KORVIL_BAD_SITE_value_32_for_ll)
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%llx", i);
#elif defined(KORVIL_BAD_SITE_value_string)
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%s", i);
#elif defined(KORVIL_BAD_SITE_value_missing)
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%d of %d", i);
#elif defined(KORVIL_BAD_SITE_value_extra)
  KORVIL_TRACE(KORVIL_LEVEL_INF, "done", i);
#elif defined(KORVIL_BAD_SITE_value_unknown)
  KORVIL_TRACE(KORVIL_LEVEL_INF, "%zu", count);
#endif
  (void)l, (void)ul, (void)count, (void)name, (void)wide, (void)i, (void)d, (void)u64, (void)ld;
}
