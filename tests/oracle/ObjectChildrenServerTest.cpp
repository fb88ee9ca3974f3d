// Child values of object attributes against the test server in every mode:
// a BFILE attribute read whole, a TIMESTAMP attribute written through its
// child value reaching the instance, RAW attributes read and written, and a
// write through a nested object's child value making its path not null.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ObjectServerFixture.h"
#include "ObjectTravel.h"
#include "base/KwErrors.h"
#include "oracle/OraValueFile.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/objects/OraObject.h"

namespace kw::test {
namespace {

const std::string kFileContent("bytes\0of a file\n", 16);

class OraObjectChildrenTest : public OraObjectServerTest {
 protected:
  inline static std::string folder_;
  inline static bool bfileAttributes_ = false;

  static void SetUpTestSuite() {
    char folder[] = "/tmp/kw_objfile_XXXXXX";
    if (mkdtemp(folder) != nullptr) {
      folder_ = folder;
      chmod(folder, 0755);
      const std::string path = folder_ + "/data.bin";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(kFileContent.data(), 1, kFileContent.size(), f);
        std::fclose(f);
        chmod(path.c_str(), 0644);
      }
    }
    MakeSchema([](TOCIConnection& c) {
      DropAll(c, {"DROP TABLE OC_T", "DROP TABLE OC_F", "DROP TYPE OC_OBJ FORCE", "DROP TYPE OC_ADDR FORCE",
                  "DROP TYPE OC_FILE FORCE"});
      RunAll(c, {"CREATE TYPE OC_ADDR AS OBJECT (STREET VARCHAR2(20), ZIP NUMBER(5))",
                 "CREATE TYPE OC_OBJ AS OBJECT (ID NUMBER(5), TS TIMESTAMP(6), R RAW(8), HOME OC_ADDR)",
                 "CREATE TABLE OC_T (ID NUMBER, O OC_OBJ)",
                 "INSERT INTO OC_T VALUES (1, OC_OBJ(1, TIMESTAMP '2024-05-06 07:08:09.5', HEXTORAW('00FF0010'), "
                 "OC_ADDR('main', 12345)))",
                 "INSERT INTO OC_T VALUES (8, OC_OBJ(8, NULL, NULL, NULL))",
                 "COMMIT"});
      try {
        Run(c, "CREATE OR REPLACE DIRECTORY OC_DIR AS '" + folder_ + "'");
        RunAll(c, {"CREATE TYPE OC_FILE AS OBJECT (ID NUMBER(5), F BFILE)", "CREATE TABLE OC_F (ID NUMBER, O OC_FILE)",
                   "INSERT INTO OC_F VALUES (1, OC_FILE(1, BFILENAME('OC_DIR', 'data.bin')))",
                   "INSERT INTO OC_F VALUES (2, OC_FILE(2, NULL))", "COMMIT"});
        bfileAttributes_ = true;
      } catch (const std::exception&) {
      }
    });
  }
  static void TearDownTestSuite() {
    if (!folder_.empty()) {
      unlink((folder_ + "/data.bin").c_str());
      rmdir(folder_.c_str());
    }
    OraObjectServerTest::TearDownTestSuite();
  }

  TOraObject* NewObject(const std::string& typeName) {
    Held<TOraType> type(TOraType::Create(Svc(), typeName));
    auto* o = new TOraObject(type.p);
    o->AllocObjectFor(Svc());
    return o;
  }
  // Row id of table's column O fetched into a new value of typeName.
  TOraObject* Fetched(const std::string& typeName, const std::string& table, int id) {
    TOraObject* o = NewObject(typeName);
    void* instance = o->GetInstance();
    void* indicator = o->GetIndicator();
    EXPECT_EQ(TravelObject(connection_, "SELECT O FROM " + table + " WHERE ID = " + std::to_string(id),
                           o->GetOraType()->TDO, &instance, &indicator, false),
              "");
    return o;
  }
  // o inserted into OC_T as row id, then read back.
  TOraObject* RoundTrip(TOraObject* o, int id) {
    Run("DELETE FROM OC_T WHERE ID = " + std::to_string(id));
    void* instance = o->GetInstance();
    void* indicator = o->GetIndicator();
    EXPECT_EQ(TravelObject(connection_, "INSERT INTO OC_T (ID, O) VALUES (" + std::to_string(id) + ", :1)",
                           o->GetOraType()->TDO, &instance, &indicator, true),
              "");
    return Fetched("OC_OBJ", "OC_T", id);
  }
};

std::string TimeStampText(TOraTimeStamp* ts) {
  int y, mo, d, h, mi, s;
  uint32_t ns;
  ts->GetDate(y, mo, d);
  ts->GetTime(h, mi, s, ns);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09u", y, mo, d, h, mi, s, ns);
  return text;
}

TEST_P(OraObjectChildrenTest, BfileAttributeIsReadWhole) {
  if (!bfileAttributes_) GTEST_SKIP() << "the server has no BFILE attributes";
  Held<TOraObject> o(Fetched("OC_FILE", "OC_F", 1));
  TOraLob* file = o->GetAttrAsLob("F");
  ASSERT_NE(dynamic_cast<TOraFile*>(file), nullptr);
  EXPECT_EQ(file->GetSize(), int64_t(kFileContent.size()));
  EXPECT_EQ(file->GetAsString(), kFileContent);
  EXPECT_EQ(static_cast<TOraFile*>(file)->GetFileName(), "data.bin");
  // A NULL BFILE is not opened.
  Held<TOraObject> none(Fetched("OC_FILE", "OC_F", 2));
  EXPECT_TRUE(none->GetAttrIsNull("F"));
  EXPECT_EQ(none->GetAttrAsLob("F")->GetSize(), 0);
}

TEST_P(OraObjectChildrenTest, TimeStampWrittenThroughItsChildReachesTheServer) {
  // Read: the server's value.
  Held<TOraObject> read(Fetched("OC_OBJ", "OC_T", 1));
  EXPECT_EQ(TimeStampText(read->GetAttrAsTimeStamp("TS")), "2024-05-06 07:08:09.500000000");
  // Written into a new object, whose slot holds no descriptor yet.
  Held<TOraObject> o(NewObject("OC_OBJ"));
  o->SetAttrAsInteger("ID", 2);
  TOraTimeStamp* ts = o->GetAttrAsTimeStamp("TS");
  ts->Construct(1999, 12, 31, 23, 59, 58, 250000000, "");
  o->SetAttrIsNull("TS", false);
  Held<TOraObject> back(RoundTrip(o.p, 2));
  EXPECT_FALSE(back->GetAttrIsNull("TS"));
  EXPECT_EQ(TimeStampText(back->GetAttrAsTimeStamp("TS")), "1999-12-31 23:59:58.250000000");
  // Over a fetched NULL, whose slot holds no descriptor.
  Held<TOraObject> empty(Fetched("OC_OBJ", "OC_T", 8));
  EXPECT_TRUE(empty->GetAttrIsNull("TS"));
  empty->GetAttrAsTimeStamp("TS")->Construct(2010, 10, 10, 10, 10, 10, 0, "");
  empty->SetAttrIsNull("TS", false);
  Held<TOraObject> filled(RoundTrip(empty.p, 9));
  EXPECT_EQ(TimeStampText(filled->GetAttrAsTimeStamp("TS")), "2010-10-10 10:10:10.000000000");
  // Over a fetched value: the change reaches the instance too.
  read->GetAttrAsTimeStamp("TS")->Construct(2001, 2, 3, 4, 5, 6, 0, "");
  Held<TOraObject> again(RoundTrip(read.p, 3));
  EXPECT_EQ(TimeStampText(again->GetAttrAsTimeStamp("TS")), "2001-02-03 04:05:06.000000000");
}

TEST_P(OraObjectChildrenTest, RawAttributesAreReadAndWritten) {
  Held<TOraObject> read(Fetched("OC_OBJ", "OC_T", 1));
  EXPECT_EQ(read->GetAttrAsString("R"), "00FF0010");
  EXPECT_EQ(read->GetAttrAsWideString("R"), u"00FF0010");
  Held<TOraObject> o(NewObject("OC_OBJ"));
  o->SetAttrAsInteger("ID", 4);
  o->SetAttrAsString("R", "0a00b0");
  EXPECT_EQ(o->GetAttrAsString("R"), "0A00B0");
  EXPECT_EQ(ErrorText([&] { o->SetAttrAsString("R", "xyz"); }), "Invalid hexadecimal text for a RAW attribute");
  Held<TOraObject> back(RoundTrip(o.p, 4));
  EXPECT_EQ(back->GetAttrAsString("R"), "0A00B0");
  // Through the record-store interface too.
  const char hex[] = "FFEE";
  back->SetAttributeValue("R", hex, 4);
  Held<TOraObject> again(RoundTrip(back.p, 5));
  EXPECT_EQ(again->GetAttrAsString("R"), "FFEE");
}

TEST_P(OraObjectChildrenTest, WritingThroughANestedChildMakesItsPathNotNull) {
  // A new object is NULL; its nested object's child value is made without
  // changing that.
  Held<TOraObject> o(NewObject("OC_OBJ"));
  EXPECT_TRUE(o->GetIsNull());
  TOraObject* home = o->GetAttrAsObject("HOME");
  EXPECT_TRUE(o->GetIsNull());
  // A write through the child: the child, and the object that holds it.
  home->SetAttrAsString("STREET", "side");
  EXPECT_FALSE(home->GetIsNull());
  EXPECT_FALSE(o->GetAttrIsNull("HOME"));
  EXPECT_FALSE(o->GetIsNull());
  EXPECT_TRUE(o->GetAttrIsNull("ID"));
  EXPECT_EQ(o->GetAttrAsString("HOME.STREET"), "side");
  Held<TOraObject> back(RoundTrip(o.p, 6));
  EXPECT_FALSE(back->GetIsNull());
  EXPECT_EQ(back->GetAttrAsString("HOME.STREET"), "side");
  EXPECT_TRUE(back->GetAttrIsNull("HOME.ZIP"));
  EXPECT_TRUE(back->GetAttrIsNull("ID"));
  // A read through a child of a NULL nested object keeps it NULL.
  Held<TOraObject> other(NewObject("OC_OBJ"));
  other->SetAttrAsInteger("ID", 7);
  EXPECT_TRUE(other->GetAttrIsNull("HOME"));
  EXPECT_EQ(other->GetAttrAsObject("HOME")->GetAttrAsString("STREET"), "");
  EXPECT_TRUE(other->GetAttrIsNull("HOME"));
}

INSTANTIATE_TEST_SUITE_P(Modes, OraObjectChildrenTest, ::testing::ValuesIn(WithUtf16(ObjectModes())), ModeName);

}  // namespace
}  // namespace kw::test
