/*
 * Expands a format text by walking it once from left to right, copying plain characters and
 * replacing placeholders with arguments taken in order. A placeholder is read as flag, width,
 * precision and conversion letter. The letter decides how the argument is turned into a body text,
 * and Pad then brings that body to the width. The argument's own kind picks the accessor and the C
 * format, so a letter that does not suit its argument cannot make snprintf read a wrong type.
 */
#include "base/KwFormat.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace kw {

int64_t FormatArg::AsInt() const {
  switch (kind_) {
    case Kind::Int: return i_;
    case Kind::UInt: return static_cast<int64_t>(u_);
    case Kind::Float: return static_cast<int64_t>(f_);
    case Kind::Text: return 0;
  }
  return 0;
}

uint64_t FormatArg::AsUInt() const {
  switch (kind_) {
    case Kind::Int: return static_cast<uint64_t>(i_);
    case Kind::UInt: return u_;
    case Kind::Float: return static_cast<uint64_t>(f_);
    case Kind::Text: return 0;
  }
  return 0;
}

double FormatArg::AsFloat() const {
  switch (kind_) {
    case Kind::Int: return static_cast<double>(i_);
    case Kind::UInt: return static_cast<double>(u_);
    case Kind::Float: return f_;
    case Kind::Text: return 0;
  }
  return 0;
}

// The plain text form, used for %s and for text arguments under numeric letters. A float goes
// through %g with its six significant digits, so 1234567.0 becomes "1.23457e+06".
std::string FormatArg::AsText() const {
  char buf[64];
  switch (kind_) {
    case Kind::Int: std::snprintf(buf, sizeof buf, "%" PRId64, i_); return buf;
    case Kind::UInt: std::snprintf(buf, sizeof buf, "%" PRIu64, u_); return buf;
    case Kind::Float: std::snprintf(buf, sizeof buf, "%g", f_); return buf;
    case Kind::Text: return std::string(s_);
  }
  return {};
}

namespace {

// Width is a minimum: a longer body is appended whole. With width 5, "42" becomes three blanks and
// "42", or "42" and three blanks when left is set.
void Pad(std::string& out, const std::string& body, int width, bool left) {
  if (width > 0 && static_cast<int>(body.size()) < width) {
    std::string fill(static_cast<size_t>(width) - body.size(), ' ');
    out += left ? body + fill : fill + body;
  } else {
    out += body;
  }
}

}  // namespace

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  // Advances only when a complete placeholder takes an argument; "%%" uses none.
  auto next = args.begin();
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    // Digits are taken only while the value is below 1000, so width ends at 9999 at most and
    // cannot overflow. A leading zero is just a digit here: "%05d" pads with blanks.
    int width = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9' && width < 1000) width = width * 10 + (fmt[i++] - '0');
    // -1 means no precision was given, which differs from 0: "%.s" yields an empty text, "%s" the
    // whole one.
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9' && prec < 100) prec = prec * 10 + (fmt[i++] - '0');
    }
    if (i >= fmt.size()) {  // dangling '%': copy as text
      out.append(fmt.substr(start));
      break;
    }
    char conv = fmt[i++];
    if (next == args.end()) {  // no argument left: keep the placeholder text
      out.append(fmt.substr(start, i - start));
      continue;
    }
    const FormatArg& a = *next++;
    std::string body;
    char buf[128];
    switch (conv) {
      case 'd':
      case 'u':
        if (a.kind() == FormatArg::Kind::Text) {
          body = a.AsText();
        } else {
          bool neg = a.kind() == FormatArg::Kind::Int && a.AsInt() < 0;
          // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude
          // does not fit the signed type. The sign is put back below, so %u prints a negative Int
          // with its minus too.
          uint64_t mag = neg ? 0 - static_cast<uint64_t>(a.AsInt()) : a.AsUInt();
          std::snprintf(buf, sizeof buf, "%" PRIu64, mag);
          std::string digits = buf;
          // Precision is a minimum digit count and leaves the sign out: -5 under "%.3d" gives
          // "-005".
          if (prec > 0 && static_cast<int>(digits.size()) < prec) digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
          body = neg ? "-" + digits : digits;
        }
        break;
      case 'x':
      case 'X':
        if (a.kind() == FormatArg::Kind::Text) {
          body = a.AsText();
        } else {
          std::snprintf(buf, sizeof buf, conv == 'x' ? "%" PRIx64 : "%" PRIX64, a.AsUInt());
          body = buf;
          if (prec > 0 && static_cast<int>(body.size()) < prec) body.insert(0, static_cast<size_t>(prec) - body.size(), '0');
        }
        break;
      case 'f':
      case 'g':
      case 'e':
        if (a.kind() == FormatArg::Kind::Text) {
          body = a.AsText();
        } else {
          // Builds "%.*f", "%.*g" or "%.*e"; the star takes the precision as an int argument.
          // Without a precision, g uses 15 and the other two use 2.
          char def[8] = {'%', '.', '*', conv, 0};
          std::snprintf(buf, sizeof buf, def, prec < 0 ? (conv == 'g' ? 15 : 2) : prec, a.AsFloat());
          body = buf;
        }
        break;
      case 's':
      // An unknown letter behaves like 's' and still uses up its argument.
      default:
        body = a.AsText();
        // Precision cuts by bytes, not characters: "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && static_cast<int>(body.size()) > prec) body.resize(static_cast<size_t>(prec));
        break;
    }
    Pad(out, body, width, left);
  }
  return out;
}

}  // namespace kw
