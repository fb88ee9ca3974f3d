/*
 * Splits and rebuilds the text an HTTP client handles: URIs, header lines, comma-separated token
 * lists and form-encoded values. The functions share no state, and a malformed URI or list raises
 * no error here but leaves the affected parts empty. ParseURL works on a copy and cuts pieces off
 * it through CutFrom, so each cut decides what the next one sees. The token functions compare
 * trimmed items through SameTextIgnoringCase.
 */
#include "transport/KwHttpParser.h"

#include <cctype>

#include "base/CLRClasses.Encoding.h"

namespace kw {

std::string TrimText(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string TJtHttpParser::CutFrom(std::string& source, char c, bool drop) {
  size_t p = source.find(c);
  if (p == std::string::npos) return std::string();
  std::string part = source.substr(drop ? p + 1 : p);
  source.erase(p);
  return part;
}

TJtUrlParts TJtHttpParser::ParseURL(const std::string& uri) {
  TJtUrlParts r;
  std::string w = uri;
  // Scheme: letters, digits, "+", "-", "." up to a ":" followed by "/".
  if (w.size() >= 3) {
    size_t i = 0;
    while (i + 2 < w.size() &&
           (std::isalnum(static_cast<unsigned char>(w[i])) || w[i] == '+' || w[i] == '-' || w[i] == '.'))
      ++i;
    if (w[i] == ':' && w[i + 1] == '/') {
      r.Scheme = w.substr(0, i + 1);
      w.erase(0, i + 1);
    }
  }
  // The fragment goes first because a '?' behind the '#' belongs to it and must not start a query.
  r.Fragment = CutFrom(w, '#', false);
  r.Query = CutFrom(w, '?', false);
  std::string authority;
  if (w.compare(0, 2, "//") == 0) {
    size_t slash = w.find('/', 2);
    authority = w.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    w.erase(0, 2 + authority.size());
  } else {
    // Without "//" the text up to the first '/' still counts as the authority, so "host/a" has the
    // host "host". A leading '/' means there is a path alone.
    size_t slash = w.find('/');
    if (slash == std::string::npos) {
      authority = w;
      w.clear();
    } else if (slash >= 1) {
      authority = w.substr(0, slash);
      w.erase(0, slash);
    }
  }
  r.Params = CutFrom(w, ';', false);
  // A dot anywhere in the path makes the part behind the last '/' the document: "/a/b.html" gives
  // the path "/a/" and the document "b.html", whereas "/a/b" stays a path.
  if (w.find('.') != std::string::npos) {
    size_t slash = w.rfind('/');
    if (slash != std::string::npos) {
      r.Document = w.substr(slash + 1);
      w.erase(slash + 1);
    }
  }
  r.Path = w.empty() ? "/" : w;
  if (!authority.empty()) {
    size_t at = authority.find('@');
    if (at != std::string::npos) {
      std::string userInfo = authority.substr(0, at);
      authority.erase(0, at + 1);
      r.Password = CutFrom(userInfo, ':', true);
      r.User = userInfo;
    }
    r.PortText = CutFrom(authority, ':', false);
    r.Host = authority;
  }
  return r;
}

void TJtHttpParser::ParseHeaderLine(const std::string& line, std::string& name, std::string& value) {
  size_t p = line.find(':');
  if (p == std::string::npos) {
    name = line;
    value.clear();
    return;
  }
  name = line.substr(0, p);
  value = TrimText(line.substr(p + 1));
}

std::vector<std::string> TJtHttpParser::Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == separator) {
      parts.push_back(TrimText(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // Inner empty items are kept but a trailing separator adds none: "a,,b," gives "a", "" and "b".
  if (start < text.size()) parts.push_back(TrimText(text.substr(start)));
  return parts;
}

bool TJtHttpParser::ContainsToken(const std::string& token, const std::string& list) {
  if (list.empty()) return false;
  for (const std::string& part : Split(list, ','))
    if (SameTextIgnoringCase(part, token)) return true;
  return false;
}

std::string TJtHttpParser::ReplaceToken(const std::string& list, const std::string& token,
                                        const std::string& replacement) {
  // Find the first item equal to the token; b is where it starts.
  size_t b = 0;
  for (;;) {
    size_t comma = list.find(',', b);
    size_t end = comma == std::string::npos ? list.size() : comma;
    if (SameTextIgnoringCase(TrimText(list.substr(b, end - b)), token)) {
      if (comma != std::string::npos) {
        // In "a, b, c" the item b starts at 2 and its comma is at 4, so removing it joins "a," and
        // " c".
        if (replacement.empty()) return list.substr(0, b) + list.substr(comma + 1);
        if (b == 0) return replacement + list.substr(comma);
        return list.substr(0, b) + " " + replacement + list.substr(comma);
      }
      if (b == 0) return replacement;
      if (!replacement.empty()) return list.substr(0, b) + " " + replacement;
      // The last item takes the comma before it along: "a, b" becomes "a".
      return list.substr(0, b - 1);
    }
    if (comma == std::string::npos) break;
    b = comma + 1;
  }
  if (list.empty()) return replacement;
  if (replacement.empty()) return list;
  return list + ", " + replacement;
}

bool TJtHttpParser::IsUnreservedChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '*' || c == '-' || c == '.' || c == '_';
}

std::string TJtHttpParser::UrlEncode(const std::string& text, const Encoding* encoding) {
  std::string out;
  if (text.empty()) return out;
  bool utf8 = !encoding || encoding == Encoding::UTF8();
  static const char* const hex = "0123456789ABCDEF";
  for (char c : text) {
    if (c == ' ') {
      out.push_back('+');
      continue;
    }
    if (IsUnreservedChar(c)) {
      out.push_back(c);
      continue;
    }
    TBytes bytes;
    if (utf8)
      bytes.push_back(static_cast<uint8_t>(c));
    else
      bytes = encoding->GetBytes(std::string(1, c));
    // A '?' in the encoded bytes is taken as the mark of a character the encoding lacks, except
    // when the input was '?' itself. Such a character is written as its decimal value, so byte 200
    // becomes "&#200;".
    bool usable = !bytes.empty();
    if (usable && c != '?')
      for (uint8_t b : bytes)
        if (b == '?') usable = false;
    if (usable) {
      for (uint8_t b : bytes) {
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
      }
    } else {
      out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
    }
  }
  return out;
}

std::string TJtHttpParser::GetField(const std::string& text, char separator, int n) {
  if (text.empty() || n < 1) return std::string();
  size_t start = 0;
  for (int i = 1;; ++i) {
    size_t p = text.find(separator, start);
    if (i == n) return text.substr(start, p == std::string::npos ? std::string::npos : p - start);
    if (p == std::string::npos) return std::string();
    start = p + 1;
  }
}

int TJtHttpParser::GetFieldCount(const std::string& text, char separator) {
  if (text.empty()) return 0;
  // Fields are separators plus one, so "a,b," counts 3 where Split returns 2 items.
  int n = 1;
  for (char c : text)
    if (c == separator) ++n;
  return n;
}

}  // namespace kw
