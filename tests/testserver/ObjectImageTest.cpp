#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/ObjectImage.h"
#include "protocol/Values.h"

namespace tsrv {
namespace {

Bytes Oid(uint8_t last) {
    Bytes b(16, 0);
    b[0] = 0xA1;
    b[15] = last;
    return b;
}

ObjAttr Attr(const char* name, uint8_t type, uint32_t length = 0, const ObjType* nested = nullptr) {
    ObjAttr a;
    a.name = name;
    a.oraType = nested ? static_cast<uint8_t>(kNamedType) : type;
    a.length = length;
    a.type = nested;
    return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// UDT_ADDR(street VARCHAR2(300), zip NUMBER) and
// UDT_PERSON(name VARCHAR2(30), born DATE, addr UDT_ADDR, tags UDT_TAGS)
// with UDT_TAGS a VARRAY(3) OF VARCHAR2(10); UDT_PEOPLE a TABLE OF UDT_PERSON.
struct Types {
    ObjType addr, person, tags, people, xml;
    Types() {
        addr.owner = person.owner = tags.owner = people.owner = "SCOTT";
        addr.name = "UDT_ADDR";
        addr.oid = Oid(1);
        addr.attrs = {Attr("STREET", kVarchar, 300), Attr("ZIP", kNumber)};
        tags.name = "UDT_TAGS";
        tags.oid = Oid(2);
        tags.code = ObjType::Collection;
        tags.varray = true;
        tags.upperBound = 3;
        tags.elem = Attr("", kVarchar, 10);
        person.name = "UDT_PERSON";
        person.oid = Oid(3);
        person.attrs = {Attr("NAME", kVarchar, 30), Attr("BORN", kDate), Attr("ADDR", 0, 0, &addr),
                        Attr("TAGS", 0, 0, &tags)};
        people.name = "UDT_PEOPLE";
        people.oid = Oid(4);
        people.code = ObjType::Collection;
        people.elem = Attr("", 0, 0, &person);
        xml.owner = "SYS";
        xml.name = "XMLTYPE";
        xml.code = ObjType::Opaque;
    }
};

ObjValue Addr(const std::string& street, const std::string& zip) {
    return ObjValue::Of({street.empty() ? ObjValue::Null() : ObjValue::Scalar(Text(street)),
                         ObjValue::Scalar(EncodeNumber(zip))});
}

Bytes DateImage(const char* text) {
    Bytes b(7);
    EXPECT_TRUE(DateTextImage(text, b.data()));
    return b;
}

uint32_t BigEndian32(const Bytes& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The byte forms a reader of the format relies on, one case a form.
TEST(TestServerObjectImage, WritesTheFormsOfTheFormat) {
    Types ty;
    struct Case {
        const char* what;
        const ObjType* type;
        ObjValue value;
        bool prefix;
        Bytes head;      // the image starts with these bytes
        Bytes contains;  // and holds these (empty: nothing more to check)
    };
    const std::string street300(300, 's');
    Bytes long300 = {0xFE, 0x00, 0x00, 0x01, 0x2C};
    long300.insert(long300.end(), street300.begin(), street300.end());
    Bytes withOid = {kImageVersion81, kImageVersion, kImageLongLength};
    Bytes prefixOid = {17, kImagePrefixOid};
    prefixOid.insert(prefixOid.end(), ty.addr.oid.begin(), ty.addr.oid.end());
    Bytes opaque = {0x85, 0x01, 13};
    for (int i = 0; i < 10; ++i) opaque.push_back(static_cast<uint8_t>(i));
    const Case cases[] = {
        {"no prefix", &ty.addr, Addr("Main", "7"), false, {0x84, 0x01, 0xFE}, {4, 'M', 'a', 'i', 'n', 2, 0xC1, 0x08}},
        {"type prefix", &ty.addr, Addr("Main", "7"), true, withOid, prefixOid},
        {"null scalar", &ty.addr, ObjValue::Of({ObjValue::Null(), ObjValue::Scalar(EncodeNumber("7"))}), false,
         {0x84, 0x01, 0xFE, 0, 0, 0, 11, 0xFF, 2, 0xC1, 0x08}, {}},
        {"empty text is null", &ty.addr, ObjValue::Of({ObjValue::Scalar({}), ObjValue::Null()}), false,
         {0x84, 0x01, 0xFE, 0, 0, 0, 9, 0xFF, 0xFF}, {}},
        {"300-byte text in the long form", &ty.addr, Addr(street300, "1"), false, {0x84}, long300},
        {"DATE", &ty.person,
         ObjValue::Of({ObjValue::Null(), ObjValue::Scalar(DateImage("2024-03-05 10:20:30")), ObjValue::Null(),
                       ObjValue::Null()}),
         false, {0x84}, {0xFF, 7, 120, 124, 3, 5, 11, 21, 31, 0xFD, 0xFF}},
        {"null embedded object, its attributes absent", &ty.person,
         ObjValue::Of({ObjValue::Scalar(Text("A")), ObjValue::Null(), ObjValue::Null(), ObjValue::Null()}), false,
         {0x84, 0x01, 0xFE, 0, 0, 0, 12, 1, 'A', 0xFF, 0xFD, 0xFF}, {}},
        {"embedded object inline", &ty.person,
         ObjValue::Of({ObjValue::Null(), ObjValue::Null(), Addr("X", "7"), ObjValue::Null()}), false,
         {0x84, 0x01, 0xFE, 0, 0, 0, 15, 0xFF, 0xFF, 1, 'X', 2, 0xC1, 0x08, 0xFF}, {}},
        {"raw opaque of 10 bytes", &ty.xml, ObjValue::Scalar(Bytes(opaque.begin() + 3, opaque.end())), false, opaque, {}},
        {"collection", &ty.tags, ObjValue::Of({ObjValue::Scalar(Text("a")), ObjValue::Null()}), false,
         {0x88, 0x01, 0xFE, 0, 0, 0, 14, 1, kImagePrefixCollection, 0, 2, 1, 'a', 0xFF}, {}},
        {"empty collection", &ty.tags, ObjValue::Of({}), false, {0x88, 0x01, 0xFE, 0, 0, 0, 11, 1, 1, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        Bytes img = PickleImage(*c.type, c.value, c.prefix);
        ASSERT_GE(img.size(), c.head.size()) << c.what;
        EXPECT_EQ(Bytes(img.begin(), img.begin() + c.head.size()), c.head) << c.what;
        if (!c.contains.empty()) {
            EXPECT_NE(std::search(img.begin(), img.end(), c.contains.begin(), c.contains.end()), img.end()) << c.what;
        }
        if (c.type->code != ObjType::Opaque) {
            EXPECT_EQ(BigEndian32(img, 3), img.size()) << c.what;
        }
    }
}

bool SameValue(const ObjValue& a, const ObjValue& b) {
    if (a.null != b.null || a.data != b.data || a.items.size() != b.items.size()) return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (!SameValue(a.items[i], b.items[i])) return false;
    return true;
}

// Values read back equal from the images written, nested kinds included, and
// every shorter piece of each image is refused with an error, never read
// past.
TEST(TestServerObjectImage, ReadsBackWhatItWritesAndRefusesCutImages) {
    Types ty;
    ObjValue tags = ObjValue::Of({ObjValue::Scalar(Text("x")), ObjValue::Null(), ObjValue::Scalar(Text("zz"))});
    ObjValue ann = ObjValue::Of({ObjValue::Scalar(Text("Ann")), ObjValue::Scalar(DateImage("1999-12-31 23:59:59")),
                                 Addr("Elm", "12345"), tags});
    ObjValue bob = ObjValue::Of({ObjValue::Scalar(Text(std::string(200, 'b'))), ObjValue::Null(),
                                 ObjValue::Of({ObjValue::Null(), ObjValue::Null()}), ObjValue::Of({})});
    struct Case { const char* what; const ObjType* type; ObjValue value; bool prefix; };
    const Case cases[] = {
        {"object with nested kinds", &ty.person, ann, false},
        {"object with a prefix", &ty.person, bob, true},
        {"all attributes null is not a null object", &ty.addr, ObjValue::Of({ObjValue::Null(), ObjValue::Null()}), false},
        {"table of objects", &ty.people, ObjValue::Of({ann, ObjValue::Null(), bob}), false},
        {"full VARRAY", &ty.tags, tags, false},
        {"XMLTYPE", &ty.xml, ObjValue::Scalar(XmlRawImage("<a>\xC3\xA9</a>")), false},
    };
    for (const Case& c : cases) {
        Bytes img = PickleImage(*c.type, c.value, c.prefix);
        EXPECT_TRUE(SameValue(UnpickleImage(*c.type, img), c.value)) << c.what;
        for (size_t n = 0; n < img.size(); ++n) {
            if (c.type->code == ObjType::Opaque && n >= 3) break;  // an opaque image's raw part has no inner form
            try {
                ObjValue v = UnpickleImage(*c.type, img.data(), n);
                ADD_FAILURE() << c.what << ": a cut image of " << n << " bytes was read";
            } catch (const SqlError& e) {
                EXPECT_EQ(e.code, 3106) << c.what;
            }
        }
    }
    EXPECT_EQ(XmlTextOfRaw(UnpickleImage(ty.xml, PickleImage(ty.xml, cases[5].value)).data), "<a>\xC3\xA9</a>");
}

// Images as python-oracledb thin writes them: short lengths of nested images,
// 0xFD for a null object element, and a collection's one-byte prefix.
TEST(TestServerObjectImage, ReadsImagesInThePeersForms) {
    Types ty;
    Bytes person = {0x84, 0x01, 0xFE, 0, 0, 0, 12, 1, 'C', 0xFF, 0xFD, 0xFF};
    Bytes people = {0x88, 0x01, 0xFE, 0, 0, 0, 0, 1, 1, 0, 2, 0xFD, static_cast<uint8_t>(person.size())};
    people.insert(people.end(), person.begin(), person.end());
    people[6] = static_cast<uint8_t>(people.size());
    ObjValue v = UnpickleImage(ty.people, people);
    ASSERT_EQ(v.items.size(), 2u);
    EXPECT_TRUE(v.items[0].null);
    ASSERT_FALSE(v.items[1].null);
    EXPECT_EQ(v.items[1].items[0].data, Text("C"));
    EXPECT_TRUE(v.items[1].items[2].null);
}

TEST(TestServerObjectImage, RefusesWhatDoesNotFitTheType) {
    Types ty;
    ObjType bigger = ty.tags;
    bigger.upperBound = 10;
    ObjValue four = ObjValue::Of({ObjValue::Null(), ObjValue::Null(), ObjValue::Null(), ObjValue::Null()});
    Bytes img = PickleImage(bigger, four);
    try {
        UnpickleImage(ty.tags, img);
        ADD_FAILURE() << "a VARRAY over its limit was read";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.code, 22909);
    }
    struct Case { const char* what; Bytes image; const ObjType* type; };
    const Case bad[] = {
        {"object flags on a collection", {0x84, 0x01, 7, 1, 1, 0, 0}, &ty.people},
        {"degenerate image", {0x94, 0x01, 3}, &ty.addr},
        {"count beyond the image", {0x88, 0x01, 10, 1, 1, 0, 200, 0xFF}, &ty.tags},
        {"reserved length byte", {0x84, 0x01, 5, 0xF6, 0}, &ty.addr},
    };
    for (const Case& c : bad) {
        try {
            UnpickleImage(*c.type, c.image);
            ADD_FAILURE() << c.what;
        } catch (const SqlError& e) {
            EXPECT_EQ(e.code, 3106) << c.what;
        }
    }
}


// An index-by table's image as python-oracledb packs it: collection flags
// 0x10, then each element behind its four-byte key (negative keys too).
TEST(TestServerObjectImage, IndexByTablesCarryTheirKeys) {
    ObjType names;
    names.owner = "SCOTT";
    names.name = "PKG.NAMES";
    names.code = ObjType::Collection;
    names.indexed = true;
    names.elem = Attr("", kVarchar, 20);
    Bytes peer = {0x88, 0x01, 0xFE, 0, 0, 0, 0, 1, 1, 0x10, 2, 0xFF, 0xFF, 0xFF, 0xFE, 1, 'a', 0, 0, 0, 7, 0xFF};
    peer[6] = static_cast<uint8_t>(peer.size());
    ObjValue v = UnpickleImage(names, peer);
    EXPECT_EQ(v.keys, (std::vector<int32_t>{-2, 7}));
    ASSERT_EQ(v.items.size(), 2u);
    EXPECT_EQ(v.items[0].data, Text("a"));
    EXPECT_TRUE(v.items[1].null);
    EXPECT_EQ(PickleImage(names, v), peer);
    // a value without keys (read from PostgreSQL dense) counts from 1
    ObjValue dense = ObjValue::Of({ObjValue::Scalar(Text("x"))});
    ObjValue back = UnpickleImage(names, PickleImage(names, dense));
    EXPECT_EQ(back.keys, (std::vector<int32_t>{1}));
    // a key cut short is refused
    Bytes cut(peer.begin(), peer.begin() + 13);
    cut[6] = static_cast<uint8_t>(cut.size());
    EXPECT_THROW(UnpickleImage(names, cut), SqlError);
}

// UDT_HOLD(x NUMBER, b UDT_BASE) with UDT_BASE(k NUMBER) NOT FINAL: b's
// attributes lie inline like those of a FINAL type's attribute (0xFD when
// null); an image naming another type's OID (a subtype's) is refused, the
// catalogue holding every type flattened.
TEST(TestServerObjectImage, AttributesOfTypesNotFinalLieInline) {
    ObjType base, hold;
    base.owner = hold.owner = "SCOTT";
    base.name = "UDT_BASE";
    base.oid = Oid(7);
    base.final = false;
    base.attrs = {Attr("K", kNumber)};
    hold.name = "UDT_HOLD";
    hold.oid = Oid(8);
    hold.attrs = {Attr("X", kNumber), Attr("B", 0, 0, &base)};
    const ObjValue v = ObjValue::Of({ObjValue::Scalar({0xC1, 0x02}), ObjValue::Of({ObjValue::Scalar({0xC1, 0x0C})})});
    const Bytes image = PickleImage(hold, v);
    EXPECT_EQ(image, (Bytes{0x84, 0x01, 0xFE, 0, 0, 0, 13, 2, 0xC1, 0x02, 2, 0xC1, 0x0C}));
    const ObjValue back = UnpickleImage(hold, image);
    ASSERT_EQ(back.items.size(), 2u);
    ASSERT_FALSE(back.items[1].null);
    EXPECT_EQ(back.items[1].items[0].data, (Bytes{0xC1, 0x0C}));
    const ObjValue nullB = ObjValue::Of({ObjValue::Scalar({0xC1, 0x02}), ObjValue::Null()});
    EXPECT_EQ(PickleImage(hold, nullB), (Bytes{0x84, 0x01, 0xFE, 0, 0, 0, 11, 2, 0xC1, 0x02, 0xFD}));
    EXPECT_TRUE(UnpickleImage(hold, Bytes{0x84, 0x01, 0xFE, 0, 0, 0, 11, 2, 0xC1, 0x02, 0xFD}).items[1].null);
    // An image whose prefix names a subtype's OID: nothing here holds it.
    Bytes sub = {0x80, 0x01, 0xFE, 0, 0, 0, 31, 17, 5};
    const Bytes subOid = Oid(9);
    sub.insert(sub.end(), subOid.begin(), subOid.end());
    sub.insert(sub.end(), {2, 0xC1, 0x0C, 2, 0xC1, 0x0D});
    try {
        UnpickleImage(base, sub);
        ADD_FAILURE() << "read";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.code, 932);
    }
    // Its own OID in the prefix reads.
    Bytes own = {0x80, 0x01, 0xFE, 0, 0, 0, 28, 17, 5};
    own.insert(own.end(), base.oid.begin(), base.oid.end());
    own.insert(own.end(), {2, 0xC1, 0x0C});
    EXPECT_EQ(UnpickleImage(base, own).items[0].data, (Bytes{0xC1, 0x0C}));
}

}  // namespace
}  // namespace tsrv
