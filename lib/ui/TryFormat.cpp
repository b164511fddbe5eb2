// Positional formatting in the style of the system's resource strings (%s, %d, %u, %0:s ...).
#include "ui/TryFormat.h"

#include "l10n/Translate.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace ui {
namespace {

// Every mismatch between the format and its arguments throws this, and TryFormat catches it.
struct FormatError : std::runtime_error {
  FormatError() : std::runtime_error("format error") {}
};

// Widens byte by byte. It is only given the ASCII output of snprintf.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Walks the format once. next_ is the shared argument cursor: each conversion and each "*" advance
// it, and an index prefix moves it.
class Formatter {
 public:
  Formatter(std::u16string_view fmt, std::initializer_list<FormatArg> args) : fmt_(fmt), args_(args) {}

  std::u16string Run() {
    std::u16string out;
    size_t i = 0;
    while (i < fmt_.size()) {
      const char16_t c = fmt_[i++];
      if (c != u'%') {
        out += c;
        continue;
      }
      // A lone "%" at the end of the format is an error.
      if (i >= fmt_.size()) throw FormatError();
      if (fmt_[i] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      out += Spec(i);
    }
    return out;
  }

 private:
  // Reads digits or "*" at i; -1 when there are none.
  int Number(size_t& i) {
    // "*" takes the next argument, which must be an integer. A double or a text argument throws.
    if (i < fmt_.size() && fmt_[i] == u'*') {
      ++i;
      const auto& v = Next().value();
      if (const auto* n = std::get_if<std::int64_t>(&v)) return static_cast<int>(*n);
      if (const auto* n = std::get_if<std::uint64_t>(&v)) return static_cast<int>(*n);
      throw FormatError();
    }
    int n = -1;
    while (i < fmt_.size() && fmt_[i] >= u'0' && fmt_[i] <= u'9') {
      // n starts at -1 to mean no digits. For "12" it goes 1, then 12. The limit of 100000 stops
      // int overflow.
      n = (n < 0 ? 0 : n) * 10 + (fmt_[i++] - u'0');
      if (n > 100000) throw FormatError();
    }
    return n;
  }

  const FormatArg& Next() {
    if (next_ >= args_.size()) throw FormatError();
    return args_[next_++];
  }

  std::u16string Spec(size_t& i) {
    // A number followed by ":" is an argument index. "%1:s" sets the cursor to the second
    // argument, and later plain specs continue from there. A bare ":" means index 0.
    int first = Number(i);
    if (i < fmt_.size() && fmt_[i] == u':') {
      if (first < 0) first = 0;
      next_ = static_cast<size_t>(first);
      ++i;
      first = -1;
    }
    bool left = false;
    // A "-" is only read when no digits came before it. Digits without ":" are already the width.
    if (first < 0 && i < fmt_.size() && fmt_[i] == u'-') {
      left = true;
      ++i;
    }
    const int width = first >= 0 ? first : Number(i);
    int precision = -1;
    if (i < fmt_.size() && fmt_[i] == u'.') {
      ++i;
      precision = Number(i);
    }
    // A spec that ends before its type letter is an error.
    if (i >= fmt_.size()) throw FormatError();
    const char16_t type = fmt_[i++];
    std::u16string text = Convert(type, Next(), precision);
    // Width only pads, never cuts. Width 5 on "42" gives "   42", or "42   " with "-".
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
      const std::u16string pad(static_cast<size_t>(width) - text.size(), u' ');
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  static std::u16string Convert(char16_t type, const FormatArg& arg, int precision) {
    const auto& v = arg.value();
    char buffer[512];
    // OR-ing 0x20 lowercases an ASCII letter, so "D" and "d" take the same branch.
    switch (type | 0x20) {  // letters in either case
      case u'd':
      case u'u':
      case u'x': {
        std::uint64_t magnitude = 0;
        bool negative = false;
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
          if (type == u'u' || type == u'U' || (type | 0x20) == u'x') {
            // Unsigned forms show a negative 32-bit value as its unsigned counterpart.
            magnitude = (*n < 0 && *n >= INT32_MIN) ? static_cast<std::uint32_t>(*n) : static_cast<std::uint64_t>(*n);
          } else {
            negative = *n < 0;
            // Negating after the cast to unsigned gives the magnitude even of INT64_MIN without
            // signed overflow. For example, -5 becomes 5 with negative set.
            magnitude = negative ? 0 - static_cast<std::uint64_t>(*n) : static_cast<std::uint64_t>(*n);
          }
        } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
          magnitude = *u;
        } else {
          throw FormatError();
        }
        // Hexadecimal is printed in capitals.
        std::snprintf(buffer, sizeof buffer, (type | 0x20) == u'x' ? "%" PRIX64 : "%" PRIu64, magnitude);
        std::string digits = buffer;
        // Precision pads the digits with zeros before the sign is added, so -7 with ".3" gives
        // "-007".
        if (precision > 0 && digits.size() < static_cast<size_t>(precision))
          digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        return Ascii((negative ? "-" : "") + digits);
      }
      case u's': {
        const auto* s = std::get_if<std::u16string>(&v);
        if (!s) throw FormatError();
        // For text, precision is a maximum length, so "%.2s" of "abc" gives "ab".
        if (precision >= 0 && s->size() > static_cast<size_t>(precision))
          return s->substr(0, static_cast<size_t>(precision));
        return *s;
      }
      case u'f':
      case u'e':
      case u'g':
      case u'n': {
        double d = 0;
        if (const auto* f = std::get_if<double>(&v))
          d = *f;
        else if (const auto* n = std::get_if<std::int64_t>(&v))
          d = static_cast<double>(*n);
        else if (const auto* u = std::get_if<std::uint64_t>(&v))
          d = static_cast<double>(*u);
        else
          throw FormatError();
        const char conv = (type | 0x20) == u'n' ? 'f' : static_cast<char>(type | 0x20);
        const char spec[] = {'%', '.', '*', conv, '\0'};
        // Without a precision, "g" shows 15 digits and the others 2. Any given precision is capped
        // at 100.
        const int prec = precision >= 0 ? std::min(precision, 100) : ((type | 0x20) == u'g' ? 15 : 2);
        std::snprintf(buffer, sizeof buffer, spec, prec, d);
        return Ascii(buffer);
      }
      default: throw FormatError();
    }
  }

  std::u16string_view fmt_;
  std::vector<FormatArg> args_;
  // The cursor persists across specs, which lets one index prefix steer the specs after it.
  size_t next_ = 0;
};

}  // namespace

// Any exception from formatting returns "Format error: " followed by the format. A failing
// translation falls back to the untranslated prefix.
std::u16string TryFormat(std::u16string_view fmt, std::initializer_list<FormatArg> args) {
  try {
    return Formatter(fmt, args).Run();
  } catch (...) {
    try {
      return l10n::gettext(u"Format error: ") + std::u16string(fmt);
    } catch (...) {
      return u"Format error: " + std::u16string(fmt);
    }
  }
}

}  // namespace ui
