// GUID record and its text forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kw {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend bool operator==(const TGUID&, const TGUID&) = default;
};
static_assert(sizeof(TGUID) == 16);

// Accepts exactly the 38-character braced form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal digits in either
// case); false otherwise (g is then unspecified).
bool TryStringToGuid(std::string_view s, TGUID& g);

// Upper-case text of the fields in order (D1, D2, D3, D4[0..1], D4[2..7]):
// 38 characters with braces, exactly 36 without.
std::string GuidToText(const TGUID& g, bool withBraces);

}  // namespace kw
