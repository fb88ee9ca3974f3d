#include "memdata/MemData.Text.h"

#include <cstring>

namespace kw::memdata_detail {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 and
// advances i past the sequence (one byte for an invalid lead).
int32_t DecodeUtf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n;
  int32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3;
    cp = b0 & 0x07;
  } else {
    ++i;
    return -1;
  }
  size_t j = i + 1;
  for (int k = 0; k < n; ++k, ++j) {
    if (j >= s.size() || (static_cast<uint8_t>(s[j]) & 0xC0) != 0x80) {
      i = j;
      return -1;
    }
    cp = (cp << 6) | (static_cast<uint8_t>(s[j]) & 0x3F);
  }
  i = j;
  static const int32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    int32_t cp = DecodeUtf8(s, i);
    if (cp < 0) {
      out.push_back(u'?');
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
        ++i;
      } else {
        out.push_back('?');
        continue;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      out.push_back('?');
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

size_t Utf8CutLength(const char* s, size_t len, size_t maxBytes) {
  if (len <= maxBytes) return len;
  // s[maxBytes] exists; while it continues a character, cut before that
  // character's lead byte.
  size_t n = maxBytes;
  int steps = 0;
  while (n > 0 && steps < 3 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) {
    --n;
    ++steps;
  }
  return n;
}

size_t Utf8CompleteLength(const char* s, size_t n) {
  size_t back = 0;
  while (back < 4 && back < n) {
    auto c = static_cast<uint8_t>(s[n - 1 - back]);
    if ((c & 0xC0) != 0x80) {
      size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      return back + 1 < need ? n - 1 - back : n;
    }
    ++back;
  }
  return n;
}

size_t Utf16CutLength(const char16_t* s, size_t len, size_t maxUnits) {
  if (len <= maxUnits) return len;
  if (maxUnits > 0) {
    char16_t last;
    std::memcpy(&last, s + (maxUnits - 1), 2);
    if (last >= 0xD800 && last <= 0xDBFF) return maxUnits - 1;
  }
  return maxUnits;
}

size_t TrimmedLength(const char* s, size_t len) {
  while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == 0)) --len;
  return len;
}

size_t TrimmedLengthW(const char16_t* s, size_t len) {
  while (len > 0) {
    char16_t c;
    std::memcpy(&c, s + (len - 1), 2);
    if (c != u' ' && c != 0) break;
    --len;
  }
  return len;
}

std::string UpperCase8(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase8(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

}  // namespace kw::memdata_detail
