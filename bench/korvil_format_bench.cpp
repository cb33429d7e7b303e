// korvil_snprintf against the C library's snprintf, stb_sprintf and fmt::format_to_n on the
// conversions traces use most, and on a line that mixes them. Every run cycles through a table
// of inputs of mixed sizes so no single value is measured.
//
// Grouping: the C library's %'d follows LC_NUMERIC, which is "C" here and groups nothing;
// stb_sprintf's %'d and fmt::group_digits group with ',' without any locale, the same work as
// %'d here.
#include "korvil/korvil_format.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stb_sprintf.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

// Every input table has this many entries, so one index fits them all; Lines() and Run() rely on
// it.
constexpr std::size_t kInputs = 1024;
// Room for the longest mixed line: 114 characters with a nine-digit negative number,
// -123456.000000 and the 41-character path, so no output is cut short.
constexpr std::size_t kBuffer = 128;

// Built on the first call. The benchmarks call it as an argument of Run, before the timed loop
// starts, so the building isn't measured.
const std::vector<int>& Integers() {
  static const std::vector<int> values = [] {
    // A fixed seed gives every formatter the same numbers, in every run.
    std::mt19937 random(7);
    std::vector<int> v(kInputs);
    for (int& x : v) {
      // Draws the length first, as uniformly drawn ints would nearly all have nine or ten digits.
      // It stops at 9 because the limit, 1000000000, still fits in an int and ten times that would
      // not.
      const int digits = static_cast<int>(random() % 10);
      int limit = 1;
      for (int i = 0; i < digits; ++i) limit *= 10;
      // With 3 digits the limit is 1000 and x lies in 0 to 999; with 0 digits the limit is 1 and x
      // is 0.
      x = static_cast<int>(random() % static_cast<unsigned>(limit));
      if (random() % 4 == 0) x = -x;
    }
    return v;
  }();
  return values;
}

const std::vector<const char*>& Strings() {
  static const std::vector<const char*> values = [] {
    static const char* const kTexts[] = {"ok", "CVCNcuConfigReader", "could not open section",
                                         "/home/user/.local/share/ncu/NCUConfig.ini", "x"};
    std::vector<const char*> v(kInputs);
    // Steps through the texts in the order 0, 2, 4, 1, 3, so lengths of 2, 22, 1, 18 and 41
    // characters follow one another.
    for (std::size_t i = 0; i < kInputs; ++i) v[i] = kTexts[(i * 7) % 5];
    return v;
  }();
  return values;
}

const std::vector<double>& Doubles() {
  static const std::vector<double> values = [] {
    std::mt19937 random(11);
    // The standard fixes the generator's sequence but not how a distribution maps it, so this
    // table may differ between standard libraries.
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::vector<double> v(kInputs);
    const double scales[] = {1.0, 10.0, 1000.0, 0.01, 123456.0};
    // The scale changes with each entry, so neighbours differ in size: up to 1, 10, 1000, 0.01 and
    // 123456 in turn.
    for (std::size_t i = 0; i < kInputs; ++i) v[i] = mantissa(random) * scales[i % 5];
    return v;
  }();
  return values;
}

// The formatter's type is a template parameter, so the call to the lambda can be inlined and adds
// no indirect call to the measured time.
template <class T, class F>
void Run(benchmark::State& state, const std::vector<T>& inputs, F format) {
  char buffer[kBuffer];
  std::size_t i = 0;
  for (auto _ : state) {
    // Keeps the returned length in use; the clobber after it does the same for the bytes in the
    // buffer, which nothing else reads.
    benchmark::DoNotOptimize(format(buffer, inputs[i]));
    benchmark::ClobberMemory();
    // As kInputs is a power of two, the remainder is a mere mask and costs next to nothing beside
    // the formatting.
    i = (i + 1) % kInputs;
  }
}

// The arguments of one mixed line; the format takes them as pid, flags, position, name.
struct Line {
  const char* name;
  int pid;
  unsigned flags;
  double position;
};

const std::vector<Line>& Lines() {
  static const std::vector<Line> values = [] {
    std::vector<Line> v(kInputs);
    // 3 and 1024 have no common factor, so the flags go through all the integers once, in another
    // order than the pids: row 1 takes pid 1 and flags 3. A negative integer becomes a large
    // unsigned one with eight hex digits.
    for (std::size_t i = 0; i < kInputs; ++i)
      v[i] = {Strings()[i], Integers()[i], static_cast<unsigned>(Integers()[(i * 3) % kInputs]),
              Doubles()[i]};
    return v;
  }();
  return values;
}

// Gives format_to_n the behaviour of snprintf: a terminated text, and as result the length the
// whole text would have had, even if it was cut.
template <class... T>
std::size_t Fmt(char* buffer, fmt::format_string<T...> format, T&&... args) {
  // format_to_n writes no terminating null. The byte held back leaves room for it: after 127
  // characters, result.out points at the buffer's last byte.
  const auto result = fmt::format_to_n(buffer, kBuffer - 1, format, std::forward<T>(args)...);
  *result.out = '\0';
  return result.size;
}

// %d
void Korvil_d(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return korvil_snprintf(b, kBuffer, "%d", v); });
}
void Libc_d(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return std::snprintf(b, kBuffer, "%d", v); });
}
void Stb_d(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return stbsp_snprintf(b, kBuffer, "%d", v); });
}
void Fmt_d(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return Fmt(b, "{}", v); });
}

// %'d
void Korvil_grouped_d(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return korvil_snprintf(b, kBuffer, "%'d", v); });
}
void Libc_grouped_d(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return std::snprintf(b, kBuffer, "%'d", v); });
}
void Stb_grouped_d(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return stbsp_snprintf(b, kBuffer, "%'d", v); });
}
void Fmt_grouped_d(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return Fmt(b, "{}", fmt::group_digits(v)); });
}

// %08X
void Korvil_08X(benchmark::State& s) {
  Run(s, Integers(), [](char* b, int v) { return korvil_snprintf(b, kBuffer, "%08X", v); });
}
void Libc_08X(benchmark::State& s) {
  Run(s, Integers(),
      [](char* b, int v) { return std::snprintf(b, kBuffer, "%08X", static_cast<unsigned>(v)); });
}
void Stb_08X(benchmark::State& s) {
  Run(s, Integers(),
      [](char* b, int v) { return stbsp_snprintf(b, kBuffer, "%08X", static_cast<unsigned>(v)); });
}
void Fmt_08X(benchmark::State& s) {
  // Without the cast {fmt} would write -1 as a minus sign and digits, -0000001, where the printf
  // family writes FFFFFFFF.
  Run(s, Integers(), [](char* b, int v) { return Fmt(b, "{:08X}", static_cast<unsigned>(v)); });
}

// %s
void Korvil_s(benchmark::State& s) {
  Run(s, Strings(), [](char* b, const char* v) { return korvil_snprintf(b, kBuffer, "%s", v); });
}
void Libc_s(benchmark::State& s) {
  Run(s, Strings(), [](char* b, const char* v) { return std::snprintf(b, kBuffer, "%s", v); });
}
void Stb_s(benchmark::State& s) {
  Run(s, Strings(), [](char* b, const char* v) { return stbsp_snprintf(b, kBuffer, "%s", v); });
}
void Fmt_s(benchmark::State& s) {
  // Passed as a plain pointer, so that {fmt} too has to search for the end of the text.
  Run(s, Strings(), [](char* b, const char* v) { return Fmt(b, "{}", v); });
}

// %f
void Korvil_f(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return korvil_snprintf(b, kBuffer, "%f", v); });
}
void Libc_f(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return std::snprintf(b, kBuffer, "%f", v); });
}
void Stb_f(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return stbsp_snprintf(b, kBuffer, "%f", v); });
}
void Fmt_f(benchmark::State& s) {
  // The f is needed for equal work: a bare {} writes the shortest text that reads back the same,
  // 0.1 rather than 0.100000.
  Run(s, Doubles(), [](char* b, double v) { return Fmt(b, "{:f}", v); });
}

// %e
void Korvil_e(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return korvil_snprintf(b, kBuffer, "%e", v); });
}
void Libc_e(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return std::snprintf(b, kBuffer, "%e", v); });
}
void Stb_e(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return stbsp_snprintf(b, kBuffer, "%e", v); });
}
void Fmt_e(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return Fmt(b, "{:e}", v); });
}

// %g
void Korvil_g(benchmark::State& s) {
  // Six significant digits, in either notation: 1.5 stays 1.5, while 0.00005, which the scale 0.01
  // can give, becomes 5e-05.
  Run(s, Doubles(), [](char* b, double v) { return korvil_snprintf(b, kBuffer, "%g", v); });
}
void Libc_g(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return std::snprintf(b, kBuffer, "%g", v); });
}
void Stb_g(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return stbsp_snprintf(b, kBuffer, "%g", v); });
}
void Fmt_g(benchmark::State& s) {
  Run(s, Doubles(), [](char* b, double v) { return Fmt(b, "{:g}", v); });
}

// %-20s
void Korvil_left_s(benchmark::State& s) {
  // 20 is a least width, not a limit: "ok" gets 18 spaces after it, the 41-character path goes out
  // whole.
  Run(s, Strings(), [](char* b, const char* v) { return korvil_snprintf(b, kBuffer, "%-20s", v); });
}
void Libc_left_s(benchmark::State& s) {
  Run(s, Strings(), [](char* b, const char* v) { return std::snprintf(b, kBuffer, "%-20s", v); });
}
void Stb_left_s(benchmark::State& s) {
  Run(s, Strings(), [](char* b, const char* v) { return stbsp_snprintf(b, kBuffer, "%-20s", v); });
}
void Fmt_left_s(benchmark::State& s) {
  Run(s, Strings(), [](char* b, const char* v) { return Fmt(b, "{:<20}", v); });
}

// A line as a trace writes it: text, a number, flags, a position and a name.
#define MIXED_LINE "Axis %d: flags %08X, position %f mm, module %-20s done"
void Korvil_mixed(benchmark::State& s) {
  Run(s, Lines(), [](char* b, const Line& v) {
    return korvil_snprintf(b, kBuffer, MIXED_LINE, v.pid, v.flags, v.position, v.name);
  });
}
void Libc_mixed(benchmark::State& s) {
  Run(s, Lines(), [](char* b, const Line& v) {
    return std::snprintf(b, kBuffer, MIXED_LINE, v.pid, v.flags, v.position, v.name);
  });
}
void Stb_mixed(benchmark::State& s) {
  Run(s, Lines(), [](char* b, const Line& v) {
    return stbsp_snprintf(b, kBuffer, MIXED_LINE, v.pid, v.flags, v.position, v.name);
  });
}
void Fmt_mixed(benchmark::State& s) {
  Run(s, Lines(), [](char* b, const Line& v) {
    // The counterpart of MIXED_LINE in {fmt}'s syntax; a change to one must be made in the other,
    // or the four no longer write the same line.
    return Fmt(b, "Axis {}: flags {:08X}, position {:f} mm, module {:<20} done", v.pid, v.flags,
               v.position, v.name);
  });
}

}  // namespace

// Benchmarks run in the order of registration, so the four formatters of one conversion stand
// together in the report.
BENCHMARK(Korvil_d);
BENCHMARK(Libc_d);
BENCHMARK(Stb_d);
BENCHMARK(Fmt_d);
BENCHMARK(Korvil_grouped_d);
BENCHMARK(Libc_grouped_d);
BENCHMARK(Stb_grouped_d);
BENCHMARK(Fmt_grouped_d);
BENCHMARK(Korvil_08X);
BENCHMARK(Libc_08X);
BENCHMARK(Stb_08X);
BENCHMARK(Fmt_08X);
BENCHMARK(Korvil_s);
BENCHMARK(Libc_s);
BENCHMARK(Stb_s);
BENCHMARK(Fmt_s);
BENCHMARK(Korvil_f);
BENCHMARK(Libc_f);
BENCHMARK(Stb_f);
BENCHMARK(Fmt_f);
BENCHMARK(Korvil_e);
BENCHMARK(Libc_e);
BENCHMARK(Stb_e);
BENCHMARK(Fmt_e);
BENCHMARK(Korvil_g);
BENCHMARK(Libc_g);
BENCHMARK(Stb_g);
BENCHMARK(Fmt_g);
BENCHMARK(Korvil_left_s);
BENCHMARK(Libc_left_s);
BENCHMARK(Stb_left_s);
BENCHMARK(Fmt_left_s);
BENCHMARK(Korvil_mixed);
BENCHMARK(Libc_mixed);
BENCHMARK(Stb_mixed);
BENCHMARK(Fmt_mixed);

// Handles the library's command line flags: --benchmark_filter=grouped, for example, runs only the
// four grouping benchmarks.
BENCHMARK_MAIN();
