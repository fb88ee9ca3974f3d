// Safe message formatting: the format is always a constant of a message
// table; data (names, values, server text) only ever fills placeholders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kw {

// One argument of Format: an integer, a float or a text.
class FormatArg {
 public:
  enum class Kind { Int, UInt, Float, Text };
  FormatArg(int v) : kind_(Kind::Int), i_(v) {}
  FormatArg(long v) : kind_(Kind::Int), i_(v) {}
  FormatArg(long long v) : kind_(Kind::Int), i_(v) {}
  FormatArg(unsigned v) : kind_(Kind::UInt), u_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::UInt), u_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::UInt), u_(v) {}
  FormatArg(double v) : kind_(Kind::Float), f_(v) {}
  FormatArg(const char* v) : kind_(Kind::Text), s_(v ? v : "") {}
  FormatArg(std::string_view v) : kind_(Kind::Text), s_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::Text), s_(v) {}

  Kind kind() const { return kind_; }
  int64_t AsInt() const;
  uint64_t AsUInt() const;
  double AsFloat() const;
  std::string AsText() const;

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string_view s_;
};

// Format(fmt, {args...}) with placeholders %s %d %u %x %X %f %g %e %%,
// optional '-' flag, width and ".precision" (e.g. "%.8x", "%5d", "%.2f").
// A placeholder without an argument, or of the wrong kind, is written as
// the argument's text; extra arguments are ignored. Never throws on data.
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);

}  // namespace kw
