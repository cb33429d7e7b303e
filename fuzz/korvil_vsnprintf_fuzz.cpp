// Fuzzes the formatter's variable-argument path: the input chooses a format of literal text and
// conversion directives, each with the arguments it takes. korvil_vsnprintf writes it into
// exactly sized heap buffers of several sizes (a write past the size is an AddressSanitizer
// report): the output stays within the size, is terminated, and its length is the result. On
// the directives where the formatter and the C library's vsnprintf are meant to agree (the rules
// the differential test uses), the results must be equal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "format_directives.h"
#include "korvil/korvil_format.h"

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

constexpr std::size_t kMaxArguments = 24;
constexpr std::size_t kMaxDoubles = 8;
constexpr std::size_t kFull = 8192;

// What the current input formats, printed with a failed check.
const std::string* currentFormat = nullptr;
const struct Arguments* currentArguments = nullptr;
void PrintArguments();

void Require(bool condition, const char* what, const char* ours = "", const char* theirs = "") {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\nformat: \"%s\"\nformatter: \"%s\"\nC library: \"%s\"\n",
               what, currentFormat != nullptr ? currentFormat->c_str() : "", ours, theirs);
  PrintArguments();
  std::abort();
}

// The fuzzer's bytes as the shared generator's source of choices.
class BytesSource {
 public:
  explicit BytesSource(FuzzedDataProvider& data) : data_(data) {}
  int Below(int n) { return data_.ConsumeIntegralInRange<int>(0, n - 1); }
  std::uint64_t Bits() { return data_.ConsumeIntegral<std::uint64_t>(); }

 private:
  FuzzedDataProvider& data_;
};

// Integer-class arguments travel as 64-bit slots and doubles in their own registers on this
// platform, so one call with a fixed list of both carries any list the format reads, in order.
struct Arguments {
  std::uint64_t slots[kMaxArguments] = {};
  std::size_t count = 0;
  double doubles[kMaxDoubles] = {};
  std::size_t doubleCount = 0;
  bool Add(std::uint64_t slot) {
    if (count == kMaxArguments) return false;
    slots[count++] = slot;
    return true;
  }
};

void PrintArguments() {
  if (currentArguments == nullptr) return;
  for (std::size_t i = 0; i < currentArguments->count; ++i)
    std::fprintf(stderr, "slot %zu: %llx\n", i,
                 static_cast<unsigned long long>(currentArguments->slots[i]));
  for (std::size_t i = 0; i < currentArguments->doubleCount; ++i)
    std::fprintf(stderr, "double %zu: %g\n", i, currentArguments->doubles[i]);
}

int OursV(char* destination, std::size_t size, const char* format, ...) {
  va_list list;
  va_start(list, format);
  const int n = korvil_vsnprintf(destination, size, format, list);
  va_end(list);
  return n;
}

int TheirsV(char* destination, std::size_t size, const char* format, ...) {
  va_list list;
  va_start(list, format);
  const int n = std::vsnprintf(destination, size, format, list);
  va_end(list);
  return n;
}

template <class F>
int Call(F function, char* destination, std::size_t size, const char* format, const Arguments& a) {
  const std::uint64_t* s = a.slots;
  const double* d = a.doubles;
  return function(destination, size, format, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8],
                  s[9], s[10], s[11], s[12], s[13], s[14], s[15], s[16], s[17], s[18], s[19], s[20],
                  s[21], s[22], s[23], d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

// The slot a directive's value takes: what both formatters read from it is the same value.
std::uint64_t SlotFor(const korvil_format_test::Directive& g, std::uint64_t raw) {
  if (g.conversion == 's')
    return reinterpret_cast<std::uintptr_t>(korvil_format_test::StringFor(raw));
  if (g.conversion == 'c') return 1 + raw % 255;
  if (g.length == "ll") return raw;
  // 'l' reads 32 bits here and a long in the C library: the slot holds the 32-bit value widened.
  const auto low = static_cast<std::uint32_t>(raw);
  if (g.conversion == 'd' || g.conversion == 'i')
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(low)));
  return low;
}

// A directive outside the shared set: the formatter's own flags and conversions, and floating
// point. Only the formatter's own checks apply to these.
std::string OwnDirective(FuzzedDataProvider& data, Arguments& arguments) {
  std::string text = "%";
  const std::string flags = data.ConsumeBytesAsString(data.ConsumeIntegralInRange(0, 3));
  for (char f : flags) text += "-0+ #'=?"[static_cast<unsigned char>(f) % 8];
  if (data.ConsumeBool()) text += std::to_string(data.ConsumeIntegralInRange(0, 300));
  if (data.ConsumeBool()) text += "." + std::to_string(data.ConsumeIntegralInRange(0, 300));
  const char conversion = "dub xXpcefgEGs%"[data.ConsumeIntegralInRange(0, 14)];
  if (conversion == ' ') {  // an 'll' directive of its own
    if (!arguments.Add(data.ConsumeIntegral<std::uint64_t>())) return "";
    return text + "lld";
  }
  if (std::strchr("efgEG", conversion) != nullptr) {
    if (arguments.doubleCount == kMaxDoubles) return "";
    arguments.doubles[arguments.doubleCount++] = data.ConsumeFloatingPoint<double>();
  } else if (conversion == 's') {
    if (!arguments.Add(reinterpret_cast<std::uintptr_t>(
            korvil_format_test::StringFor(data.ConsumeIntegral<std::uint8_t>()))))
      return "";
  } else if (conversion != '%') {
    // A character of value 0 would end the text early; any other value is fair.
    const std::uint64_t value = data.ConsumeIntegral<std::uint64_t>();
    if (!arguments.Add(conversion == 'c' ? 1 + value % 255 : value)) return "";
  }
  return text + conversion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  BytesSource source(data);
  Arguments arguments;
  std::string format;
  bool comparable = true;
  const int pieces = data.ConsumeIntegralInRange(1, 8);
  for (int i = 0; i < pieces && data.remaining_bytes() > 0; ++i) {
    switch (data.ConsumeIntegralInRange(0, 3)) {
      case 0: {  // literal text, '%' spelled as a directive of its own
        for (char c : data.ConsumeRandomLengthString(40)) {
          if (c == '\0') continue;
          format += c;
          if (c == '%') format += '%';
        }
        break;
      }
      case 1:
        comparable = false;
        format += OwnDirective(data, arguments);
        break;
      default: {
        const korvil_format_test::Directive g = korvil_format_test::NextDirective(source);
        const std::uint64_t raw = korvil_format_test::NextValue(source, g.length == "ll");
        const std::size_t needed = 1 + (g.starWidth ? 1 : 0) + (g.starPrecision ? 1 : 0);
        if (arguments.count + needed > kMaxArguments) break;
        if (g.starWidth) arguments.Add(static_cast<std::uint64_t>(g.width));
        if (g.starPrecision) arguments.Add(static_cast<std::uint64_t>(g.precision));
        arguments.Add(SlotFor(g, raw));
        if (korvil_format_test::DiffersOnPurpose(g, korvil_format_test::IsZeroValue(g, raw)))
          comparable = false;
        format += g.format;
        break;
      }
    }
  }

  currentFormat = &format;
  currentArguments = &arguments;
  std::unique_ptr<char[]> full(new char[kFull]);
  const int fullLength = Call(OursV, full.get(), kFull, format.c_str(), arguments);
  Require(fullLength >= 0 && static_cast<std::size_t>(fullLength) < kFull, "result within size");
  Require(std::strlen(full.get()) == static_cast<std::size_t>(fullLength), "result is length",
          full.get());

  if (comparable) {
    std::unique_ptr<char[]> theirs(new char[kFull]);
    const int theirLength = Call(TheirsV, theirs.get(), kFull, format.c_str(), arguments);
    if (theirLength >= 0 && static_cast<std::size_t>(theirLength) < kFull) {
      Require(theirLength == fullLength &&
                  std::memcmp(theirs.get(), full.get(), static_cast<std::size_t>(fullLength)) == 0,
              "agrees with the C library", full.get(), theirs.get());
    }
  }

  static const std::size_t kSizes[] = {1, 2, 3, 7, 16, 33, 100, 511};
  for (std::size_t bufferSize : kSizes) {
    std::unique_ptr<char[]> exact(new char[bufferSize]);
    const int written = Call(OursV, exact.get(), bufferSize, format.c_str(), arguments);
    Require(written >= 0 && static_cast<std::size_t>(written) < bufferSize, "within the size");
    Require(std::strlen(exact.get()) == static_cast<std::size_t>(written), "terminated at result",
            exact.get());
    // A width wider than the room left is cut to the room, so a cut text is not always the
    // start of the full one; a text that fits is the same.
    if (static_cast<std::size_t>(fullLength) < bufferSize) {
      Require(written == fullLength &&
                  std::memcmp(exact.get(), full.get(), static_cast<std::size_t>(written)) == 0,
              "same text in a buffer it fits", exact.get(), full.get());
    }
  }
  char untouched = 'x';
  Require(Call(OursV, &untouched, 0, format.c_str(), arguments) == 0 && untouched == 'x',
          "size 0 writes nothing");
  return 0;
}
