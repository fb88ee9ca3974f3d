// The body of an ANYDATA image: its type part and value, both ways, and the
// errors of bodies that are cut or carry type parts this server does not read.
#include <gtest/gtest.h>

#include "protocol/AnyData.h"
#include "protocol/Values.h"

namespace tsrv {
namespace {

// Takes each AnyValue through AnyDataBody and back through AnyValueOfBody, so that writer and
// reader are held to one layout. The leading bytes are also compared with hand-written ones,
// because a round trip alone would accept the same mistake on both sides. The second test gives
// the reader shortened and hand-made bodies and compares the code of the SqlError it throws.
TEST(TestServerAnyData, BodiesOfEachKind) {
    const Bytes oid(16, 0x5A);
    struct Case {
        const char* what;
        AnyValue value;
        Bytes head;  // the body up to the value
    };
    AnyValue number{kAnyNumber, {}, false, EncodeNumber("42")};
    AnyValue text{kAnyVarchar2, {}, false, {'x'}};
    AnyValue date{kAnyDate, {}, false, {120, 124, 3, 5, 1, 1, 1}};
    AnyValue object{kAnyObject, oid, false, {0x84, 0x01, 0x07}};
    AnyValue none{kAnyNumber, {}, true, {}};
    // An object's head has 0x04 where the others have 0x02 and carries the 16 OID bytes after the
    // type code, so its last three bytes are appended only once the OID is in.
    Bytes objectHead = {1, 1, 0x02, 0x04, 0, 108};
    objectHead.insert(objectHead.end(), oid.begin(), oid.end());
    objectHead.insert(objectHead.end(), {0, 1, 0});
    const Case cases[] = {
        {"NUMBER", number, {1, 1, 0x02, 0x02, 0, 2, 0}},
        {"VARCHAR2", text, {1, 1, 0x02, 0x02, 0, 9, 0}},
        {"DATE", date, {1, 1, 0x02, 0x02, 0, 12, 0}},
        {"object: its type's OID", object, objectHead},
        {"no value", none, {1, 1, 0x02, 0x02, 0, 2, 255}},
    };
    for (const Case& c : cases) {
        const Bytes body = AnyDataBody(c.value);
        ASSERT_GE(body.size(), c.head.size()) << c.what;
        EXPECT_EQ(Bytes(body.begin(), body.begin() + c.head.size()), c.head) << c.what;
        if (!c.value.null) {
            // a four-byte length, then the value's image
            const size_t at = c.head.size();
            ASSERT_EQ(body.size(), at + 4 + c.value.image.size()) << c.what;
            // Only the lowest byte of the length is compared, which is enough while the images
            // here are shorter than 256 bytes.
            EXPECT_EQ(body[at + 3], c.value.image.size()) << c.what;
        }
        const AnyValue back = AnyValueOfBody(body.data(), body.size());
        EXPECT_EQ(back.typeCode, c.value.typeCode) << c.what;
        EXPECT_EQ(back.typeOid, c.value.typeOid) << c.what;
        EXPECT_EQ(back.null, c.value.null) << c.what;
        EXPECT_EQ(back.image, c.value.image) << c.what;
    }
}

TEST(TestServerAnyData, BadBodiesAreErrors) {
    const Bytes good = AnyDataBody(AnyValue{kAnyNumber, {}, false, EncodeNumber("7")});
    struct Case {
        const char* what;
        Bytes body;
        int code;
    };
    // The first four bodies end before their data does; the length 0xFFFFFFFF has a single byte
    // behind it. The last two change the fourth byte from 0x02 to 0x22 or 0x03 and expect 3115,
    // which keeps "not supported" apart from "cut".
    const Case cases[] = {
        {"cut in the value", Bytes(good.begin(), good.end() - 1), 22626},
        {"cut in the type part", Bytes(good.begin(), good.begin() + 3), 22626},
        {"empty", {}, 22626},
        {"value length past the end", {1, 1, 0x02, 0x02, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}, 22626},
        {"unsupported flag", {1, 1, 0x02, 0x22, 0, 2, 255}, 3115},
        {"numbered type part", {1, 1, 0x02, 0x03, 0, 2, 0, 0, 0, 1, 0, 255}, 3115},
    };
    for (const Case& c : cases) {
        try {
            AnyValueOfBody(c.body.data(), c.body.size());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const SqlError& e) {
            EXPECT_EQ(e.code, c.code) << c.what;
        }
    }
}

}  // namespace
}  // namespace tsrv
