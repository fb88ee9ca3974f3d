// LOB and BFILE value objects against the project's test server in every
// mode: values written through temporary LOB parameters and read back
// through the record set, at sizes around the read piece, a CLOB whose
// multi-byte characters straddle the pieces, and BFILEs of a directory
// with a file that is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraTestServer.h"
#include "base/KwErrors.h"
#include "dataaccess/KwPropCodes.h"
#include "memdata/MemData.BlobData.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraParamDesc.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraValueFile.h"
#include "oracle/OraValueLob.h"

namespace kw::test {
namespace {

constexpr int64_t kPiece = TKwBlobData::kDefaultPieceSize;

class LobEndToEndTest : public ::testing::TestWithParam<OraMode> {
 protected:
  void SetUp() override {
    KW_NEED_TEST_SERVER(server_.Running());
    connection_ = std::make_unique<TOCIConnection>();
    ApplyMode(GetParam(), *connection_);
    connection_->SetProp(prUsername, Variant(std::string("scott")));
    connection_->SetProp(prPassword, Variant(std::string("tiger")));
    connection_->SetProp(prServer, Variant(server_.Address()));
    connection_->Connect(std::string());
  }
  void TearDown() override {
    recordSets_.clear();
    connection_.reset();
    const OraHandleReport left = LeftOverHandles(GetParam());
    EXPECT_EQ(left.Handles + left.Descriptors + left.Sessions + left.Attachments, 0) << left.Text();
  }

  void Run(const std::string& sql) {
    TOCICommand c;
    c.SetConnection(connection_.get());
    c.SetSQL(sql);
    c.Execute();
  }

  // One row of the LOB table, its values bound as temporary LOBs.
  void Insert(int32_t id, const std::string& blob, const std::string& clob) {
    TOCICommand c;
    c.SetConnection(connection_.get());
    c.SetProp(prTemporaryLobUpdate, Variant(true));
    c.SetSQL("INSERT INTO lob_rows VALUES (:id, :b, :c)");
    auto* idParam = static_cast<TOraParamDesc*>(c.Params.ParamByName("id"));
    idParam->SetDataType(dtInt32);
    idParam->SetValue(Variant(id));
    const std::pair<const char*, TDataTypeCode> lobs[] = {{"b", dtOraBlobObj}, {"c", dtOraClobObj}};
    for (const auto& [name, type] : lobs) {
      auto* p = static_cast<TOraParamDesc*>(c.Params.ParamByName(name));
      p->SetDataType(type);
      p->SetParamType(pdInput);
      auto* lob = new TOraLob(connection_->GetSvcCtx());
      lob->LobType = type == dtOraBlobObj ? ltBlob : ltClob;
      lob->SetAsString(type == dtOraBlobObj ? blob : clob);
      p->SetObject(lob);
      lob->Release();
      p->SetNull(false);
    }
    c.Execute();
  }

  TOCIRecordSet* Open(const std::string& sql) {
    auto rs = std::make_unique<TOCIRecordSet>();
    rs->SetConnection(connection_.get());
    rs->SetSQL(sql);
    rs->Open();
    recordSets_.push_back(std::move(rs));
    return recordSets_.back().get();
  }

  // The value object of a field of the current record.
  static TSharedObject* ObjectOf(TOCIRecordSet* rs, int32_t field) {
    auto* rec = static_cast<uint8_t*>(rs->ItemRecord(rs->GetCurrentItem()));
    return TData::GetObjectRef(rec + rs->Fields->Items(field)->Offset);
  }

  static std::string ReadInSteps(TBlob* blob, int64_t step) {
    std::string out;
    std::vector<char> part(static_cast<size_t>(step));
    for (int64_t at = 0;; at += step) {
      const int64_t got = blob->Read(at, step, part.data());
      out.append(part.data(), static_cast<size_t>(got));
      if (got < step) break;
    }
    return out;
  }

  OraTestServer server_;
  std::unique_ptr<TOCIConnection> connection_;

 private:
  std::vector<std::unique_ptr<TOCIRecordSet>> recordSets_;
};

// Bytes that show a piece boundary or a lost or doubled stretch.
std::string Pattern(int64_t size) {
  std::string s(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) s[static_cast<size_t>(i)] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Text of the given byte length whose two- and three-byte characters fall
// across every multiple of the read piece.
std::string MultiByteText(int64_t size) {
  std::string s;
  while (static_cast<int64_t>(s.size()) < size) {
    const int64_t toBoundary = kPiece - static_cast<int64_t>(s.size()) % kPiece;
    if (toBoundary == 1) s += "\xC3\xA9";            // é over the boundary
    else if (toBoundary == 2) s += "\xE2\x82\xAC";   // € over the boundary
    else s += static_cast<char>('a' + s.size() % 26);
  }
  return s;
}

TEST_P(LobEndToEndTest, ValuesAroundThePieceSizeReadBackWhole) {
  Run("CREATE TABLE lob_rows (id NUMBER, b BLOB, c CLOB)");
  if (GetParam().IsOCI() && GetParam().ClientVersion < 8100) {
    // An 8.0 client has no temporary LOBs: refused before anything is sent.
    try {
      Insert(1, "x", "y");
      ADD_FAILURE() << "a temporary LOB through an 8.0 client";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Need Oracle 8i Call Interface");
    }
    return;
  }
  const int64_t sizes[] = {1, 100, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 17};
  int32_t id = 0;
  for (int64_t size : sizes) Insert(++id, Pattern(size), MultiByteText(size));
  TOCIRecordSet* rs = Open("SELECT id, b, c FROM lob_rows ORDER BY id");
  rs->SetToBegin();
  for (int64_t size : sizes) {
    SCOPED_TRACE(size);
    rs->GetNextRecord(nullptr);
    ASSERT_FALSE(rs->GetEOF());
    auto* blob = dynamic_cast<TOraLob*>(ObjectOf(rs, 1));
    auto* clob = dynamic_cast<TOraLob*>(ObjectOf(rs, 2));
    ASSERT_NE(blob, nullptr);
    ASSERT_NE(clob, nullptr);
    blob->LoadIfNeeded();
    clob->LoadIfNeeded();
    EXPECT_EQ(blob->GetSize(), size);
    EXPECT_EQ(blob->GetAsString(), Pattern(size));
    EXPECT_EQ(clob->GetAsString(), MultiByteText(size));
    // The cached value read in steps that do not divide the piece.
    for (int64_t step : {int64_t(1000), int64_t(4093), kPiece + 3})
      if (step <= 4 * size) EXPECT_EQ(ReadInSteps(blob, step), Pattern(size)) << step;
  }
  rs->GetNextRecord(nullptr);
  EXPECT_TRUE(rs->GetEOF());
}

// An empty LOB is a value, not NULL; a NULL column has no value.
TEST_P(LobEndToEndTest, EmptyAndNullLobs) {
  Run("CREATE TABLE lob_rows (id NUMBER, b BLOB, c CLOB)");
  Run("INSERT INTO lob_rows VALUES (1, EMPTY_BLOB(), EMPTY_CLOB())");
  Run("INSERT INTO lob_rows VALUES (2, NULL, NULL)");
  TOCIRecordSet* rs = Open("SELECT id, b, c FROM lob_rows ORDER BY id");
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  auto* rec = static_cast<uint8_t*>(rs->ItemRecord(rs->GetCurrentItem()));
  EXPECT_FALSE(rs->GetNull(rs->Fields->Items(1), rec));
  auto* blob = dynamic_cast<TOraLob*>(ObjectOf(rs, 1));
  ASSERT_NE(blob, nullptr);
  blob->LoadIfNeeded();
  EXPECT_EQ(blob->GetSize(), 0);
  rs->GetNextRecord(nullptr);
  rec = static_cast<uint8_t*>(rs->ItemRecord(rs->GetCurrentItem()));
  EXPECT_TRUE(rs->GetNull(rs->Fields->Items(1), rec));
  EXPECT_TRUE(rs->GetNull(rs->Fields->Items(2), rec));
}

// A BFILE of a file that exists reads its bytes; one whose file is missing
// is an empty value when fetched, and an error when opened.
TEST_P(LobEndToEndTest, BfilesOfADirectory) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kw-bfile-" + std::to_string(::getpid()) + "-" + GetParam().Name);
  std::filesystem::create_directories(folder);
  const std::string bytes = Pattern(5000);
  std::ofstream(folder / "data.bin", std::ios::binary) << bytes;
  struct Cleanup {
    std::filesystem::path p;
    ~Cleanup() { std::filesystem::remove_all(p); }
  } cleanup{folder};
  Run("CREATE OR REPLACE DIRECTORY LOB_DIR AS '" + folder.string() + "'");
  TOCIRecordSet* rs = Open("SELECT BFILENAME('LOB_DIR', 'data.bin'), BFILENAME('LOB_DIR', 'none.bin') FROM DUAL");
  EXPECT_EQ(rs->Fields->Items(0)->DataType(), dtOraBFileObj);
  rs->SetToBegin();
  rs->GetNextRecord(nullptr);
  auto* present = dynamic_cast<TOraFile*>(ObjectOf(rs, 0));
  auto* missing = dynamic_cast<TOraFile*>(ObjectOf(rs, 1));
  ASSERT_NE(present, nullptr);
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(present->Exists());
  EXPECT_EQ(present->GetFileDir(), "LOB_DIR");
  EXPECT_EQ(present->GetFileName(), "data.bin");
  present->LoadIfNeeded();
  EXPECT_EQ(present->GetAsString(), bytes);
  EXPECT_FALSE(missing->Exists());
  missing->LoadIfNeeded();
  EXPECT_EQ(missing->GetSize(), 0);
  EXPECT_THROW(missing->Open(), EOraError);
  Run("DROP DIRECTORY LOB_DIR");
}

INSTANTIATE_TEST_SUITE_P(Modes, LobEndToEndTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
