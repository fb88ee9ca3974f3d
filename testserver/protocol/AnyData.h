// SYS.ANYDATA values as they travel: the body of an ANYDATA image (behind
// the opaque image's header): a type part (flag word, type code, for an
// object its type's OID) and the value's own image.
#pragma once
#include <cstddef>
#include <cstdint>

#include "protocol/Wire.h"

namespace tsrv {

// Oracle's type codes of the values an ANYDATA holds here.
enum AnyTypeCode : uint16_t {
    kAnyNumber = 2, kAnyVarchar2 = 9, kAnyDate = 12, kAnyObject = 108, kAnyCollection = 122, kAnyRef = 110,
};

struct AnyValue {
    uint16_t typeCode = 0;
    Bytes typeOid;       // an object's or collection's type (16 bytes), else empty
    bool null = true;    // no value image
    Bytes image;         // NUMBER bytes, text, the 7-byte DATE, or an object's image
};

Bytes AnyDataBody(const AnyValue& v);
// The value of a body; an SqlError for a cut body (ORA-22626) and for type
// parts this server does not read (ORA-03115).
AnyValue AnyValueOfBody(const uint8_t* p, size_t n);

}  // namespace tsrv
