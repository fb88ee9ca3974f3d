#include <gtest/gtest.h>

#include "protocol/ObjectTypes.h"

namespace tsrv {
namespace {

PgSlot Scalar(uint8_t type, PgKind kind, uint8_t csfrm = 1) {
    PgSlot s;
    s.col.oraType = type;
    s.col.csfrm = csfrm;
    s.col.size = 100;
    s.kind = kind;
    return s;
}

std::shared_ptr<ObjShape> Addr() {
    auto s = std::make_shared<ObjShape>();
    s->type.name = "UDT_ADDR";
    s->slots = {Scalar(kVarchar, PgKind::Text), Scalar(kNumber, PgKind::Number)};
    s->type.attrs.resize(2);
    s->type.attrs[1].oraType = kNumber;
    return s;
}

std::shared_ptr<ObjShape> ListOf(ObjShapePtr elem, uint32_t bound) {
    auto s = std::make_shared<ObjShape>();
    s->type.code = ObjType::Collection;
    s->type.varray = bound > 0;
    s->type.upperBound = bound;
    PgSlot e = Scalar(kVarchar, PgKind::Text);
    if (elem) {
        e.shape = elem;
        s->type.elem.oraType = kNamedType;
        s->type.elem.type = &elem->type;
    }
    s->slots = {e};
    return s;
}

std::string TextOf(const ObjValue& v) {
    if (v.null) return "<null>";
    if (v.items.empty() && !v.data.empty()) return std::string(v.data.begin(), v.data.end());
    std::string s = "[";
    for (const auto& x : v.items) s += TextOf(x) + ";";
    return s + "]";
}

// PostgreSQL's texts of records and arrays read into values and written
// back: quoting, NULL forms, nesting, and the present marker.
TEST(TestServerObjectText, ReadsAndWritesPostgresTexts) {
    const ObjLobs lobs;
    const OraTypeIds ids;
    auto addr = Addr();
    auto names = ListOf(nullptr, 3);
    auto addrs = ListOf(addr, 0);
    struct Case {
        const char* what;
        ObjShapePtr shape;
        const char* pg;
        const char* read;   // the value read, as TextOf shows it (texts only)
        const char* back;   // the text written back (nullptr: the same)
    };
    const Case cases[] = {
        {"quotes, commas, backslashes", names, R"x({"a,b","say \"hi\"","back\\slash"})x", R"x([a,b;say "hi";back\slash;])x",
         nullptr},
        {"NULL element and the word null quoted", names, R"x({NULL,"NULL",x})x", "[<null>;NULL;x;]", R"x({NULL,"NULL","x"})x"},
        {"empty collection", names, "{}", "[]", nullptr},
        {"bounds prefix", names, "[0:1]={p,q}", "[p;q;]", R"x({"p","q"})x"},
        {"collection of objects", addrs, R"x({"(t,Elm,12.5)",NULL,"(t,,)"})x", nullptr, nullptr},
        {"object of quoted text", addr, R"x((t,"Ann ""q"", x",))x", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ObjValue v = ObjValueOfPgText(*c.shape, c.pg, lobs);
        if (c.read) {
            EXPECT_EQ(TextOf(v), c.read) << c.what;
        }
        if (c.back) {
            EXPECT_EQ(PgTextOfObjValue(*c.shape, v, lobs, ids), c.back) << c.what;
        }
        // written and read again, the value is the same
        ObjValue again = ObjValueOfPgText(*c.shape, PgTextOfObjValue(*c.shape, v, lobs, ids), lobs);
        EXPECT_EQ(TextOf(again), TextOf(v)) << c.what;
    }
    ObjValue objs = ObjValueOfPgText(*addrs, R"x({"(t,Elm,12.5)",NULL,"(t,,)"})x", lobs);
    ASSERT_EQ(objs.items.size(), 3u);
    EXPECT_FALSE(objs.items[0].null);
    EXPECT_EQ(objs.items[0].items[0].data, Bytes({'E', 'l', 'm'}));
    EXPECT_TRUE(objs.items[1].null);
    // a constructed object whose attributes are all NULL is not NULL
    ASSERT_FALSE(objs.items[2].null);
    EXPECT_TRUE(objs.items[2].items[0].null);
    EXPECT_TRUE(objs.items[2].items[1].null);
    EXPECT_EQ(PgTextOfObjValue(*addr, objs.items[2], lobs, ids), "(t,,)");
    ObjValue quoted = ObjValueOfPgText(*addr, R"x((t,"Ann ""q"", x",))x", lobs);
    EXPECT_EQ(quoted.items[0].data, Bytes({'A', 'n', 'n', ' ', '"', 'q', '"', ',', ' ', 'x'}));
}

TEST(TestServerObjectText, RefusesTextsThatDoNotFit) {
    const ObjLobs lobs;
    const OraTypeIds ids;
    auto addr = Addr();
    auto names = ListOf(nullptr, 2);
    const char* bad[] = {"", "(t,a", "(t,a,1,2)x", "{a,b", "(t,\"a)"};
    for (const char* text : bad) {
        const ObjShape& s = text[0] == '{' ? *names : *addr;
        EXPECT_THROW(ObjValueOfPgText(s, text, lobs), SqlError) << text;
    }
    ObjValue three = ObjValue::Of({ObjValue::Null(), ObjValue::Null(), ObjValue::Null()});
    try {
        PgTextOfObjValue(*names, three, lobs, ids);
        ADD_FAILURE() << "a VARRAY over its limit was written";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.code, 22909);
    }
}


// An index-by table's text is its keys and its elements, each an array in
// key order: keys with gaps kept both ways, keys given out of order sorted,
// a key given twice or a text that is no such pair refused.
TEST(TestServerObjectText, IndexByTablesKeepTheirKeys) {
    const ObjLobs lobs;
    const OraTypeIds ids;
    auto names = ListOf(nullptr, 0);
    names->type.indexed = true;
    ObjValue v = ObjValueOfPgText(*names, R"x(("{-1048576,-576,284,8388608}","{a,NULL,\"c\\\"d\",e}"))x", lobs);
    EXPECT_EQ(v.keys, (std::vector<int32_t>{-1048576, -576, 284, 8388608}));
    ASSERT_EQ(v.items.size(), 4u);
    EXPECT_TRUE(v.items[1].null);
    EXPECT_EQ(std::string(v.items[2].data.begin(), v.items[2].data.end()), "c\"d");
    EXPECT_EQ(PgTextOfObjValue(*names, v, lobs, ids),
              R"x(("{-1048576,-576,284,8388608}","{\"a\",NULL,\"c\\\"d\",\"e\"}"))x");
    // empty; no keys given: 1 to n
    EXPECT_TRUE(ObjValueOfPgText(*names, R"x(("{}","{}"))x", lobs).items.empty());
    ObjValue fromOne = ObjValueOfPgText(*names, R"x(("{}","{}"))x", lobs);
    fromOne.items = ObjValueOfPgText(*names, R"x(("{1,2}","{x,y}"))x", lobs).items;
    EXPECT_EQ(PgTextOfObjValue(*names, fromOne, lobs, ids), R"x(("{1,2}","{\"x\",\"y\"}"))x");
    // out of order: sorted with their elements
    ObjValue unordered = ObjValueOfPgText(*names, R"x(("{1,2}","{p,q}"))x", lobs);
    unordered.keys = {5, -2};
    EXPECT_EQ(PgTextOfObjValue(*names, unordered, lobs, ids), R"x(("{-2,5}","{\"q\",\"p\"}"))x");
    unordered.keys = {3, 3};
    EXPECT_THROW(PgTextOfObjValue(*names, unordered, lobs, ids), SqlError);
    for (const char* bad : {"{a,b}", R"x(("{1,2}","{a}"))x", R"x(("{1,x}","{a,b}"))x", R"x(("{1}"))x", "[1:2]={a,b}"})
        EXPECT_THROW(ObjValueOfPgText(*names, bad, lobs), SqlError) << bad;
}


// A package's record: its composite has no present marker; a PLS_INTEGER
// field travels as a four-byte integer (shorter images sign-extended).
TEST(TestServerObjectText, RecordsWithoutMarkerAndPlsIntegers) {
    const ObjLobs lobs;
    const OraTypeIds ids;
    ObjShape rec;
    rec.marker = false;
    rec.slots = {Scalar(kBinaryInteger, PgKind::Number), Scalar(kVarchar, PgKind::Text)};
    rec.type.attrs.resize(2);
    ObjValue v = ObjValueOfPgText(rec, "(-7,abc)", lobs);
    ASSERT_EQ(v.items.size(), 2u);
    EXPECT_EQ(v.items[0].data, (Bytes{0xff, 0xff, 0xff, 0xf9}));
    EXPECT_EQ(PgTextOfObjValue(rec, v, lobs, ids), R"x(("-7","abc"))x");
    v.items[0].data = {0x80};
    EXPECT_EQ(PgTextOfObjValue(rec, v, lobs, ids), R"x(("-128","abc"))x");
    v.items[0].data = {0x7f, 0xff, 0xff, 0xff};
    EXPECT_EQ(PgTextOfObjValue(rec, v, lobs, ids), R"x(("2147483647","abc"))x");
    v.items[0].data = {1, 2, 3, 4, 5};
    EXPECT_THROW(PgTextOfObjValue(rec, v, lobs, ids), SqlError);
    for (const char* bad : {"(t,-7,abc)", "(x,abc)", "(99999999999,abc)"})
        EXPECT_THROW(ObjValueOfPgText(rec, bad, lobs), SqlError) << bad;
}

}  // namespace
}  // namespace tsrv
