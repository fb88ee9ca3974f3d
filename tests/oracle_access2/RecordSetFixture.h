// A connection attached to the statement stand-in, record sets over it, and
// result tables to register.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StatementFakeServer.h"
#include "dataaccess/KwPropCodes.h"
#include "oracle/OraConnection.h"
#include "oracle/OraPropCodes.h"
#include "oracle/OraRecordSet.h"

namespace kw::test {

// size is in bytes. A charSize other than 0 declares the column in characters, as Varchar("V", 30,
// 10) does for VARCHAR2(10 CHAR) at three bytes each.
inline FakeColumn Varchar(const std::string& name, ub2 size, ub2 charSize = 0) {
  FakeColumn c;
  c.Name = name;
  c.Type = SQLT_CHR;
  c.Size = size;
  c.CharSize = charSize;
  return c;
}
inline FakeColumn Char(const std::string& name, ub2 size) {
  FakeColumn c = Varchar(name, size);
  c.Type = SQLT_AFC;
  return c;
}
// Precision 0 stands for a NUMBER declared without one, and scale -127 for a FLOAT. The size is 22
// whatever the precision, as for any Oracle NUMBER.
inline FakeColumn Number(const std::string& name, sb2 precision, sb1 scale) {
  FakeColumn c;
  c.Name = name;
  c.Type = SQLT_NUM;
  c.Size = 22;
  c.Precision = precision;
  c.Scale = scale;
  return c;
}
// Precision, scale and fractional seconds keep their defaults, so callers set them on the returned
// column where the type needs them.
inline FakeColumn Typed(const std::string& name, ub2 type, ub2 size = 0) {
  FakeColumn c;
  c.Name = name;
  c.Type = type;
  c.Size = size;
  return c;
}

// Cells follow the order of the columns, with std::nullopt for NULL. The result is shared, so rows
// can still be appended through the returned pointer.
inline FakeResultPtr Result(std::vector<FakeColumn> columns, std::vector<std::vector<FakeCell>> rows = {}) {
  auto r = std::make_shared<FakeResult>();
  r->Columns = std::move(columns);
  r->Rows = std::move(rows);
  return r;
}

// rows x columns of integers: row i holds i + 1, then text "r<i+1>".
inline FakeResultPtr Counted(int rows) {
  auto r = Result({Number("ID", 9, 0), Varchar("NAME", 20)});
  for (int i = 1; i <= rows; ++i) r->Rows.push_back({std::to_string(i), "r" + std::to_string(i)});
  return r;
}

// Owns the fake server, the connection and every record set; tests only borrow pointers. The
// server is declared first and so destroyed last, after everything that calls into it.
class RecordSetTest : public ::testing::Test {
 protected:
  void SetUp() override { Attach(fake.Lobs().Home()); }
  void TearDown() override {
    // Record sets go before the connection they were given a plain pointer to.
    for (auto& rs : opened_) rs.reset();
    connection.reset();
  }

  // A connection using the home's entry points (the Direct-mode home, or
  // a client library's home) without a network session.
  void Attach(TOracleHome* home, bool unicodeEnv = false, bool useUnicode = false) {
    // Every record set pointer handed out earlier is dead after this call, while queries
    // registered with the fake server remain.
    for (auto& rs : opened_) rs.reset();
    opened_.clear();
    connection = std::make_unique<TOCIConnection>();
    connection->UseUnicode = useUnicode;
    connection->UnicodeEnvironment = unicodeEnv;
    connection->CallStyle = kCallStyleOCI80;
    // Takes the place of a logon, so the version, character size and NLS values a session would
    // supply are filled in by hand below.
    connection->SetSvcCtx(fake.Lobs().SvcCtxOf(home, unicodeEnv));
    connection->ServerVersionNumber = 19000;
    // An AL32UTF8 session: up to four bytes a character.
    connection->MaxCharSize = 4;
    connection->ServerVersion = "19.0.0.0.0";
    // Fixed formats keep text lengths and values predictable: a date as text takes 10 characters.
    connection->Nls[nlsDateFormat].Value = "YYYY-MM-DD";
    connection->Nls[nlsTimeStampFormat].Value = "YYYY-MM-DD HH24:MI:SSXFF";
    connection->Nls[nlsTimeStampTZFormat].Value = "YYYY-MM-DD HH24:MI:SSXFF TZR";
    connection->Nls[nlsDateLanguage].Value = "AMERICAN";
    connection->Nls[nlsNumericCharacters].Value = ".,";
  }

  TOCIRecordSet* NewRecordSet(const std::string& sql) {
    auto rs = std::make_unique<TOCIRecordSet>();
    rs->SetConnection(connection.get());
    rs->SetSQL(sql);
    // The pointer returned stays valid as the list grows, since only the owning pointers move.
    // Properties are to be set before Open.
    opened_.push_back(std::move(rs));
    return opened_.back().get();
  }
  TOCIRecordSet* Open(const std::string& sql, bool fetchAll = true) {
    TOCIRecordSet* rs = NewRecordSet(sql);
    rs->SetProp(prFetchAll, Variant(fetchAll));
    rs->Open();
    return rs;
  }

  // The values of every row (text forms; "<null>" for NULL), walking the
  // store from the first record.
  static std::vector<std::vector<std::string>> Rows(TOCIRecordSet* rs) {
    std::vector<std::vector<std::string>> rows;
    rs->SetToBegin();
    void* buf = rs->AllocRecBuf();
    for (;;) {
      rs->GetNextRecord(buf);
      // Tested before the buffer is read, because the call that runs off the end delivers no row.
      if (rs->GetEOF()) break;
      rows.push_back(Row(rs, buf));
    }
    rs->FreeRecBuf(buf);
    return rows;
  }
  static std::vector<std::string> Row(TOCIRecordSet* rs, void* buf) {
    std::vector<std::string> row;
    for (int32_t i = 0; i < rs->Fields->Count(); ++i) {
      TFieldDesc* f = rs->Fields->Items(i);
      // Fields nested in another field are skipped, which leaves one entry for each top-level
      // column.
      if (f->HasParent()) continue;
      Variant v;
      rs->GetFieldAsVariant(f, buf, v);
      if (VarIsNull(v) || VarIsEmpty(v)) {
        row.push_back("<null>");
      } else if (VarIsArray(v)) {
        // Both bounds are inclusive, so 0 to 2 is 3 bytes. Passing the length keeps zero bytes
        // inside a binary value.
        const int32_t n = VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1;
        row.push_back(std::string(static_cast<const char*>(VarArrayDataPtr(v)), static_cast<size_t>(n)));
      } else {
        row.push_back(VarToStr(v));
      }
    }
    return row;
  }
  // Points into the store itself, not a copy, and needs a current item, so move to a record first.
  static void* CurrentRecord(TOCIRecordSet* rs) { return rs->ItemRecord(rs->GetCurrentItem()); }

  StatementFakeServer fake;
  std::unique_ptr<TOCIConnection> connection;

 private:
  std::vector<std::unique_ptr<TOCIRecordSet>> opened_;
};

}  // namespace kw::test
