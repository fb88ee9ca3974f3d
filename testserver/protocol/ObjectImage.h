// Object values as they travel: the pickled images of objects, collections
// and opaque values (XMLTYPE), built from and read into a tree of values
// along the type's shape.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/TtcCodes.h"
#include "protocol/Wire.h"

namespace tsrv {

struct ObjType;

// An attribute of an object type, or a collection's element.
struct ObjAttr {
    std::string name;
    uint8_t oraType = kVarchar;     // a built-in type, or kNamedType with type set
    uint8_t csfrm = 1;              // text: 1 database, 2 national character set
    uint32_t length = 0;            // text and raw: the largest size in bytes
    int8_t precision = 0;
    int8_t scale = 0;
    const ObjType* type = nullptr;  // the object, collection or opaque type of a kNamedType
};

struct ObjType {
    enum Code { Object, Collection, Opaque };
    std::string owner, name;
    Bytes oid;                      // 16 bytes
    uint32_t version = 1;
    Code code = Object;
    bool final = true;
    std::vector<ObjAttr> attrs;     // an object's, in order
    ObjAttr elem;                   // a collection's element
    bool varray = false;            // a collection: VARRAY (else nested table)
    bool indexed = false;           // a collection: PL/SQL index-by table (each element with its key)
    uint32_t upperBound = 0;        // a VARRAY's limit

    bool IsXml() const { return code == Opaque && owner == "SYS" && name == "XMLTYPE"; }
    bool IsAnyData() const { return code == Opaque && owner == "SYS" && name == "ANYDATA"; }
};

// A value along a type: null, or a scalar's image bytes (NUMBER, DATE,
// TIMESTAMP and interval images; text in its wire encoding; a LOB locator),
// an opaque value's raw image, or the attributes of an object (one a
// attribute) and the elements of a collection.
struct ObjValue {
    bool null = true;
    Bytes data;
    std::vector<ObjValue> items;
    std::vector<int32_t> keys;  // an index-by table's: one an element (none: 1, 2, ...)

    static ObjValue Null() { return ObjValue{}; }
    static ObjValue Scalar(Bytes b) { ObjValue v; v.null = false; v.data = std::move(b); return v; }
    static ObjValue Of(std::vector<ObjValue> items) { ObjValue v; v.null = false; v.items = std::move(items); return v; }
};

// The image of a value that is not null. An object's image carries its type's
// OID in a prefix when withPrefix is set.
Bytes PickleImage(const ObjType& t, const ObjValue& v, bool withPrefix = false);
// A value read from its image; a malformed image, or one that does not fit
// the type, is an SqlError (ORA-22909 for a VARRAY over its limit).
ObjValue UnpickleImage(const ObjType& t, const uint8_t* p, size_t n);
inline ObjValue UnpickleImage(const ObjType& t, const Bytes& image) { return UnpickleImage(t, image.data(), image.size()); }

// An XMLTYPE's raw image of a document (text in the wire encoding), and the
// document of one.
Bytes XmlRawImage(const std::string& text);
std::string XmlTextOfRaw(const Bytes& raw);

}  // namespace tsrv
