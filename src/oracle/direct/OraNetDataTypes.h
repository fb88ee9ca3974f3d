// The data-type representation tables the client sends in the data-type
// negotiation: two fixed byte tables for servers below TTC level 13 and the
// 16-bit table from level 13 on.
#pragma once

#include <cstdint>
#include <vector>

#include "base/KwBytes.h"

namespace kw {

class TNetTtc;

// One entry: data type, conversion type (0: none) and representation.
struct TNetDataTypeEntry {
  uint16_t Type, Conversion, Representation;
};

// The entries of the table sent from TTC level 13, in order.
const std::vector<TNetDataTypeEntry>& NetDataTypeEntries();

// The fixed table for TTC levels up to 4 (693 bytes) and for levels 5 to
// 12 (1133 bytes): four bytes per converted entry (type, conversion,
// representation, 0), two per unconverted one (type, 0), and a closing 0.
const TBytes& NetDataTypeTableLevel4();
const TBytes& NetDataTypeTableLevel12();

// Writes the table for the session's TTC level. From level 13 the session's
// integer representation becomes 0, 0, 1, 1 and stays so.
void WriteNetDataTypeTable(TNetTtc& ttc, uint8_t ttcLevel);

}  // namespace kw
