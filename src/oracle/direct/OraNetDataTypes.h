// The data-type representation tables the client sends in the data-type
// negotiation: two fixed byte tables for servers below TTC level 13 and the
// 16-bit table from level 13 on.
#pragma once

#include <cstdint>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/client/OraOCINames.h"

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

// An external type and the type code it travels as, where the two differ.
struct TNetWireTypePair {
  uint8_t Wire;
  uint16_t External;
};

// The one list of those pairs: a column described in its wire type is
// given the external type, and a bind or define of the external type
// travels as the wire type.
inline constexpr TNetWireTypePair kNetWireTypePairs[] = {
    {ttc::wireNamedType, SQLT_NTY},
    {ttc::wireRef, SQLT_REF},
    {ttc::wireTimestamp, SQLT_TIMESTAMP},
    {ttc::wireTimestampTz, SQLT_TIMESTAMP_TZ},
    {ttc::wireIntervalYm, SQLT_INTERVAL_YM},
    {ttc::wireIntervalDs, SQLT_INTERVAL_DS},
    {ttc::wireUrowid, SQLT_RDD},
    {ttc::wireTimestampLtz, SQLT_TIMESTAMP_LTZ},
};

// The external type of a wire type (the wire type itself when no pair
// names it). One table look-up, no search.
uint16_t ExternalTypeOfWire(uint8_t wire);
// The wire type of an external type (its low byte when no pair names it).
uint8_t WireTypeOfExternal(uint16_t external);

// Writes the table for the session's TTC level. From level 13 the session's
// integer representation becomes 0, 0, 1, 1 and stays so.
void WriteNetDataTypeTable(TNetTtc& ttc, uint8_t ttcLevel);

}  // namespace kw
