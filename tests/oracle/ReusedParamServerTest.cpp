// A statement run again with new parameter values: through the connection's
// reused internal record set and command (the text set again each time),
// and through one prepared command whose bind handles are kept. Each value
// must reach the server whole: longer or shorter than the last, or null.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OraServerFixture.h"
#include "dataaccess/KwRecordSet.h"
#include "oracle/OraCommand.h"
#include "oracle/OraConnection.h"

namespace kw::test {
namespace {

using Value = std::optional<std::string>;

struct Sequence {
  const char* Name;
  std::vector<Value> Values;
};

const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> sequences = {
      {"growing then shorter", {"A", "BBBBBB", "CC"}},
      {"longer then shorter", {"LONGER VALUE", "S", "MID"}},
      {"null between", {"AAAA", std::nullopt, "BBBBBBBBBBBB", std::nullopt, "C"}},
  };
  return sequences;
}

// What `:P || 'x'` gives for the value.
std::string Expected(const Value& v) { return v.value_or("") + "x"; }

void SetText(TParamDesc* p, const Value& v) {
  p->SetDataType(dtAnsiString);
  if (v)
    p->SetValue(Variant(*v));
  else
    p->SetNull(true);
}

std::string Text(const Variant& v) {
  return v.VType() == varNull || v.VType() == varEmpty ? std::string("<null>") : VarToStr(v);
}

class OraReusedParamServerTest : public OraServerTest {};

TEST_P(OraReusedParamServerTest, InternalRecordSetTakesEachNewValue) {
  Open(connection_);
  for (const Sequence& s : Sequences())
    for (const Value& v : s.Values) {
      std::unique_ptr<TKwRecordSet> rs = connection_.GetInternalRecordSet();
      rs->SetSQL("select :P || 'x' from dual");
      EXPECT_EQ(rs->GetCommand()->Params.Count(), 1) << s.Name;
      SetText(rs->GetCommand()->Params.ParamByName("P"), v);
      rs->Open();
      void* buf = rs->AllocRecBuf();
      rs->SetToBegin();
      rs->GetNextRecord(buf);
      Variant r;
      const bool row = !rs->GetEOF();
      if (row) rs->GetFieldAsVariant(rs->Fields->Items(0), buf, r);
      rs->FreeRecBuf(buf);
      connection_.ReleaseInternalRecordSet(rs);
      ASSERT_TRUE(row) << s.Name;
      EXPECT_EQ(Text(r), Expected(v)) << s.Name << ", value " << v.value_or("<null>");
    }
}

// The internal command, its text set again before each run, and one
// prepared command run again with only the value changed.
TEST_P(OraReusedParamServerTest, CommandTakesEachNewValue) {
  Open(connection_);
  const std::string sql = "begin :R := :P || 'x'; end;";
  auto run = [&](TKwCommand& c, const Sequence& s, const Value& v) {
    EXPECT_EQ(c.Params.Count(), 2) << s.Name;
    TParamDesc* r = c.Params.ParamByName("R");
    r->SetParamType(pdOutput);
    r->SetDataType(dtAnsiString);
    r->SetSize(100);
    SetText(c.Params.ParamByName("P"), v);
    c.Execute();
    EXPECT_EQ(Text(r->GetValue()), Expected(v)) << s.Name << ", value " << v.value_or("<null>");
  };
  for (const Sequence& s : Sequences())
    for (const Value& v : s.Values) {
      std::unique_ptr<TKwCommand> c = connection_.GetInternalCommand();
      c->SetSQL(sql);
      run(*c, s, v);
      connection_.ReleaseInternalCommand(c);
    }
  TOCICommand prepared;
  prepared.SetConnection(&connection_);
  prepared.SetSQL(sql);
  prepared.Prepare();
  for (const Sequence& s : Sequences())
    for (const Value& v : s.Values) run(prepared, s, v);
  prepared.Unprepare();
}

INSTANTIATE_TEST_SUITE_P(Modes, OraReusedParamServerTest, ::testing::ValuesIn(AllModes()), ModeName);

}  // namespace
}  // namespace kw::test
