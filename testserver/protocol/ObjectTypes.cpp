#include "protocol/ObjectTypes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "protocol/AnyData.h"
#include "protocol/Lobs.h"

namespace tsrv {

namespace {

constexpr int kMostNesting = 32;  // types inside types

// PostgreSQL gave a text of an object value the server cannot read.
SqlError Unreadable() { return OraErr(600, "internal error code, arguments: [object value text]"); }

Bytes HexBytes(const std::string& text) {
    // bytea's text: \x and two hex digits a byte
    Bytes b;
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') return b;
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 2; i + 1 < text.size(); i += 2) b.push_back(static_cast<uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
    return b;
}

std::string HexText(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string s = "\\x";
    for (unsigned char c : bytes) {
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
    }
    return s;
}

PgParam Param(const std::string& v) { return PgParam{0, false, false, v}; }

// One item of a record's or array's text.
struct Item {
    bool null = true;
    std::string text;
};

// The items of PostgreSQL's text of a record "(a,b)" or of an array "{a,b}"
// (a leading "[l:u]=" of an array's bounds skipped). In a record an empty
// item is NULL; in an array the unquoted NULL is.
std::vector<Item> SplitItems(std::string_view s, bool array) {
    const char open = array ? '{' : '(';
    const char close = array ? '}' : ')';
    size_t i = 0;
    if (array && i < s.size() && s[i] == '[') {
        size_t eq = s.find('=');
        if (eq == std::string_view::npos) throw Unreadable();
        i = eq + 1;
    }
    if (i >= s.size() || s[i] != open || s.back() != close) throw Unreadable();
    ++i;
    std::vector<Item> items;
    const size_t end = s.size() - 1;
    if (i == end) {
        if (!array) items.push_back(Item{});
        return items;
    }
    while (true) {
        Item it;
        bool quoted = false;
        int depth = 0;
        while (i < end) {
            char c = s[i];
            if (c == '"') {
                quoted = true;
                ++i;
                while (true) {
                    if (i >= end) throw Unreadable();
                    char q = s[i];
                    if (q == '\\') {
                        if (i + 1 >= end) throw Unreadable();
                        it.text.push_back(s[i + 1]);
                        i += 2;
                    } else if (q == '"') {
                        if (!array && i + 1 < end && s[i + 1] == '"') {
                            it.text.push_back('"');
                            i += 2;
                        } else {
                            ++i;
                            break;
                        }
                    } else {
                        it.text.push_back(q);
                        ++i;
                    }
                }
                continue;
            }
            if (c == '\\' && i + 1 < end) {
                it.text.push_back(s[i + 1]);
                i += 2;
                continue;
            }
            if (c == '{') ++depth;
            if (c == '}') --depth;
            if (c == ',' && depth == 0) break;
            it.text.push_back(c);
            ++i;
        }
        it.null = !quoted && (array ? it.text == "NULL" : it.text.empty());
        items.push_back(std::move(it));
        if (i >= end) break;
        ++i;  // the comma
    }
    return items;
}

// The quoted text of an item of a record or array.
void AppendQuoted(std::string& out, const std::string& text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// A PLS_INTEGER inside an image: a four-byte big-endian integer (one to
// four bytes read).
Bytes BinaryIntegerImage(const std::string& text) {
    int32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) throw Unreadable();
    const uint32_t u = static_cast<uint32_t>(v);
    return Bytes{static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                 static_cast<uint8_t>(u)};
}

std::string BinaryIntegerText(const Bytes& image) {
    if (image.empty() || image.size() > 4) throw OraErr(3115, "unsupported network datatype or representation");
    uint32_t u = 0;
    for (uint8_t b : image) u = u << 8 | b;
    // fewer than four bytes: sign-extended
    const unsigned bits = static_cast<unsigned>(image.size()) * 8;
    if (bits < 32 && (u >> (bits - 1)) & 1) u |= ~uint32_t{0} << bits;
    return std::to_string(static_cast<int32_t>(u));
}

ObjValue SlotValue(const PgSlot& slot, const Item& it, const ObjLobs& lobs) {
    if (it.null) return ObjValue::Null();
    if (slot.shape) return ObjValueOfPgText(*slot.shape, it.text, lobs);
    const ColumnType& t = slot.col;
    if (t.oraType == kRef) {
        Bytes ref;
        if (!RefBytesOfPgText(it.text, ref)) throw Unreadable();
        return ObjValue::Scalar(std::move(ref));
    }
    if (t.oraType == kBoolean || slot.kind == PgKind::Bool) {
        // a BOOLEAN inside an image: a four-byte integer
        const bool yes = it.text == "t" || it.text == "true";
        return ObjValue::Scalar(Bytes{0, 0, 0, static_cast<uint8_t>(yes ? 1 : 0)});
    }
    if (t.oraType == kBinaryInteger) return ObjValue::Scalar(BinaryIntegerImage(it.text));
    if (t.oraType == kClob || t.oraType == kBlob) {
        if (!lobs.make) throw OraErr(3115, "unsupported network datatype or representation");
        std::string data;
        if (t.oraType == kClob) {
            Bytes wide = Utf8ToUtf16be(HasNulStandIn(it.text.data(), it.text.size())
                                           ? NulsFromStandIns(it.text.data(), it.text.size()) : it.text);
            data.assign(wide.begin(), wide.end());
        } else {
            Bytes raw = HexBytes(it.text);
            data.assign(raw.begin(), raw.end());
        }
        return ObjValue::Scalar(lobs.make(t.oraType, t.csfrm, std::move(data)));
    }
    if (t.oraType == kBfile) {
        // a file's locator: its directory alias and name
        std::string dir, file;
        if (!SplitBfileValue(it.text, dir, file)) dir = it.text;
        return ObjValue::Scalar(BfileLocator(dir, file));
    }
    if (slot.kind == PgKind::Text && HasNulStandIn(it.text.data(), it.text.size())) {
        std::string plain = NulsFromStandIns(it.text.data(), it.text.size());
        return ObjValue::Scalar(EncodeValue(SqlValue::OfText(plain), t));
    }
    return ObjValue::Scalar(EncodeValue(ValueOf(it.text.data(), it.text.size(), slot.kind), t));
}

// PostgreSQL's text of a scalar's image.
std::string ScalarText(const PgSlot& slot, const Bytes& image, const ObjLobs& lobs, const OraTypeIds& ids) {
    const ColumnType& t = slot.col;
    if (t.oraType == kRef) return PgTextOfRefBytes(image);
    if (t.oraType == kBinaryInteger) return BinaryIntegerText(image);
    if (t.oraType == kBoolean || slot.kind == PgKind::Bool) return !image.empty() && image.back() == 1 ? "t" : "f";
    if (t.oraType == kClob || t.oraType == kBlob) {
        std::string data;
        if (!lobs.find || !lobs.find(image, data)) throw OraErr(22275, "invalid LOB locator specified");
        if (t.oraType == kBlob) return HexText(data);
        return NulsStoredAsStandIns(Utf16beToUtf8(Bytes(data.begin(), data.end())));
    }
    if (t.oraType == kBfile) {
        std::string dir, file;
        if (!ParseBfileLocator(image, dir, file)) throw OraErr(22275, "invalid LOB locator specified");
        return dir + "/" + file;
    }
    const uint8_t type = t.oraType == kChar ? uint8_t(kVarchar) : t.oraType;
    PgParam p = ParamOf(DecodeValue(image, type, t.csfrm), ids);
    return p.binary ? HexText(p.value) : p.value;
}

std::string TextOf(const ObjShape& s, const ObjValue& v, const ObjLobs& lobs, const OraTypeIds& ids, int depth);

void AppendSlot(std::string& out, const PgSlot& slot, const ObjValue& v, bool array, const ObjLobs& lobs,
                const OraTypeIds& ids, int depth) {
    if (v.null) {
        if (array) out += "NULL";
        return;
    }
    if (slot.shape) AppendQuoted(out, TextOf(*slot.shape, v, lobs, ids, depth + 1));
    else if (v.data.empty() && slot.col.oraType != kBoolean) out += array ? "NULL" : "";  // empty text is NULL
    else AppendQuoted(out, ScalarText(slot, v.data, lobs, ids));
}

// An ANYDATA's text (sys.anydata: type code, type name, value's text) from
// its image's body, and back. Objects inside are not carried on the wire.
std::string TextOf(const ObjShape& s, const ObjValue& v, const ObjLobs& lobs, const OraTypeIds& ids, int depth);
ObjValue ValueOfText(const ObjShape& s, std::string_view text, const ObjLobs& lobs, int depth);

std::string AnyDataText(const Bytes& body, const ObjLobs& lobs, const OraTypeIds& ids, int depth) {
    const AnyValue a = AnyValueOfBody(body.data(), body.size());
    std::string name, val, oid;
    uint16_t code = a.typeCode;
    switch (a.typeCode) {
        case kAnyObject:
        case kAnyCollection: {
            const ObjType::Code want = a.typeCode == kAnyObject ? ObjType::Object : ObjType::Collection;
            ObjShapePtr shape = lobs.typeByOid ? lobs.typeByOid(a.typeOid) : nullptr;
            if (!shape || shape->type.code != want) throw OraErr(22626, "Type Mismatch while constructing or accessing OCIAnyData");
            name = shape->type.owner + "." + shape->type.name;
            if (!a.null) val = TextOf(*shape, UnpickleImage(shape->type, a.image), lobs, ids, depth + 1);
            oid = HexText(std::string(a.typeOid.begin(), a.typeOid.end()));
            break;
        }
        case kAnyRef: {
            ObjShapePtr shape = lobs.typeByOid ? lobs.typeByOid(a.typeOid) : nullptr;
            if (!shape || shape->type.code != ObjType::Object) throw OraErr(22626, "Type Mismatch while constructing or accessing OCIAnyData");
            name = shape->type.owner + "." + shape->type.name;
            if (!a.null) val = PgTextOfRefBytes(a.image);
            oid = HexText(std::string(a.typeOid.begin(), a.typeOid.end()));
            break;
        }
        case 2: case 3: case 4: case 7: case 22:
            code = kAnyNumber;
            name = "SYS.NUMBER";
            if (!a.null) val = ParamOf(DecodeValue(a.image, kNumber, 0), ids).value;
            break;
        case 1: case 9: case 96:
            code = kAnyVarchar2;
            name = "SYS.VARCHAR2";
            if (!a.null) val.assign(a.image.begin(), a.image.end());
            break;
        case 12:
            name = "SYS.DATE";
            if (!a.null) val = ParamOf(DecodeValue(a.image, kDate, 0), ids).value;
            break;
        default:
            throw OraErr(3115, "unsupported network datatype or representation");
    }
    std::string out = "(" + std::to_string(code) + ",";
    AppendQuoted(out, name);
    out.push_back(',');
    if (!a.null) AppendQuoted(out, val);
    out.push_back(',');
    if (!oid.empty()) AppendQuoted(out, oid);
    return out + ")";
}

Bytes AnyDataBodyOfText(std::string_view text, const ObjLobs& lobs, int depth) {
    std::vector<Item> items = SplitItems(text, false);
    if (items.size() != 4 || items[0].null) throw Unreadable();
    AnyValue a;
    const std::string& code = items[0].text;
    if (code.empty() || code.size() > 5 || code.find_first_not_of("0123456789") != std::string::npos) throw Unreadable();
    a.typeCode = static_cast<uint16_t>(std::stoi(code));
    a.null = items[2].null;
    switch (a.typeCode) {
        case kAnyNumber:
            if (!a.null) a.image = EncodeNumber(items[2].text);
            break;
        case kAnyVarchar2:
            if (!a.null) a.image.assign(items[2].text.begin(), items[2].text.end());
            break;
        case kAnyDate:
            if (!a.null) {
                a.image.resize(7);
                if (!DateTextImage(items[2].text, a.image.data())) throw Unreadable();
            }
            break;
        case kAnyObject:
        case kAnyCollection: {
            const ObjType::Code want = a.typeCode == kAnyObject ? ObjType::Object : ObjType::Collection;
            a.typeOid = HexBytes(items[3].text);
            ObjShapePtr shape = lobs.typeByOid ? lobs.typeByOid(a.typeOid) : nullptr;
            if (!shape || shape->type.code != want) throw Unreadable();
            if (!a.null) a.image = PickleImage(shape->type, ValueOfText(*shape, items[2].text, lobs, depth + 1));
            break;
        }
        case kAnyRef: {
            a.typeOid = HexBytes(items[3].text);
            ObjShapePtr shape = lobs.typeByOid ? lobs.typeByOid(a.typeOid) : nullptr;
            if (!shape || shape->type.code != ObjType::Object) throw Unreadable();
            if (!a.null && !RefBytesOfPgText(items[2].text, a.image)) throw Unreadable();
            break;
        }
        default:
            throw OraErr(3115, "unsupported network datatype or representation");
    }
    return AnyDataBody(a);
}

// A field of a composite's text: quoted, its quotes and backslashes escaped.
void AppendField(std::string& out, const std::string& text) {
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

// An index-by table as the server's code holds it: a composite of its keys
// in ascending order and its elements in that order (none given: 1 to n).
std::string IndexTableText(const ObjShape& s, const ObjValue& v, const ObjLobs& lobs, const OraTypeIds& ids, int depth) {
    if (!v.keys.empty() && v.keys.size() != v.items.size()) throw Unreadable();
    std::vector<size_t> order(v.items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto keyOf = [&](size_t i) { return v.keys.empty() ? static_cast<int64_t>(i) + 1 : static_cast<int64_t>(v.keys[i]); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyOf(a) < keyOf(b); });
    std::string keys = "{", elems = "{";
    for (size_t n = 0; n < order.size(); ++n) {
        if (n && keyOf(order[n]) == keyOf(order[n - 1])) throw Unreadable();  // a key twice
        if (n) {
            keys.push_back(',');
            elems.push_back(',');
        }
        keys += std::to_string(keyOf(order[n]));
        AppendSlot(elems, s.slots[0], v.items[order[n]], true, lobs, ids, depth);
    }
    std::string out = "(";
    AppendField(out, keys + "}");
    out.push_back(',');
    AppendField(out, elems + "}");
    return out + ")";
}

std::string TextOf(const ObjShape& s, const ObjValue& v, const ObjLobs& lobs, const OraTypeIds& ids, int depth) {
    if (depth > kMostNesting) throw Unreadable();
    if (s.type.IsAnyData()) return AnyDataText(v.data, lobs, ids, depth);
    if (s.type.code == ObjType::Opaque) return XmlTextOfRaw(v.data);
    if (s.type.code == ObjType::Collection) {
        if (s.type.varray && v.items.size() > s.type.upperBound) throw OraErr(22909, "exceeded maximum VARRAY limit");
        if (s.type.indexed) return IndexTableText(s, v, lobs, ids, depth);
        std::string out = "{";
        for (size_t i = 0; i < v.items.size(); ++i) {
            if (i) out.push_back(',');
            AppendSlot(out, s.slots[0], v.items[i], true, lobs, ids, depth);
        }
        return out + "}";
    }
    if (v.items.size() != s.slots.size()) throw Unreadable();
    std::string out = s.marker ? "(t" : "(";
    for (size_t i = 0; i < v.items.size(); ++i) {
        if (s.marker || i) out.push_back(',');
        AppendSlot(out, s.slots[i], v.items[i], false, lobs, ids, depth);
    }
    return out + ")";
}

ObjValue ValueOfText(const ObjShape& s, std::string_view text, const ObjLobs& lobs, int depth) {
    if (depth > kMostNesting) throw Unreadable();
    if (s.type.IsAnyData()) return ObjValue::Scalar(AnyDataBodyOfText(text, lobs, depth));
    if (s.type.code == ObjType::Opaque) {
        std::string doc(text);
        if (HasNulStandIn(doc.data(), doc.size())) doc = NulsFromStandIns(doc.data(), doc.size());
        return ObjValue::Scalar(XmlRawImage(doc));
    }
    const bool coll = s.type.code == ObjType::Collection;
    if (coll && s.type.indexed) {
        // an index-by table: (keys, elements), each an array in key order
        std::vector<Item> parts = SplitItems(text, false);
        if (parts.size() != 2) throw Unreadable();
        std::vector<Item> keys = parts[0].null ? std::vector<Item>{} : SplitItems(parts[0].text, true);
        std::vector<Item> elems = parts[1].null ? std::vector<Item>{} : SplitItems(parts[1].text, true);
        if (keys.size() != elems.size()) throw Unreadable();
        ObjValue v = ObjValue::Of({});
        v.items.reserve(elems.size());
        v.keys.reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            int32_t key = 0;
            const std::string& k = keys[i].text;
            auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), key);
            if (keys[i].null || ec != std::errc() || end != k.data() + k.size()) throw Unreadable();
            v.keys.push_back(key);
            const Item& it = elems[i];
            if (!it.null && s.slots[0].shape) v.items.push_back(ValueOfText(*s.slots[0].shape, it.text, lobs, depth + 1));
            else v.items.push_back(SlotValue(s.slots[0], it, lobs));
        }
        return v;
    }
    // an array whose subscripts do not start at 1: "[lower:upper]={...}"
    int64_t lower = 1, upper = 0;
    const bool bounded = coll && !text.empty() && text[0] == '[';
    if (bounded) {
        const size_t colon = text.find(':'), eq = text.find("]=");
        if (colon == std::string_view::npos || eq == std::string_view::npos || colon > eq) throw Unreadable();
        auto number = [](std::string_view t, int64_t& out) {
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
            if (ec != std::errc() || end != t.data() + t.size()) throw Unreadable();
        };
        number(text.substr(1, colon - 1), lower);
        number(text.substr(colon + 1, eq - colon - 1), upper);
        text.remove_prefix(eq + 2);
    }
    std::vector<Item> items = SplitItems(text, coll);
    if (bounded && upper - lower + 1 != static_cast<int64_t>(items.size())) throw Unreadable();
    ObjValue v = ObjValue::Of({});
    if (coll) {
        v.items.reserve(items.size());
        if (s.type.indexed)
            for (size_t i = 0; i < items.size(); ++i) v.keys.push_back(static_cast<int32_t>(lower + static_cast<int64_t>(i)));
        for (const Item& it : items) {
            if (!it.null && s.slots[0].shape) v.items.push_back(ValueOfText(*s.slots[0].shape, it.text, lobs, depth + 1));
            else v.items.push_back(SlotValue(s.slots[0], it, lobs));
        }
        return v;
    }
    // the present marker (none in a record), then the attributes
    const size_t first = s.marker ? 1 : 0;
    if (items.size() != s.slots.size() + first) throw Unreadable();
    v.items.reserve(s.slots.size());
    for (size_t i = 0; i < s.slots.size(); ++i) {
        const Item& it = items[i + first];
        if (!it.null && s.slots[i].shape) v.items.push_back(ValueOfText(*s.slots[i].shape, it.text, lobs, depth + 1));
        else v.items.push_back(SlotValue(s.slots[i], it, lobs));
    }
    return v;
}

}  // namespace

ObjValue ObjValueOfPgText(const ObjShape& s, std::string_view text, const ObjLobs& lobs) {
    return ValueOfText(s, text, lobs, 0);
}

std::string PgTextOfObjValue(const ObjShape& s, const ObjValue& v, const ObjLobs& lobs, const OraTypeIds& ids) {
    return TextOf(s, v, lobs, ids, 0);
}

void WriteObjectColumn(const Bytes* image, TtcWriter& w) {
    w.UB4(0);  // type OID
    w.UB4(0);  // OID
    w.UB4(0);  // snapshot
    w.UB2(0);  // version
    w.UB4(image ? static_cast<uint32_t>(image->size()) : 0);
    w.UB2(kObjTopLevel);
    if (image) w.Run(*image);
}

void ObjectTypeCache::NewEpoch(uint64_t epoch) {
    if (epoch == epoch_) return;
    epoch_ = epoch;
    byPg_.clear();
    byName_.clear();
    byTypeOid_.clear();
    byRefPg_.clear();
    refPgOf_.clear();
}

ObjShapePtr ObjectTypeCache::ByRefPgOid(PgConn& pg, unsigned oid, uint64_t epoch, const OraTypeIds& ids) {
    NewEpoch(epoch);
    if (auto it = byRefPg_.find(oid); it != byRefPg_.end()) return it->second;
    PgResult r = pg.Exec("SELECT owner, type_name FROM ora.ref_types WHERE pg_oid = $1", {Param(std::to_string(oid))});
    ObjShapePtr s = r.Rows() == 1 ? ByName(pg, r.Text(0, 0), r.Text(0, 1), ids, 0) : nullptr;
    byRefPg_[oid] = s;
    return s;
}

unsigned ObjectTypeCache::RefPgOid(PgConn& pg, const ObjType& target, uint64_t epoch) {
    NewEpoch(epoch);
    if (auto it = refPgOf_.find(target.oid); it != refPgOf_.end()) return it->second;
    PgResult r = pg.Exec("SELECT CAST(pg_oid AS bigint) FROM ora.ref_types WHERE owner = $1 AND type_name = $2",
                         {Param(target.owner), Param(target.name)});
    const unsigned oid = r.Rows() == 1 ? static_cast<unsigned>(std::stoul(r.Text(0, 0))) : 0;
    refPgOf_[target.oid] = oid;
    return oid;
}

bool RefBytesOfPgText(std::string_view text, Bytes& out) {
    // ("\\x0022...") or (\\x0022...): the one field's bytea text
    const size_t x = text.find("\\x");
    if (text.size() < 2 || text.front() != '(' || x == std::string_view::npos) return false;
    size_t i = x + 2;
    out.clear();
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (; i + 1 < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return !out.empty();
}

std::string PgTextOfRefBytes(const Bytes& ref) {
    static const char kHex[] = "0123456789abcdef";
    std::string s = "(\"\\\\x";
    for (uint8_t b : ref) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 15]);
    }
    s += "\")";
    return s;
}

ObjShapePtr ObjectTypeCache::ByPgOid(PgConn& pg, unsigned oid, uint64_t epoch, const OraTypeIds& ids) {
    NewEpoch(epoch);
    if (auto it = byPg_.find(oid); it != byPg_.end()) return it->second;
    PgResult r = pg.Exec("SELECT owner, type_name FROM ora.wire_types WHERE pg_oid = $1",
                         {Param(std::to_string(oid))});
    ObjShapePtr s = r.Rows() == 1 ? ByName(pg, r.Text(0, 0), r.Text(0, 1), ids, 0) : nullptr;
    byPg_[oid] = s;
    return s;
}

ObjShapePtr ObjectTypeCache::ByTypeOid(PgConn& pg, const Bytes& typeOid, uint64_t epoch, const OraTypeIds& ids) {
    NewEpoch(epoch);
    if (auto it = byTypeOid_.find(typeOid); it != byTypeOid_.end()) return it->second;
    std::string hex;
    for (uint8_t b : typeOid) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", b);
        hex += h;
    }
    PgResult r = pg.Exec("SELECT owner, type_name FROM ora.wire_types WHERE type_oid = decode($1, 'hex')", {Param(hex)});
    ObjShapePtr s = r.Rows() == 1 ? ByName(pg, r.Text(0, 0), r.Text(0, 1), ids, 0) : nullptr;
    byTypeOid_[typeOid] = s;
    return s;
}

ObjShapePtr ObjectTypeCache::ByName(PgConn& pg, const std::string& owner, const std::string& name, const OraTypeIds& ids,
                                    int depth) {
    const std::string key = owner + "." + name;
    if (auto it = byName_.find(key); it != byName_.end()) return it->second;
    if (depth > kMostNesting) throw Unreadable();
    PgResult r = pg.Exec(
        "SELECT encode(type_oid, 'hex'), version, typecode, coalesce(coll_kind, ''), coalesce(upper_bound, 0), final, "
        "coalesce(pg_type, ''), coalesce(pg_oid, 0), present_marker FROM ora.wire_types WHERE owner = $1 AND type_name = $2",
        {Param(owner), Param(name)});
    if (r.Rows() != 1) throw OraErr(4043, "object " + key + " does not exist");
    auto s = std::make_shared<ObjShape>();
    ObjType& t = s->type;
    t.owner = owner;
    t.name = name;
    t.oid = HexBytes("\\x" + r.Text(0, 0));
    t.version = static_cast<uint32_t>(std::stoul(r.Text(0, 1)));
    const std::string code = r.Text(0, 2);
    t.code = code == "OBJECT" ? ObjType::Object : code == "COLLECTION" ? ObjType::Collection : ObjType::Opaque;
    t.varray = r.Text(0, 3) == "VARRAY";
    t.indexed = r.Text(0, 3) == "INDEX";
    t.upperBound = static_cast<uint32_t>(std::stoul(r.Text(0, 4)));
    t.final = r.Text(0, 5) == "t";
    s->pgType = r.Text(0, 6);
    s->pgOid = static_cast<unsigned>(std::stoul(r.Text(0, 7)));
    s->marker = r.Text(0, 8) == "t";
    if (t.code != ObjType::Opaque) {
        // the attributes' (or the element's) PostgreSQL types, in the order of the text
        const char* sql =
            t.code == ObjType::Object
                ? "SELECT coalesce(a.attr_type_owner, ''), a.attr_type_name, pa.atttypid, pa.atttypmod, ty.typtype, n.nspname, "
                  "ty.typname, ty.typbasetype, a.attr_name, coalesce(a.attr_type_mod, '') FROM ora.wire_type_attrs a "
                  "JOIN pg_type ct ON ct.oid = $3 JOIN pg_attribute pa ON pa.attrelid = ct.typrelid AND pa.attnum = a.field_no "
                  "JOIN pg_type ty ON ty.oid = pa.atttypid JOIN pg_namespace n ON n.oid = ty.typnamespace "
                  "WHERE a.owner = $1 AND a.type_name = $2 ORDER BY pa.attnum"
            : t.indexed
                // an index-by table's domain is over a composite of its keys and elements (vals)
                ? "SELECT coalesce(o.elem_type_owner, ''), o.elem_type_name, e.oid, va.atttypmod, e.typtype, n.nspname, "
                  "e.typname, e.typbasetype, '', '' FROM ora.wire_types o JOIN pg_type d ON d.oid = $3 "
                  "JOIN pg_type c ON c.oid = d.typbasetype JOIN pg_attribute va ON va.attrelid = c.typrelid AND va.attname = 'vals' "
                  "JOIN pg_type arr ON arr.oid = va.atttypid JOIN pg_type e ON e.oid = arr.typelem "
                  "JOIN pg_namespace n ON n.oid = e.typnamespace WHERE o.owner = $1 AND o.type_name = $2"
                : "SELECT coalesce(o.elem_type_owner, ''), o.elem_type_name, e.oid, d.typtypmod, e.typtype, n.nspname, "
                  "e.typname, e.typbasetype, '', coalesce((SELECT x.elem_type_mod FROM ora.object_types x "
                  "WHERE x.owner = o.owner AND x.type_name = o.type_name), '') "
                  "FROM ora.wire_types o JOIN pg_type d ON d.oid = $3 "
                  "JOIN pg_type arr ON arr.oid = d.typbasetype JOIN pg_type e ON e.oid = arr.typelem "
                  "JOIN pg_namespace n ON n.oid = e.typnamespace WHERE o.owner = $1 AND o.type_name = $2";
        PgResult a = pg.Exec(sql, {Param(owner), Param(name), Param(std::to_string(s->pgOid))});
        if (a.Rows() == 0 || (t.code == ObjType::Collection && a.Rows() != 1)) throw OraErr(4043, "object " + key + " does not exist");
        for (int i = 0; i < a.Rows(); ++i) {
            PgSlot slot;
            ObjAttr attr;
            attr.name = a.Text(i, 8);
            if (a.Text(i, 9) == "REF") {
                // a REF attribute: its bytes, as a scalar's
                slot.col = ColumnType{};
                slot.col.oraType = kRef;
                slot.col.csfrm = 0;
                slot.col.size = 36;
                slot.col.object = ByName(pg, a.Text(i, 0), a.Text(i, 1), ids, depth + 1);
                attr.oraType = kRef;
                attr.csfrm = 0;
                attr.type = &slot.col.object->type;
            } else if (!a.Text(i, 0).empty()) {
                slot.shape = ByName(pg, a.Text(i, 0), a.Text(i, 1), ids, depth + 1);
                attr.oraType = kNamedType;
                attr.type = &slot.shape->type;
            } else {
                const unsigned pgType = static_cast<unsigned>(std::stoul(a.Text(i, 2)));
                const unsigned base = static_cast<unsigned>(std::stoul(a.Text(i, 7)));
                slot.col = TypeOfResult(pgType, std::stoi(a.Text(i, 3)), ids);
                if (a.Text(i, 4) == "d" && a.Text(i, 5) == "ora") {
                    ColumnType d;
                    if (TypeOfDomain(a.Text(i, 6), d)) slot.col = d;
                }
                const std::string& name = a.Text(i, 1);
                if (name == "BOOLEAN" || name == "PL/SQL BOOLEAN") slot.col.oraType = kBoolean;
                if (name == "PL/SQL PLS INTEGER" || name == "PL/SQL BINARY INTEGER") slot.col.oraType = kBinaryInteger;
                slot.kind = KindOf(pgType, ids);
                if (slot.kind == PgKind::Text && base != 0) slot.kind = KindOf(base, ids);
                attr.oraType = slot.col.oraType;
                attr.csfrm = slot.col.csfrm;
            }
            if (t.code == ObjType::Object) t.attrs.push_back(attr);
            else t.elem = attr;
            s->slots.push_back(std::move(slot));
        }
    }
    byName_[key] = s;
    return s;
}

}  // namespace tsrv
