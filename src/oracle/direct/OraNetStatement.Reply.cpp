// The statement fields of status messages and the column descriptions.
#include <cstring>
#include <tuple>

#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetDataTypes.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetTypeDescriptor.h"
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
  if (st.HasRowid) lastRowid_.assign(std::begin(st.Rowid), std::end(st.Rowid));
  lastUniversalRowid_ = st.ExtraRowid;
  // The end of a fetch; a PL/SQL block's no-data error stays an error.
  if (status == -1 && errorCode == NetOraError(oraNoDataFound).Number && kind_ != skBegin && kind_ != skDeclare)
    status = OCI_NO_DATA;
  return status;
}

namespace {

// A kept column forgets a type descriptor its describe does not name.
void ForgetStaleObjectType(TNetColumnParam& c) {
  const bool named = c.DataType == SQLT_NTY || c.DataType == SQLT_REF;
  if (c.ObjectType != nullptr &&
      (!named || (!c.TypeOid.empty() && c.ObjectType->Oid != c.TypeOid) ||
       (c.TypeVersion != 0 && c.ObjectType->Version != 0 && c.ObjectType->Version != c.TypeVersion)))
    c.ObjectType = nullptr;
}

}  // namespace

void TNetStatement::ReadColumnMetadata(TNetParam& p) {
  TNetTtc& s = GetLiveSession().Ttc();
  const uint16_t type = ExternalTypeOfWire(s.ReadUB1());  // data type
  p.DataType = type;
  s.ReadUB1();  // flags
  p.Precision = s.ReadUB1();
  const int64_t scale = s.ReadInt(ttcUB2);
  if (type == SQLT_NUM || type == SQLT_INTERVAL_DS) {
    p.Scale = int8_t(scale);
    p.FsPrecision = 0;
  } else {
    p.FsPrecision = uint16_t(scale);
    p.Scale = 0;
  }
  p.DataSize = s.ReadUB4();
  s.ReadUB4();  // array elements
  const uint32_t flags = s.ReadUB4();
  p.CharLengthSemantics = (flags & ttc::kColumnCharSemantics) ? 1 : 0;
  if (context_->ProtocolVersion >= ttc::kProtocolNumber80) {
    p.TypeOid = s.ReadCountedRun();
    p.TypeVersion = s.ReadUB2();
    s.ReadUB2();  // character set id
    p.CharsetForm = s.ReadUB1();
  }
  p.CharLength = s.TtcLevel() >= ttc::level90 ? uint16_t(s.ReadUB4()) : 0;
}

// The columns replace those of an earlier describe. A query described
// again (each execute of it brings its describe) keeps its column objects
// when the count is the same, every field read anew; a describe of the same
// bytes as the last one read is passed over, the columns being what those
// bytes made them.
void TNetStatement::ReadColumnList() {
  TNetTtc& s = GetLiveSession().Ttc();
  if (!describeImage_.empty() && describeImageMode_ == callMode_ && describeImageContext_ == context_ &&
      describeImageLevel_ == s.TtcLevel() && s.SkipIfNext(describeImage_.data(), describeImage_.size())) {
    columnsChanged_ = false;
    for (const auto& c : columns_) ForgetStaleObjectType(*c);
    return;
  }
  const TNetTtc::TReadMark mark = s.Mark();
  describeImage_.clear();
  ReadColumns();
  const uint8_t* image = nullptr;
  size_t size = 0;
  if (s.ReadSince(mark, image, size)) {
    describeImage_.assign(image, image + size);
    describeImageContext_ = context_;
    describeImageLevel_ = s.TtcLevel();
    describeImageMode_ = callMode_;
  }
}

void TNetStatement::ReadColumns() {
  TNetTtc& s = GetLiveSession().Ttc();
  const uint32_t count = s.ReadUB2();
  if (callMode_ == ttc::callCombined && count > 0) s.ReadUB1();  // list present
  columnsChanged_ = columns_.size() != count;
  if (columnsChanged_) {
    columns_.clear();
    columns_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) columns_.push_back(std::make_unique<TNetColumnParam>(this));
  }
  TBytes& name = describeName_;  // one buffer for the names of all columns
  for (uint32_t i = 0; i < count; ++i) {
    TNetColumnParam& c = *columns_[i];
    // What a define and a field depend on, to see a changed column.
    const auto shape = [](const TNetColumnParam& p) {
      return std::make_tuple(p.DataType, p.DataSize, p.CharsetForm, p.Precision, p.Scale, p.FsPrecision,
                             p.CharLength, p.CharLengthSemantics);
    };
    const auto before = shape(c);
    const TBytes oid = c.TypeOid;
    ReadColumnMetadata(c);
    if (before != shape(c) || oid != c.TypeOid) columnsChanged_ = true;
    c.Nullable = s.ReadUB1();
    s.ReadUB1();  // name length of old servers
    s.ReadCountedRunTo(name);
    if (c.Name.size() != name.size() || (!name.empty() && std::memcmp(c.Name.data(), name.data(), name.size()) != 0)) {
      c.Name = DecodeServerText(context_->UnicodeCharset(), false, name.data(), name.size());
      columnsChanged_ = true;
    }
    // A column of a named type names it (its descriptor is looked up when
    // the caller asks for it, after the reply).
    const bool named = c.DataType == SQLT_NTY || c.DataType == SQLT_REF;
    s.ReadSizedRunTo(name);
    c.TypeSchema = named ? DecodeServerText(context_->UnicodeCharset(), false, name.data(), name.size()) : std::string();
    s.ReadSizedRunTo(name);
    c.TypeName = named ? DecodeServerText(context_->UnicodeCharset(), false, name.data(), name.size()) : std::string();
    ForgetStaleObjectType(c);
    if (s.TtcLevel() >= ttc::level101) s.ReadUB2();  // column position
    if (s.TtcLevel() >= ttc::level112) s.ReadUB4();   // domain flags
  }
}

void TNetStatement::ReadDescribeInfo() {
  TNetTtc& s = GetLiveSession().Ttc();
  s.ReadUB4();  // longest row
  ReadColumnList();
  if (columnsChanged_) rows_.Replan();  // the columns changed under the rows' plans
  SkipDescribeTrailer();
}

// What follows the columns of a describe: a run and the fields of newer levels.
void TNetStatement::SkipDescribeTrailer() {
  TNetTtc& s = GetLiveSession().Ttc();
  s.ReadSizedRun();  // current date
  if (s.TtcLevel() >= ttc::level101) {
    s.ReadUB4();  // DCB flags
    s.ReadUB4();  // DCB maximum
  }
  if (s.TtcLevel() >= ttc::level102) {
    s.ReadUB4();  // query id, low
    s.ReadUB4();  // query id, high
  }
  if (s.TtcLevel() >= ttc::level111) s.ReadSizedRun();  // change-notification data
}

}  // namespace kw
