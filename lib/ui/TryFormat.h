// Message formatting that never raises: a bad format shows itself instead of failing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace ui {

/// One argument of TryFormat: an integer, a floating-point number or a text.
class FormatArg {
 public:
  // Implicit on purpose: TryFormat(fmt, {count, name, 1.5}) converts each argument in place.
  // NOLINTBEGIN(google-explicit-constructor)
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : value_(static_cast<std::int64_t>(v)) {}
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(std::u16string_view v) : value_(std::u16string(v)) {}
  FormatArg(const std::u16string& v) : value_(v) {}
  FormatArg(const char16_t* v) : value_(std::u16string(v)) {}
  // NOLINTEND(google-explicit-constructor)

  const std::variant<std::int64_t, std::uint64_t, double, std::u16string>& value() const { return value_; }

 private:
  std::variant<std::int64_t, std::uint64_t, double, std::u16string> value_;
};

/// Formats `fmt` with `args`: "%" [index ":"] ["-"] [width] ["." precision] type, where type
/// is d, u, x (integers), s (text), f, e, g, n (numbers) and "%%" is a percent sign; index,
/// width and precision may be "*" (taken from the arguments). A format that does not match
/// its arguments gives "Format error: " followed by `fmt` itself. Never raises.
std::u16string TryFormat(std::u16string_view fmt, std::initializer_list<FormatArg> args);

}  // namespace ui
