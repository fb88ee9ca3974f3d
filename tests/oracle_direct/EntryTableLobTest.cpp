// LOB and BFILE locators through the entry points against the test server,
// with the LOB call and with its PL/SQL form (UseTTCLobCalls, chosen before
// the connection): CLOB, NCLOB and BLOB columns written and read in pieces
// larger and smaller than a packet, multi-byte text, trim, temporary LOBs,
// BFILEs and prefetched LOB data read from an offset.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EntryTableServer.h"
#include "oracle/direct/OraNetOptions.h"

namespace kw::test {
namespace {

class EntryTableLobs : public EntryTableServer, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DirectOptions().UseTTCLobCalls = GetParam();
    EntryTableServer::SetUp();
  }
  void TearDown() override {
    for (void* d : locators_) t.Call<oci8::OCIDescriptorFree>(d, ub4(0));
    for (void* h : statements_) t.Call<oci8::OCIHandleFree>(h, OCI_HTYPE_STMT);
    EntryTableServer::TearDown();
    DirectOptions().UseTTCLobCalls = true;
  }
  // Skips unless the server has LOB columns (the SQLite-backed test server
  // takes the names but gives text columns).
  bool ServerHasLobs() {
    void* q = Keep(Prepare("SELECT TO_CLOB('x') FROM DUAL"));
    if (Execute(q, 0, OCI_DESCRIBE_ONLY) != 0) return false;
    void* column = nullptr;
    t.Call<oci8::OCIParamGet>(static_cast<const void*>(q), OCI_HTYPE_STMT, err, &column, ub4(1));
    return column != nullptr && Attr<ub2>(column, OCI_DTYPE_PARAM, OCI_ATTR_DATA_TYPE) == SQLT_CLOB;
  }
  // A table name of this form of the calls (the server outlives each test).
  std::string Table(const char* base) const { return std::string(base) + (GetParam() ? "_c" : "_p"); }
  void* Keep(void* statement) {
    statements_.push_back(statement);
    return statement;
  }
  void* Locator(ub4 type = OCI_DTYPE_LOB) {
    void* d = Descriptor(type);
    locators_.push_back(d);
    return d;
  }
  void SetForm(void* h, ub4 type, ub1 form) {
    ASSERT_EQ(t.Call<oci8::OCIAttrSet>(h, type, static_cast<void*>(&form), ub4(1), OCI_ATTR_CHARSET_FORM,
                                       err),
              0);
  }
  sword Length(void* lob, ub4& length) {
    return t.Call<oci8::OCILobGetLength>(ctx, err, lob, &length);
  }
  ub4 Length(void* lob) {
    ub4 n = 0;
    EXPECT_EQ(Length(lob, n), 0) << Error();
    return n;
  }
  sword Read(void* lob, ub4& amount, ub4 offset, void* buffer, ub4 size, ub1 form = 0) {
    return t.Call<oci8::OCILobRead>(ctx, err, lob, &amount, offset, buffer, size,
                                    static_cast<void*>(nullptr), nullptr, ub2(0), form);
  }
  sword Write(void* lob, ub4& amount, ub4 offset, const void* data, ub4 size, ub1 form = 0) {
    return t.Call<oci8::OCILobWrite>(ctx, err, lob, &amount, offset, const_cast<void*>(data), size,
                                     ub1(OCI_ONE_PIECE), static_cast<void*>(nullptr), nullptr, ub2(0),
                                     form);
  }
  // Reads count units from the offset in reads of at most `piece` units.
  std::string ReadAll(void* lob, ub4 offset, ub4 count, ub4 piece, ub4 bytesPerUnit, ub1 form = 0) {
    std::string out;
    std::vector<char> buffer(piece * bytesPerUnit);
    while (count > 0) {
      ub4 amount = std::min(piece, count);
      const sword status = Read(lob, amount, offset, buffer.data(), ub4(buffer.size()), form);
      EXPECT_EQ(status, 0) << Error();
      if (status != 0 || amount == 0) break;
      out.append(buffer.data(), amount);
      offset += amount;
      count -= std::min(amount, count);
    }
    return out;
  }

  // Reads count characters of UTF-8 text from the first in reads of at most
  // `piece` characters.
  std::string ReadText(void* lob, ub4 count, ub4 piece, ub1 form = 0) {
    std::string out;
    std::vector<char> buffer(piece * 4);
    ub4 offset = 1;
    while (offset <= count) {
      ub4 amount = std::min(piece, count - offset + 1);
      const sword status = Read(lob, amount, offset, buffer.data(), ub4(buffer.size()), form);
      EXPECT_EQ(status, 0) << Error();
      if (status != 0 || amount == 0) break;
      out.append(buffer.data(), amount);
      for (ub4 i = 0; i < amount; ++i) offset += (uint8_t(buffer[i]) & 0xC0) != 0x80 ? 1 : 0;
    }
    return out;
  }

  std::vector<void*> locators_, statements_;
};

#define REQUIRE_LOBS() \
  if (!ServerHasLobs()) GTEST_SKIP() << "the test server has no LOB columns or LOB call (function 96)"

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

// Text of one-, two- and three-byte characters (one UTF-16 unit each).
std::string MultiByteText(size_t groups) {
  std::string s;
  for (size_t i = 0; i < groups; ++i) s += i % 2 ? "a\xC3\xA9\xE2\x82\xAC" : "\xE2\x82\xAC" "b\xC3\xA9";
  return s;
}

TEST_P(EntryTableLobs, ColumnsWrittenAndReadInPiecesThenTrimmed) {
  REQUIRE_LOBS();
  const std::string table = Table("etlob_t");
  ASSERT_EQ(Run("CREATE TABLE " + table + " (k NUMBER, c CLOB, n NCLOB, b BLOB)"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO " + table + " VALUES (1, EMPTY_CLOB(), EMPTY_CLOB(), EMPTY_BLOB())"), 0) << Error();
  void* q = Keep(Prepare("SELECT c, n, b FROM " + table + " WHERE k = 1 FOR UPDATE"));
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  void* c = Locator();
  void* n = Locator();
  void* b = Locator();
  Define(q, 1, &c, sizeof c, SQLT_CLOB);
  void* nd = Define(q, 2, &n, sizeof n, SQLT_CLOB);
  SetForm(nd, OCI_HTYPE_DEFINE, SQLCS_NCHAR);
  Define(q, 3, &b, sizeof b, SQLT_BLOB);
  ASSERT_EQ(Fetch(q, 1), 0) << Error();
  ub1 form = 0;
  ASSERT_EQ(t.Call<oci8::OCILobCharSetForm>(env, err, static_cast<const void*>(n), &form), 0);
  EXPECT_EQ(form, SQLCS_NCHAR);
  EXPECT_EQ(Length(b), 0u);

  // A BLOB written in pieces of more and fewer bytes than a packet holds.
  const std::string blob = Pattern(70000);
  struct Piece {
    ub4 offset, size;
  };
  const Piece pieces[] = {{1, 30000}, {30001, 100}, {30101, 39900}};
  for (const Piece& p : pieces) {
    ub4 amount = p.size;
    ASSERT_EQ(Write(b, amount, p.offset, blob.data() + p.offset - 1, p.size), 0) << Error();
    EXPECT_EQ(amount, p.size);
  }
  EXPECT_EQ(Length(b), 70000u);
  for (ub4 piece : {20000u, 777u, 70000u}) {
    SCOPED_TRACE(piece);
    EXPECT_TRUE(ReadAll(b, 1, 70000, piece, 1) == blob);
  }
  // A streaming read (amount 0 on each call): pieces of the buffer's size
  // while more follow, the last one with status 0.
  {
    std::string streamed;
    std::vector<char> buffer(8000);
    sword status = OCI_NEED_DATA;
    int calls = 0;
    while (status == OCI_NEED_DATA && ++calls < 100) {
      ub4 piece = 0;
      status = Read(b, piece, 1, buffer.data(), ub4(buffer.size()));
      streamed.append(buffer.data(), piece);
    }
    EXPECT_EQ(status, 0) << Error();
    EXPECT_EQ(calls, 9);
    EXPECT_TRUE(streamed == blob) << streamed.size();
  }
  // From an offset, more asked than is left: what there is.
  std::string tail(100, '\0');
  ub4 amount = 100;
  ASSERT_EQ(Read(b, amount, 69951, tail.data(), 100), 0) << Error();
  EXPECT_EQ(amount, 50u);
  EXPECT_EQ(tail.substr(0, 50), blob.substr(69950));

  // Multi-byte text in both character-set forms: amounts in characters of
  // the caller's text, pieces cut between characters.
  const std::string text = MultiByteText(4000);  // 12,000 characters, 24,000 bytes
  for (void* lob : {c, n}) {
    const ub1 f = lob == n ? SQLCS_NCHAR : SQLCS_IMPLICIT;
    ub4 written = ub4(text.size());
    ASSERT_EQ(Write(lob, written, 1, text.data(), ub4(text.size()), f), 0) << Error();
    EXPECT_EQ(Length(lob), 12000u);
    // In reads of more and fewer bytes than a packet holds (amounts of UTF-8
    // text come back in bytes).
    for (ub4 piece : {12000u, 1001u}) {
      SCOPED_TRACE(piece);
      EXPECT_TRUE(ReadText(lob, 12000, piece, f) == text);
    }
    // Streamed in pieces of whole characters.
    std::string streamed;
    std::vector<char> buffer(1001);
    sword status = OCI_NEED_DATA;
    for (int calls = 0; status == OCI_NEED_DATA && calls < 200; ++calls) {
      ub4 piece = 0;
      status = Read(lob, piece, 1, buffer.data(), ub4(buffer.size()), f);
      streamed.append(buffer.data(), piece);
    }
    EXPECT_EQ(status, 0) << Error();
    EXPECT_TRUE(streamed == text) << streamed.size();
    // Characters 4 to 6, the second group: "a", "é" and "€".
    std::string part(12, '\0');  // room for three characters of up to four bytes
    ub4 three = 3;
    ASSERT_EQ(Read(lob, three, 4, part.data(), ub4(part.size()), f), 0) << Error();
    EXPECT_EQ(part.substr(0, three), "a\xC3\xA9\xE2\x82\xAC");
  }

  // Trim, and a read past the new end gives what is left.
  ASSERT_EQ(t.Call<oci8::OCILobTrim>(ctx, err, b, ub4(1000)), 0) << Error();
  EXPECT_EQ(Length(b), 1000u);
  ASSERT_EQ(t.Call<oci8::OCILobTrim>(ctx, err, c, ub4(6)), 0) << Error();
  EXPECT_EQ(Length(c), 6u);
  ASSERT_EQ(Run("COMMIT"), 0) << Error();

  // A new query sees what was written.
  void* again = Keep(Prepare("SELECT b, c FROM " + table + " WHERE k = 1"));
  ASSERT_EQ(Execute(again, 0), 0) << Error();
  void* b2 = Locator();
  void* c2 = Locator();
  Define(again, 1, &b2, sizeof b2, SQLT_BLOB);
  Define(again, 2, &c2, sizeof c2, SQLT_CLOB);
  ASSERT_EQ(Fetch(again, 1), 0) << Error();
  EXPECT_TRUE(ReadAll(b2, 1, 1000, 1000, 1) == blob.substr(0, 1000));
  std::string six(24, '\0');
  ub4 units = 6;
  ASSERT_EQ(Read(c2, units, 1, six.data(), ub4(six.size())), 0) << Error();
  EXPECT_EQ(six.substr(0, units), text.substr(0, 12));
  // A row that was not locked cannot be written through the LOB call.
  if (!GetParam()) return;
  ub4 one = 1;
  EXPECT_EQ(Write(b2, one, 1, "x", 1), OCI_ERROR);
  EXPECT_EQ(Code(), 22920) << Error();
}

TEST_P(EntryTableLobs, TemporaryLobsAreCreatedWrittenAndFreed) {
  REQUIRE_LOBS();
  struct Case {
    ub1 kind;
    std::string data;
  } cases[] = {{OCI_TEMP_BLOB, Pattern(20000)}, {OCI_TEMP_CLOB, MultiByteText(10)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.kind));
    void* lob = Locator();
    ASSERT_EQ(t.Call<oci8::OCILobCreateTemporary>(ctx, err, lob, ub2(0), ub1(SQLCS_IMPLICIT),
                                                  k.kind, 0, OCI_DURATION_SESSION),
              0)
        << Error();
    int temporary = 0;
    ASSERT_EQ(t.Call<oci8::OCILobIsTemporary>(env, err, lob, &temporary), 0);
    EXPECT_NE(temporary, 0);
    ub4 amount = ub4(k.data.size());
    ASSERT_EQ(Write(lob, amount, 1, k.data.data(), ub4(k.data.size())), 0) << Error();
    const ub4 units = k.kind == OCI_TEMP_BLOB ? 20000 : 30;
    EXPECT_EQ(Length(lob), units);
    EXPECT_TRUE((k.kind == OCI_TEMP_BLOB ? ReadAll(lob, 1, units, units, 1) : ReadText(lob, units, units)) == k.data);
    // A temporary LOB bound into a statement.
    void* q = Keep(Prepare("BEGIN :n := DBMS_LOB.GETLENGTH(:l); END;"));
    int32_t serverLength = 0;
    BindPos(q, 1, &serverLength, 4, SQLT_INT);
    BindPos(q, 2, &lob, sizeof lob, k.kind == OCI_TEMP_BLOB ? SQLT_BLOB : SQLT_CLOB);
    ASSERT_EQ(Execute(q), 0) << Error();
    EXPECT_EQ(ub4(serverLength), units);
    ASSERT_EQ(t.Call<oci8::OCILobFreeTemporary>(ctx, err, lob), 0) << Error();
    // The session goes on after the free (which may travel with the next call).
    EXPECT_EQ(Run("SELECT 1 FROM DUAL"), 0) << Error();
  }
}

TEST_P(EntryTableLobs, PrefetchedDataIsReadFromTheOffset) {
  REQUIRE_LOBS();
  const std::string table = Table("etlob_p");
  ASSERT_EQ(Run("CREATE TABLE " + table + " (k NUMBER, c CLOB, b BLOB)"), 0) << Error();
  ASSERT_EQ(Run("INSERT INTO " + table + " VALUES (1, 'abcdefghij\xC3\xA9klm', HEXTORAW('00010203040506070809'))"), 0)
      << Error();
  for (ub4 prefetch : {0u, 4000u}) {
    SCOPED_TRACE(prefetch);
    void* q = Keep(Prepare("SELECT c, b FROM " + table));
    ASSERT_EQ(Execute(q, 0), 0) << Error();
    void* c = Locator();
    void* b = Locator();
    void* dc = Define(q, 1, &c, sizeof c, SQLT_CLOB);
    void* db = Define(q, 2, &b, sizeof b, SQLT_BLOB);
    for (void* d : {dc, db})
      ASSERT_EQ(t.Call<oci8::OCIAttrSet>(d, OCI_HTYPE_DEFINE, static_cast<void*>(&prefetch), ub4(4),
                                         OCI_ATTR_LOBPREFETCH_SIZE, err),
                0);
    ASSERT_EQ(Fetch(q, 1), 0) << Error();
    EXPECT_EQ(Length(c), 14u);
    // Characters 10 to 12: "j", "é", "k"; bytes 4 to 6.
    std::string text(16, '\0');
    ub4 amount = 3;
    ASSERT_EQ(Read(c, amount, 10, text.data(), ub4(text.size())), 0) << Error();
    EXPECT_EQ(text.substr(0, amount), "j\xC3\xA9k");
    // A buffer with room for fewer characters than asked: whole characters
    // only, and the next read goes on from them.
    std::string got;
    for (ub4 offset = 10, left = 3; left > 0;) {
      char small[2];
      amount = left;
      ASSERT_EQ(Read(c, amount, offset, small, sizeof small), 0) << Error();
      ASSERT_GT(amount, 0u);
      got.append(small, amount);
      for (ub4 i = 0; i < amount; ++i)
        if ((uint8_t(small[i]) & 0xC0) != 0x80) ++offset, --left;
    }
    EXPECT_EQ(got, "j\xC3\xA9k");
    uint8_t bytes[8] = {};
    amount = 3;
    ASSERT_EQ(Read(b, amount, 4, bytes, 2), 0) << Error();
    EXPECT_EQ(amount, 2u);  // capped to the buffer
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 4);
    EXPECT_EQ(bytes[2], 0);
  }
}

TEST_P(EntryTableLobs, BfilesExistOpenReadAndClose) {
  REQUIRE_LOBS();
  char folder[] = "/tmp/kw_bfile_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  chmod(folder, 0755);
  const std::string path = std::string(folder) + "/data.bin";
  const std::string content = "file content\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  chmod(path.c_str(), 0644);
  struct Cleanup {
    std::string path, folder;
    ~Cleanup() {
      unlink(path.c_str());
      rmdir(folder.c_str());
    }
  } cleanup{path, folder};

  ASSERT_EQ(Run("CREATE OR REPLACE DIRECTORY ETLOB_DIR AS '" + std::string(folder) + "'"), 0) << Error();
  // (The folder is a fresh temporary one: its name holds no quote.)
  void* q = Keep(Prepare("SELECT BFILENAME('ETLOB_DIR', 'data.bin'), BFILENAME('ETLOB_DIR', 'none.bin') FROM DUAL"));
  ASSERT_EQ(Execute(q, 0), 0) << Error();
  void* file = Locator(OCI_DTYPE_FILE);
  void* missing = Locator(OCI_DTYPE_FILE);
  Define(q, 1, &file, sizeof file, SQLT_BFILE);
  Define(q, 2, &missing, sizeof missing, SQLT_BFILE);
  ASSERT_EQ(Fetch(q, 1), 0) << Error();

  int exists = 0;
  ASSERT_EQ(t.Call<oci8::OCILobFileExists>(ctx, err, file, &exists), 0) << Error();
  EXPECT_NE(exists, 0);
  ASSERT_EQ(t.Call<oci8::OCILobFileExists>(ctx, err, missing, &exists), 0) << Error();
  EXPECT_EQ(exists, 0);
  OraText alias[32], name[32];
  ub2 aliasLength = sizeof alias, nameLength = sizeof name;
  ASSERT_EQ(t.Call<oci8::OCILobFileGetName>(env, err, static_cast<const void*>(file), alias,
                                            &aliasLength, name, &nameLength),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(alias), aliasLength), "ETLOB_DIR");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name), nameLength), "data.bin");

  ASSERT_EQ(t.Call<oci8::OCILobFileOpen>(ctx, err, file, ub1(OCI_FILE_READONLY)), 0) << Error();
  int open = 0;
  ASSERT_EQ(t.Call<oci8::OCILobFileIsOpen>(ctx, err, file, &open), 0) << Error();
  EXPECT_NE(open, 0);
  EXPECT_EQ(Length(file), content.size());
  EXPECT_EQ(ReadAll(file, 1, ub4(content.size()), 5, 1), content);
  EXPECT_EQ(ReadAll(file, 6, 7, 7, 1), "content");
  ASSERT_EQ(t.Call<oci8::OCILobFileClose>(ctx, err, file), 0) << Error();
  ASSERT_EQ(t.Call<oci8::OCILobFileIsOpen>(ctx, err, file, &open), 0) << Error();
  EXPECT_EQ(open, 0);

  // A missing file: the server's error, and the session goes on.
  EXPECT_EQ(t.Call<oci8::OCILobFileOpen>(ctx, err, missing, ub1(OCI_FILE_READONLY)), OCI_ERROR);
  EXPECT_EQ(Code(), 22288) << Error();
  EXPECT_EQ(Run("DROP DIRECTORY ETLOB_DIR"), 0) << Error();
}

INSTANTIATE_TEST_SUITE_P(Calls, EntryTableLobs, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "LobCall" : "Plsql");
                         });

}  // namespace
}  // namespace kw::test
