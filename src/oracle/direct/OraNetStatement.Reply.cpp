// The statement fields of status messages and the column descriptions.
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

TNetStatementStatus TNetStatement::StatusForReply() const {
  TNetStatementStatus st;
  st.CursorId = uint32_t(cursorId_);
  return st;
}

int32_t TNetStatement::ApplyStatus(const TNetStatementStatus& st, int32_t status, int32_t errorCode) {
  rowCount_ = st.RowCount;
  if (cursorId_ == 0) cursorId_ = int32_t(st.CursorId);
  parseErrorOffset_ = st.ParseErrorOffset;
  commandType_ = st.SqlFunctionCode;
  if (st.Rowid.size() == 13) lastRowid_ = st.Rowid;
  lastUniversalRowid_ = st.ExtraRowid;
  // The end of a fetch; a PL/SQL block's no-data error stays an error.
  if (status == -1 && errorCode == NetOraError(oraNoDataFound).Number && kind_ != skBegin && kind_ != skDeclare)
    status = OCI_NO_DATA;
  return status;
}

void TNetStatement::ReadColumnMetadata(TNetParam& p) {
  TNetTtc& s = GetLiveSession().Ttc();
  uint16_t type = s.ReadUB1();
  switch (type) {
    case 109: type = 108; break;
    case 111: type = 110; break;
    case 180: type = 187; break;
    case 181: type = 188; break;
    case 182: type = 189; break;
    case 183: type = 190; break;
    case 208: type = 104; break;
    case 231: type = 232; break;
    default: break;
  }
  p.DataType = type;
  s.ReadUB1();
  p.Precision = s.ReadUB1();
  const int64_t scale = s.ReadInt(ttcUB2);
  if (type == 2 || type == 190) {
    p.Scale = int8_t(scale);
  } else {
    p.FsPrecision = uint16_t(scale);
    p.Scale = 0;
  }
  p.DataSize = s.ReadUB4();
  s.ReadUB4();
  const uint32_t flags = s.ReadUB4();
  p.CharLengthSemantics = (flags & 0x1000) ? 1 : 0;
  if (context_->ProtocolVersion >= 8000) {
    p.TypeOid = s.ReadCountedRun();
    s.ReadUB2();
    s.ReadUB2();
    p.CharsetForm = s.ReadUB1();
  }
  p.CharLength = s.TtcLevel() >= 7 ? uint16_t(s.ReadUB4()) : 0;
}

void TNetStatement::ReadColumnList() {
  TNetTtc& s = GetLiveSession().Ttc();
  const uint32_t count = s.ReadUB2();
  if (callMode_ == 1 && count > 0) s.ReadUB1();
  columns_.reserve(columns_.size() + count);
  TBytes name;  // one buffer for the names of all columns
  for (uint32_t i = 0; i < count; ++i) {
    columns_.push_back(std::make_unique<TNetColumnParam>(this));
    TNetColumnParam& c = *columns_.back();
    ReadColumnMetadata(c);
    c.Nullable = s.ReadUB1();
    s.ReadUB1();
    s.ReadCountedRunTo(name);
    c.Name = DecodeServerText(context_->UnicodeCharset(), false, name.data(), name.size());
    s.ReadSizedRun();
    s.ReadSizedRun();
    if (s.TtcLevel() >= 9) s.ReadUB2();
    if (s.TtcLevel() >= 12) s.ReadUB4();
  }
}

void TNetStatement::ReadDescribeInfo() {
  TNetTtc& s = GetLiveSession().Ttc();
  s.ReadUB4();
  ReadColumnList();
  SkipDescribeTrailer();
}

// What follows the columns of a describe: a run and the fields of newer levels.
void TNetStatement::SkipDescribeTrailer() {
  TNetTtc& s = GetLiveSession().Ttc();
  s.ReadSizedRun();
  if (s.TtcLevel() >= 9) {
    s.ReadUB4();
    s.ReadUB4();
  }
  if (s.TtcLevel() >= 10) {
    s.ReadUB4();
    s.ReadUB4();
  }
  if (s.TtcLevel() >= 11) s.ReadSizedRun();
}

}  // namespace kw
