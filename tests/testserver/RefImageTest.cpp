// REF values: their bytes inside object images (a length-prefixed run) and
// in PostgreSQL's text of a REF type's value.
#include <gtest/gtest.h>

#include "protocol/ObjectImage.h"
#include "protocol/ObjectTypes.h"
#include "protocol/Values.h"

namespace tsrv {
namespace {

// A REF as the test server makes it: the length of the rest (34), flags 2,
// the byte 1, the table's OID, the row's OID.
Bytes Ref(uint8_t table, uint8_t row) {
    Bytes b = {0x00, 0x22, 0x02, 0x01};
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(table + i));
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(row + i));
    return b;
}

// EMP_T(id NUMBER, boss REF PERSON_T)
struct EmpType {
    ObjType person, emp;
    EmpType() {
        person.owner = emp.owner = "SCOTT";
        person.name = "PERSON_T";
        person.oid = Bytes(16, 0x11);
        emp.name = "EMP_T";
        emp.oid = Bytes(16, 0x22);
        ObjAttr id;
        id.name = "ID";
        id.oraType = kNumber;
        ObjAttr boss;
        boss.name = "BOSS";
        boss.oraType = kRef;
        boss.type = &person;
        emp.attrs = {id, boss};
    }
};

TEST(TestServerRefImage, ARefAttributeIsALengthPrefixedRunOfItsBytes) {
    EmpType t;
    const Bytes ref = Ref(0xA0, 0xB0);
    struct Case {
        const char* what;
        ObjValue value;
        Bytes body;  // the attributes behind the 7-byte header
    };
    Bytes withRef = {2, 0xC1, 0x02, 36};
    withRef.insert(withRef.end(), ref.begin(), ref.end());
    const Case cases[] = {
        {"a REF", ObjValue::Of({ObjValue::Scalar(EncodeNumber("1")), ObjValue::Scalar(ref)}), withRef},
        {"a null REF", ObjValue::Of({ObjValue::Scalar(EncodeNumber("1")), ObjValue::Null()}), {2, 0xC1, 0x02, 0xFF}},
    };
    for (const Case& c : cases) {
        const Bytes img = PickleImage(t.emp, c.value);
        ASSERT_EQ(img.size(), 7 + c.body.size()) << c.what;
        EXPECT_EQ(Bytes(img.begin() + 7, img.end()), c.body) << c.what;
        // and back, unchanged
        const ObjValue back = UnpickleImage(t.emp, img);
        ASSERT_EQ(back.items.size(), 2u) << c.what;
        EXPECT_EQ(back.items[1].null, c.value.items[1].null) << c.what;
        EXPECT_EQ(back.items[1].data, c.value.items[1].data) << c.what;
    }
}

TEST(TestServerRefImage, ACutRefRunIsAnError) {
    EmpType t;
    const ObjValue v = ObjValue::Of({ObjValue::Scalar(EncodeNumber("1")), ObjValue::Scalar(Ref(1, 2))});
    Bytes img = PickleImage(t.emp, v);
    img.resize(img.size() - 5);  // the run claims more bytes than follow
    EXPECT_THROW(UnpickleImage(t.emp, img), SqlError);
}

TEST(TestServerRefImage, RefTextOfPostgreSqlRoundTrips) {
    const Bytes ref = Ref(0x00, 0xF0);
    const std::string text = PgTextOfRefBytes(ref);
    EXPECT_EQ(text.substr(0, 11), "(\"\\\\x002202");
    EXPECT_EQ(text.back(), ')');
    Bytes back;
    ASSERT_TRUE(RefBytesOfPgText(text, back));
    EXPECT_EQ(back, ref);
    // texts that hold no REF
    for (const char* bad : {"", "x", "(abc)", "(\"\\\\x\")"}) {
        Bytes none;
        EXPECT_FALSE(RefBytesOfPgText(bad, none)) << bad;
    }
}

}  // namespace
}  // namespace tsrv
