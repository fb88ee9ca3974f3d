// Object types of the catalogue (ora.object_types) as the wire needs them:
// the shape of their images and how PostgreSQL holds their values.
//
// PostgreSQL holds an object as a composite whose first field is the
// "ora$present" marker (true in every constructed object; an atomically
// NULL object is a NULL composite), then the attributes in order; a
// collection as an array (a domain over one). Values are read from and
// written as PostgreSQL's text forms of those. A package's record is a
// composite of its fields alone (no marker).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pg/PgConn.h"
#include "pg/PgValues.h"
#include "protocol/ObjectImage.h"

namespace tsrv {

struct ObjShape;
using ObjShapePtr = std::shared_ptr<const ObjShape>;

// An attribute's or element's PostgreSQL form.
struct PgSlot {
    ColumnType col;       // a built-in type's Oracle type
    PgKind kind = PgKind::Text;
    ObjShapePtr shape;    // an object, collection or opaque type
};

struct ObjShape {
    ObjType type;
    unsigned pgOid = 0;
    std::string pgType;          // the PostgreSQL type's qualified name
    std::vector<PgSlot> slots;   // an object's attributes; a collection's element alone
    bool marker = true;          // an object's composite begins with the present marker
};

// Makes a LOB of a value inside an object (its type, form and data as the
// LOB store keeps it) and gives its locator; and the data a locator names
// (false: none of the session's).
struct ObjLobs {
    std::function<Bytes(uint8_t type, uint8_t csfrm, std::string data)> make;
    std::function<bool(const Bytes& locator, std::string& data)> find;
    // The object type of a type OID (an object inside an ANYDATA); none when
    // unknown or not to be asked.
    std::function<ObjShapePtr(const Bytes& typeOid)> typeByOid;
};

// The types a session met, loaded from the catalogue once per DDL epoch.
class ObjectTypeCache {
public:
    // The object, collection or opaque type whose PostgreSQL type is oid;
    // none when it is no such type.
    ObjShapePtr ByPgOid(PgConn& pg, unsigned oid, uint64_t epoch, const OraTypeIds& ids);
    // The type of a type OID; none when it is unknown.
    ObjShapePtr ByTypeOid(PgConn& pg, const Bytes& typeOid, uint64_t epoch, const OraTypeIds& ids);
    // The object type that the REF type whose PostgreSQL type is oid refers
    // to; none when oid is no REF type (testserver/sql/refs.sql).
    ObjShapePtr ByRefPgOid(PgConn& pg, unsigned oid, uint64_t epoch, const OraTypeIds& ids);
    // The PostgreSQL type of the REFs to a type (0: none made yet).
    unsigned RefPgOid(PgConn& pg, const ObjType& target, uint64_t epoch);

private:
    void NewEpoch(uint64_t epoch);
    // A type by owner and name (ORA-04043 when there is none).
    ObjShapePtr ByName(PgConn& pg, const std::string& owner, const std::string& name, const OraTypeIds& ids, int depth);

    uint64_t epoch_ = ~uint64_t{0};
    std::map<unsigned, ObjShapePtr> byPg_;  // none for a type known to be no object type
    std::map<std::string, ObjShapePtr> byName_;
    std::map<Bytes, ObjShapePtr> byTypeOid_;
    std::map<unsigned, ObjShapePtr> byRefPg_;   // none for a type known to be no REF type
    std::map<Bytes, unsigned> refPgOf_;          // by the type OID referred to
};

// A value from PostgreSQL's text of it (an SqlError when it does not read).
ObjValue ObjValueOfPgText(const ObjShape& s, std::string_view text, const ObjLobs& lobs);
// PostgreSQL's text of a value that is not null.
std::string PgTextOfObjValue(const ObjShape& s, const ObjValue& v, const ObjLobs& lobs, const OraTypeIds& ids);

// Row data of an object column: its value's image behind the header
// (type OID, OID and snapshot, none here; version; length; flags).
void WriteObjectColumn(const Bytes* image, TtcWriter& w);

// A REF's bytes from PostgreSQL's text of its value ("(\\x...)"); false
// when the text is no REF.
bool RefBytesOfPgText(std::string_view text, Bytes& out);
// PostgreSQL's text of a REF value of those bytes.
std::string PgTextOfRefBytes(const Bytes& ref);

}  // namespace tsrv
