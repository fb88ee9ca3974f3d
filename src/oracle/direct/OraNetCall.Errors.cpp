// The shared reply messages that report a call's outcome: error/status (4)
// and warning (15), read by the reply dispatcher.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "oracle/direct/OraNetCall.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTtc.h"

namespace kw {

namespace {

// A batch list of n values comes in one of two forms: a byte with the
// packed size, then the n values; or the chunked-list byte, each value
// behind its chunk length (a ub4 with big chunks, else one byte), and a
// closing 0 byte. Values past the n-th are read and dropped.
void ReadBatchList(TNetTtc& s, uint32_t n, std::vector<uint32_t>& list, bool wide) {
  if (n == 0) return;
  auto value = [&]() -> uint32_t { return wide ? s.ReadUB4() : s.ReadUB2(); };
  auto chunkLength = [&] {
    if (s.BigChunks())
      s.ReadUB4();
    else
      s.ReadUB1();
  };
  if (s.ReadUB1() != ttc::kChunkedList) {
    for (uint32_t i = 0; i < n; ++i) list.push_back(value());
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    chunkLength();
    list.push_back(value());
  }
  while (s.PeekUB1() != 0) {
    chunkLength();
    value();
  }
  s.ReadUB1();  // end of list
}

std::string ServerText(const TNetReplyFormat& format, const TBytes& t) {
  return DecodeServerText(format.UnicodeCharset, false, t.data(), t.size());
}

}  // namespace

int32_t TNetReplyDispatcher::ReadError(TNetTtc& s, const TNetReplyFormat& format, TNetErrorHandle* error,
                                       int32_t& code, TNetStatementStatus* st) {
  uint32_t rowCount = 0, cursor = 0;
  uint16_t parseOffset = 0;
  uint8_t function = 0, warnings = 0;
  uint8_t rowid[TNetTtc::kBinaryRowidSize];
  s.ReadFieldRun([&](auto& in) {
    rowCount = in.UB4();
    code = in.UB2();
    in.UB2();  // array element with the error
    in.UB2();  // its error number
    cursor = in.UB2();
    parseOffset = in.UB2();
    function = in.UB1();
    in.UB1();  // fatal
    in.UB2();  // flags
    in.UB2();  // user cursor options
    in.UB1();  // UPI parameter
    warnings = in.UB1();
    TNetTtc::ReadRowidFields(in, rowid);
    in.UB4();  // operating-system error
    in.UB1();  // statement number
    in.UB1();  // call number
    in.UB2();  // padding
    in.UB4();  // successful iterations
  });
  TBytes extraRowid;
  std::vector<uint32_t> codes, offsets;
  std::vector<std::string> messages;
  if (format.TtcLevel >= ttc::level81) {
    int kind = 0;
    TBytes run = s.ReadRowidRun(kind);
    if (kind == ttc::kRowidRunBinary && run.size() == sizeof rowid)
      std::memcpy(rowid, run.data(), sizeof rowid);
    else if (kind == ttc::kRowidRunLogical)
      extraRowid = run;
    ReadBatchList(s, s.ReadUB2(), codes, false);
    ReadBatchList(s, s.ReadUB4(), offsets, true);
    const uint32_t k = s.ReadUB2();
    if (k > 0) {
      s.ReadUB1();  // packed size
      for (uint32_t i = 0; i < k; ++i) {
        s.ReadUB4();  // the text's length; the run that follows holds it whole
        const TBytes t = s.ReadRun();
        messages.push_back(ServerText(format, t));
        s.ReadUB1();  // end of entry
        s.ReadUB1();
      }
    }
  }
  if (st != nullptr) {
    st->RowCount = rowCount;
    if (st->CursorId == 0) st->CursorId = cursor;
    st->ParseErrorOffset = parseOffset;
    st->SqlFunctionCode = function;
    st->HasRowid = true;
    std::memcpy(st->Rowid, rowid, sizeof rowid);
    if (!extraRowid.empty()) st->ExtraRowid = extraRowid;
  }
  if (error != nullptr) {
    error->Entries.clear();
    error->LastCode = code;
    // One entry per failing row: its code, its row offset and its text.
    const size_t count = std::max({codes.size(), offsets.size(), messages.size()});
    for (size_t i = 0; i < count; ++i) {
      TNetErrorEntry entry;
      if (i < codes.size()) entry.Code = int32_t(codes[i]);
      if (i < offsets.size()) entry.RowOffset = int32_t(offsets[i]);
      if (i < messages.size()) entry.Message = messages[i];
      error->Entries.push_back(std::move(entry));
    }
  }
  if (code != 0) {
    // The text in place when the packet holds it whole (no copy but the
    // error handle's own).
    const uint8_t* text = nullptr;
    size_t length = 0;
    if (s.ReadRunInPlace(text, length)) {
      if (error != nullptr)
        DecodeServerTextTo(format.UnicodeCharset, false, text, length, error->LastMessage);
    } else {
      const TBytes run = s.ReadRun();
      if (error != nullptr) error->LastMessage = ServerText(format, run);
    }
    return -1;
  }
  constexpr uint8_t kCompiledWithErrors = ttc::warnAny | ttc::warnCompilation;
  if ((warnings & kCompiledWithErrors) == kCompiledWithErrors) {
    if (error != nullptr) error->Set(oraCompilationError);
    return 1;
  }
  if (error != nullptr) error->LastMessage.clear();
  return 0;
}

int32_t TNetReplyDispatcher::ReadWarning(TNetTtc& s, const TNetReplyFormat& format, TNetErrorHandle* error) {
  const uint16_t code = s.ReadUB2();
  s.ReadUB2();  // text length; the run holds it
  s.ReadUB2();  // flags
  int32_t status = 0;
  if (code != 0) {
    const TBytes text = s.ReadRun();
    if (error != nullptr) {
      error->LastCode = code;
      error->LastMessage = ServerText(format, text);
    }
    status = 1;
  } else if (error != nullptr) {
    error->LastCode = 0;
  }
  s.SkipReceived();
  return status;
}

}  // namespace kw
