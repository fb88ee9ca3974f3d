// The reply-message loop of statement calls and the column descriptions.
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"

namespace kw {

int32_t TNetStatement::ReadStatus(TNetErrorHandle* error) {
  TNetStatementStatus st;
  st.CursorId = uint32_t(cursorId_);
  int32_t code = 0;
  int32_t status = context_->ReadErrorEx(error, code, &st);
  rowCount_ = st.RowCount;
  if (cursorId_ == 0) cursorId_ = int32_t(st.CursorId);
  parseErrorOffset_ = st.ParseErrorOffset;
  commandType_ = st.SqlFunctionCode;
  if (st.Rowid.size() == 13) lastRowid_ = st.Rowid;
  lastUniversalRowid_ = st.ExtraRowid;
  if (status == -1 && code == 1403 && kind_ != skBegin && kind_ != skDeclare) status = 100;
  return status;
}

int32_t TNetStatement::ReadReply(uint32_t options, const Defines* defines, const Binds* binds,
                                 TNetErrorHandle* error) {
  TNetSession& s = GetLiveSession();
  bool rowHeaderSeen = false, returnParametersSeen = false;
  TBytes bitVector;
  const bool haveDefines = defines != nullptr && !defines->empty();
  const bool haveBinds = binds != nullptr && !binds->empty();
  for (;;) {
    const uint8_t code = s.ReadUB1();
    switch (code) {
      case 4: {
        int32_t status = ReadStatus(error);
        if (status == 0 && (options & 0x60)) state_ = 2;
        return status;
      }
      case 6: {
        if (context_->ProtocolVersion < 8000) {
          s.ReadUB1();
          s.ReadUB1();
          s.ReadUB2();
          s.ReadUB2();
        } else {
          s.ReadUB1();
          s.ReadUB2();
          s.ReadUB2();
          s.ReadUB2();
        }
        const uint32_t x = s.ReadUB2();
        if (context_->ProtocolVersion >= 8100) {
          bitVector = s.ReadSizedRun();
          s.ReadSizedRun();
        }
        if (x > 0) RaiseUnknownError(40);
        rowHeaderSeen = true;
        if (haveDefines)
          rowBuffer_.Start(defines);
        else
          rowBuffer_.Reset();
        break;
      }
      case 7:
        if (haveDefines) {
          if (!rowHeaderSeen) RaiseUnknownError(1);
          ReadRow(*defines, bitVector);
        } else if (haveBinds) {
          if (ioVector_.empty()) RaiseUnknownError(1);
          ReadOutBinds(*binds);
        }
        break;
      case 8: {
        if (returnParametersSeen) RaiseUnknownError(1);
        returnParametersSeen = true;
        const uint32_t n = s.ReadUB2();
        for (uint32_t i = 0; i < n; ++i) s.ReadUB4();
        if (callMode_ == 1) {
          s.Skip(s.ReadUB2());
          const uint32_t k = s.ReadUB2();
          for (uint32_t i = 0; i < k; ++i) {
            s.ReadSizedRun();
            TBytes value = s.ReadSizedRun();
            const uint32_t flag = s.ReadUB2();
            if (flag == 163) {
              sessionTimeZone_ = DecodeSessionTimeZone(value);
              context_->SessionTimeZone = sessionTimeZone_;
            }
          }
          if (s.TtcLevel() >= 10) s.Skip(s.ReadUB4());
        }
        break;
      }
      case 11: {
        uint32_t n;
        if (context_->ProtocolVersion < 8000) {
          s.ReadUB1();
          n = s.ReadUB1();
          s.ReadUB2();
          s.ReadUB2();
          s.ReadUB2();
        } else {
          s.ReadUB1();
          const uint32_t lo = s.ReadUB2();
          const uint32_t hi = s.ReadUB2();
          n = lo + hi * 256;
          s.ReadUB2();
          s.ReadUB2();
          if (context_->ProtocolVersion >= 8100) {
            s.ReadSizedRun();
            s.ReadSizedRun();
          }
        }
        if (n > 65535 || !haveBinds || n > binds->size()) RaiseUnknownError(1);
        ioVector_.assign(n, 0);
        uint32_t inputs = 0;
        for (uint32_t i = 0; i < n; ++i) {
          const uint8_t flags = s.ReadUB1();
          if (flags == 0) RaiseUnknownError(1);
          if (flags & 0x20) {
            ioVector_[i] |= 0x20;
            ++inputs;
          }
          if (flags & 0x10) ioVector_[i] |= 0x10;
        }
        if (callMode_ == 1 || n == 0) break;
        if (inputs > 0) {
          // The execute's rows, each time the server asks for them (a
          // second I/O vector once read past the caller's rows).
          bindRow_ = rowOffset_;
          for (int32_t r = rowOffset_; r < iterations_; ++r) WriteBindRow(*binds);
        } else {
          if (s.ReadUB1() != 7) RaiseUnknownError(1);
          ReadOutBinds(*binds);
        }
        break;
      }
      case 16:
        s.Skip(s.ReadUB1());
        columns_.clear();
        ReadDescribeInfo();
        break;
      case 19:
        s.SendMessage19Reply();
        break;
      case 21:
        s.ReadUB2();
        if (defines != nullptr) bitVector = s.ReadBytesToArray((defines->size() + 7) / 8);
        break;
      case 27: {
        const uint32_t count = s.ReadUB4();
        for (auto& c : children_) c->parent_ = nullptr;
        children_.clear();
        for (uint32_t i = 0; i < count; ++i) {
          s.ReadUB1();
          auto child = std::make_unique<TNetStatement>(env_);
          child->parent_ = this;
          child->context_ = context_;
          child->TakeSession();
          child->callMode_ = callMode_;
          child->state_ = 2;
          child->ReadDescribeInfo();
          child->cursorId_ = int32_t(s.ReadUB2());
          child->callMode_ = 0;
          children_.push_back(std::move(child));
        }
        break;
      }
      default: RaiseUnknownError(1);
    }
  }
}

void TNetStatement::ReadColumnMetadata(TNetParam& p) {
  TNetSession& s = GetLiveSession();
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
  TNetSession& s = GetLiveSession();
  const uint32_t count = s.ReadUB2();
  if (callMode_ == 1 && count > 0) s.ReadUB1();
  for (uint32_t i = 0; i < count; ++i) {
    columns_.push_back(std::make_unique<TNetColumnParam>(this));
    TNetColumnParam& c = *columns_.back();
    ReadColumnMetadata(c);
    c.Nullable = s.ReadUB1();
    s.ReadUB1();
    TBytes name = s.ReadCountedRun();
    c.Name = DecodeServerText(context_->UnicodeCharset(), false, name.data(), name.size());
    s.ReadSizedRun();
    s.ReadSizedRun();
    if (s.TtcLevel() >= 9) s.ReadUB2();
    if (s.TtcLevel() >= 12) s.ReadUB4();
  }
}

void TNetStatement::ReadDescribeInfo() {
  TNetSession& s = GetLiveSession();
  s.ReadUB4();
  ReadColumnList();
  SkipDescribeTrailer();
}

// What follows the columns of a describe: a run and the fields of newer levels.
void TNetStatement::SkipDescribeTrailer() {
  TNetSession& s = GetLiveSession();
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
