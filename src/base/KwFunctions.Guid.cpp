/*
 * Converts a GUID record to text and back. Parsing checks the length and punctuation first, then
 * reads the fields from fixed positions, stopping at the first character that is not a hexadecimal
 * digit. Writing passes the eleven fields to a single Format call and adds braces on request.
 */
#include "base/KwFunctions.Guid.h"

#include "base/KwFormat.h"

namespace kw {

namespace {

constexpr const char* kGuidFormat =
    "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X";

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at s[pos].
bool ReadHex(std::string_view s, size_t pos, int digits, uint32_t& out) {
  // The value is built locally, so out changes only when all digits are valid. Eight digits fill
  // the 32 bits exactly.
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = Hex(s[pos + static_cast<size_t>(i)]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  out = v;
  return true;
}

}  // namespace

bool TryStringToGuid(std::string_view s, TGUID& g) {
  // The length is tested first, which keeps the fixed indexes here and in ReadHex within the text.
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' ||
      s[19] != '-' || s[24] != '-') {
    return false;
  }
  uint32_t v = 0;
  if (!ReadHex(s, 1, 8, v)) return false;
  g.D1 = v;
  if (!ReadHex(s, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(s, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  // Start of each two-digit byte; the step from 22 to 25 jumps the dash at 24.
  static constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kBytePos[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  return true;
}

std::string GuidToText(const TGUID& g, bool withBraces) {
  const std::string body =
      Format(kGuidFormat, {static_cast<unsigned>(g.D1), static_cast<unsigned>(g.D2),
                           static_cast<unsigned>(g.D3), static_cast<unsigned>(g.D4[0]),
                           static_cast<unsigned>(g.D4[1]), static_cast<unsigned>(g.D4[2]),
                           static_cast<unsigned>(g.D4[3]), static_cast<unsigned>(g.D4[4]),
                           static_cast<unsigned>(g.D4[5]), static_cast<unsigned>(g.D4[6]),
                           static_cast<unsigned>(g.D4[7])});
  return withBraces ? "{" + body + "}" : body;
}

}  // namespace kw
