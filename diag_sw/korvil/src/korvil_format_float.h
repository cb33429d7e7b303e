// Floating-point texts of the formatter: the sign apart, a number's text is built here into a
// work area of at most kFloatTextMax characters. The digits come from scaling the value into
// [0.1, 1) by repeated multiplication and then peeling them off one by one; at most 15 digits
// are produced, the rest of a longer request is written as zeros.
#pragma once

#include <cstdint>
#include <cstring>

namespace korvil::format_detail {

inline constexpr int kFloatTextMax = 30;
inline constexpr int kMaxFloatDigits = 15;

// Writer into the float work area. The forms below keep their texts within kFloatTextMax;
// the area has a little more room so that a text too long shows in the tests instead of being
// cut here, and anything past the area is dropped rather than written out of bounds.
class FloatText {
 public:
  void put(char c) {
    if (length_ < kArea) text_[length_++] = c;
  }
  void zeros(int count) {
    while (count-- > 0) put('0');
  }
  void digits(const char* from, int count) {
    for (int i = 0; i < count; ++i) put(from[i]);
  }
  // Drops trailing zeros, then a trailing point.
  void trimZeros() {
    while (length_ > 0 && text_[length_ - 1] == '0') --length_;
    if (length_ > 0 && text_[length_ - 1] == '.') --length_;
  }
  const char* data() const { return text_; }
  int size() const { return length_; }

 private:
  static constexpr int kArea = kFloatTextMax + 8;
  char text_[kArea];
  int length_ = 0;
};

// A non-zero finite magnitude m x 10^exponent with m in [0.1, 1).
struct Scaled {
  double mantissa;
  int exponent;
};

inline Scaled Scale(double magnitude) {
  Scaled s{magnitude, 0};
  while (s.mantissa >= 1.0) {
    s.mantissa *= 0.1;
    ++s.exponent;
  }
  while (s.mantissa < 0.1) {
    s.mantissa *= 10.0;
    --s.exponent;
  }
  return s;
}

// Produces up to `wanted` digits (at most 15) of a scaled value, rounded on the next digit;
// a carry out of the first digit adds one to the exponent. Returns the number of digits.
inline int Digits(Scaled& s, int wanted, char* out) {
  if (wanted < 0) return 0;
  if (wanted == 0) {
    out[0] = (10.0 * s.mantissa + 0.05 >= 5.0) ? '1' : '0';
    ++s.exponent;
    return 1;
  }
  const int count = wanted > kMaxFloatDigits ? kMaxFloatDigits : wanted;
  double m = s.mantissa;
  for (int i = 0; i < count; ++i) {
    m *= 10.0;
    int digit = static_cast<int>(m);
    // Rounding in the scaling can leave m a hair below 1.0 that turns into 10 here.
    if (digit > 9) digit = 9;
    out[i] = static_cast<char>('0' + digit);
    m -= digit;
  }
  if (static_cast<int>(10.0 * m + 0.05) >= 5) {
    int i = count - 1;
    while (i >= 0 && out[i] == '9') out[i--] = '0';
    if (i >= 0) {
      ++out[i];
    } else {
      out[0] = '1';
      ++s.exponent;
    }
  }
  return count;
}

inline void Exponent(FloatText& t, bool upper, int exponent) {
  t.put(upper ? 'E' : 'e');
  t.put(exponent < 0 ? '-' : '+');
  const int e = exponent < 0 ? -exponent : exponent;
  if (e >= 100) t.put(static_cast<char>('0' + e / 100));
  t.put(static_cast<char>('0' + e / 10 % 10));
  t.put(static_cast<char>('0' + e % 10));
}

// Exponent form with `significant` digits. `forcePoint`: write the point even without
// fraction digits; `trim`: drop trailing zeros and then a trailing point.
inline void ExponentForm(FloatText& t, bool zero, Scaled s, int significant, bool upper,
                         bool forcePoint, bool trim) {
  char d[kMaxFloatDigits] = {'0'};
  const int n = zero ? 1 : Digits(s, significant, d);
  t.put(d[0]);
  if (significant > 1 || forcePoint) t.put('.');
  t.digits(d + 1, n - 1);
  t.zeros(significant - n);
  if (trim) t.trimZeros();
  Exponent(t, upper, zero ? 0 : s.exponent - 1);
}

inline void StyleE(FloatText& t, bool zero, Scaled s, int precision, bool upper, bool alt) {
  if (precision + 8 > kFloatTextMax) precision = 22;
  ExponentForm(t, zero, s, precision + 1, upper, alt, false);
}

inline void StyleG(FloatText& t, bool zero, Scaled s, int precision, bool upper, bool alt) {
  int p = precision == 0 ? 1 : precision;
  if (zero) {
    t.put('0');
    if (alt) {
      if (3 + p > kFloatTextMax) p = kFloatTextMax - 3;
      t.put('.');
      t.zeros(p - 1);
    }
    return;
  }
  if (s.exponent < -4 || s.exponent > p) {
    if (p + 8 > kFloatTextMax) p = 22;
    ExponentForm(t, false, s, p, upper, true, !alt);
    return;
  }
  if (s.exponent > 0) {
    if (2 + p > kFloatTextMax) p = kFloatTextMax - 2;
    // More integer digits than the reduced precision: the fixed text would pass the limit
    // (zeros for every integer position), so the exponent form is used, as for %f.
    if (s.exponent > p) {
      if (p + 8 > kFloatTextMax) p = 22;
      ExponentForm(t, false, s, p, upper, true, !alt);
      return;
    }
  } else if (3 - s.exponent + p > kFloatTextMax) {
    p = kFloatTextMax - 3 + s.exponent;
  }
  char d[kMaxFloatDigits];
  const int n = Digits(s, p, d);
  const int e = s.exponent;
  if (e <= 0) {
    t.put('0');
    t.put('.');
    t.zeros(-e);
    t.digits(d, n);
    if (alt) {
      t.zeros(p - n);
    } else {
      t.trimZeros();
    }
    return;
  }
  for (int i = 0; i < e; ++i) t.put(i < n ? d[i] : '0');
  if (alt) {
    t.put('.');
    for (int i = e; i < p; ++i) t.put(i < n ? d[i] : '0');
    return;
  }
  if (n > e) {
    int last = n;
    while (last > e && d[last - 1] == '0') --last;
    if (last > e) {
      t.put('.');
      t.digits(d + e, last - e);
    }
  }
}

inline void StyleF(FloatText& t, bool zero, Scaled s, int precision, bool upper, bool alt) {
  const int p = precision;
  if (p + 3 + (s.exponent > 0 ? s.exponent : 0) > kFloatTextMax) {
    StyleG(t, zero, s, p, upper, alt);
    return;
  }
  const bool point = p > 0 || alt;
  if (zero) {
    t.put('0');
    if (point) {
      t.put('.');
      t.zeros(p);
    }
    return;
  }
  // The digits asked for are those from the first significant one down to the last fraction
  // position, so a value below 0.1 rounds at the P-th fraction digit like any other.
  char d[kMaxFloatDigits];
  const int n = Digits(s, s.exponent + p, d);
  const int e = s.exponent;
  if (e <= 0) {
    t.put('0');
    if (!point) return;
    t.put('.');
    const int leading = -e < p ? -e : p;
    t.zeros(leading);
    const int shown = n < p - leading ? n : p - leading;
    t.digits(d, shown);
    t.zeros(p - leading - shown);
    return;
  }
  for (int i = 0; i < e; ++i) t.put(i < n ? d[i] : '0');
  if (!point) return;
  t.put('.');
  for (int i = 0; i < p; ++i) t.put(e + i < n ? d[e + i] : '0');
}

// Builds the text of a floating conversion (`e E f F g G`) without its sign; `*negative` tells
// whether the value carries a minus sign. INF and NAN always carry a sign (see the caller).
inline int BuildFloat(double value, char conversion, int precision, bool alt, FloatText& t,
                      bool* negative, bool* special) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  *negative = (bits >> 63) != 0;
  const unsigned exponentBits = static_cast<unsigned>(bits >> 52) & 0x7FFu;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  *special = exponentBits == 0x7FFu;
  if (*special) {
    const char* text = fraction != 0 ? "NAN" : "INF";
    t.digits(text, 3);
    return t.size();
  }
  const bool zero = exponentBits == 0;  // zero and denormals
  const double magnitude = *negative ? -value : value;
  const Scaled s = zero ? Scaled{0.0, 0} : Scale(magnitude);
  const int p = precision < 0 ? 6 : precision;
  switch (conversion) {
    case 'e':
    case 'E':
      StyleE(t, zero, s, p, conversion == 'E', alt);
      break;
    case 'f':
    case 'F':
      StyleF(t, zero, s, p, conversion == 'F', alt);
      break;
    default:
      StyleG(t, zero, s, p, conversion == 'G', alt);
      break;
  }
  return t.size();
}

}  // namespace korvil::format_detail
