// TTC primitive values over a session's packet buffers.
#include "oracle/direct/OraNetTtc.h"

#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/direct/OraNetErrors.h"

namespace kw {
namespace {
[[noreturn]] void RaiseEndOfFile() { RaiseOraError(oraEndOfFile); }
constexpr size_t kLinearGrowth = size_t(32) << 20;
}  // namespace

void TNetTtc::ResetIntegerRep() { SetIntegerRep(0, 0, 0, 1); }

void TNetTtc::SetIntegerRep(uint8_t ub1, uint8_t ub2, uint8_t ub4, uint8_t ub8) {
  intRep_[0] = ub1;
  intRep_[1] = ub2;
  intRep_[2] = ub4;
  intRep_[3] = ub8;
}

// A request is written only once the last reply has been read whole: bytes
// still unread are more than the server's reply held.
void TNetTtc::CheckWriteAllowed() const {
  if (buf_.ReadPos >= buf_.ReceivedLength) return;
  const int32_t unread = buf_.ReceivedLength - buf_.ReadPos;
  layer_.OutOfStep();
  RaiseOraError(oraBytesAfterReply, unread);
}

void TNetTtc::WriteBytes(const uint8_t* buffer, size_t count) {
  CheckWriteAllowed();
  while (count > 0) {
    if (buf_.SendPos >= buf_.Room) layer_.FlushData();
    size_t n = std::min(size_t(buf_.Room - buf_.SendPos), count);
    std::memcpy(buf_.Send.data() + buf_.SendPos, buffer, n);
    buf_.SendPos += int32_t(n);
    buffer += n;
    count -= n;
  }
}

void TNetTtc::WriteUB1Slow(uint8_t value) {
  CheckWriteAllowed();
  if (buf_.SendPos >= buf_.Room) layer_.FlushData();
  buf_.Send[size_t(buf_.SendPos++)] = value;
}

void TNetTtc::WriteUB2(uint32_t value) {
  value &= 0xFFFF;
  if (intRep_[ttcUB2] == 0) {
    uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    WriteBytes(b, 2);
  } else if (value == 0) {
    WriteUB1(0);
  } else {
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    WriteBytes(b, 2);
  }
}

void TNetTtc::WriteUB4(uint32_t value) {
  if (intRep_[ttcUB2] == 0) {
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    WriteBytes(b, 4);
    return;
  }
  uint8_t b[5];
  int n = 0;
  for (uint32_t v = value; v != 0; v >>= 8) ++n;
  b[0] = uint8_t(n);
  for (int i = 0; i < n; ++i) b[1 + i] = uint8_t(value >> (8 * (n - 1 - i)));
  WriteBytes(b, size_t(n + 1));
}

void TNetTtc::WriteChunked(const uint8_t* buffer, size_t count) {
  if (count >= 253) {
    WriteUB1(254);
    while (count > 0) {
      size_t c = std::min<size_t>(count, bigChunks_ ? 32767 : 255);
      if (bigChunks_)
        WriteUB4(uint32_t(c));
      else
        WriteUB1(uint8_t(c));
      WriteBytes(buffer, c);
      buffer += c;
      count -= c;
    }
    WriteUB1(0);
    return;
  }
  if (runMode_ == 2) WriteUB1(uint8_t(count));
  WriteBytes(buffer, count);
}

void TNetTtc::WriteTextRun(const std::string& text) {
  if (!text.empty()) WriteChunked(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void TNetTtc::WriteSizedBytes(const TBytes& bytes) {
  WriteUB4(uint32_t(bytes.size()));
  if (!bytes.empty()) WriteChunked(bytes.data(), bytes.size());
}

void TNetTtc::WriteSizedText(const std::string& text) {
  if (!text.empty()) WriteSizedBytes(TBytes(text.begin(), text.end()));
}

void TNetTtc::WriteSizedRun(const TBytes& bytes) {
  WriteUB4(uint32_t(bytes.size()));
  if (bytes.empty())
    WriteUB1(0);
  else
    WriteChunked(bytes.data(), bytes.size());
}

void TNetTtc::WriteUB4Array(const std::vector<uint32_t>& values) {
  for (uint32_t v : values) WriteUB4(v);
}

void TNetTtc::WriteZeros(size_t count) {
  static const uint8_t zeros[256] = {};
  while (count > 0) {
    size_t n = std::min(count, sizeof zeros);
    WriteBytes(zeros, n);
    count -= n;
  }
}

void TNetTtc::ReadBytes(uint8_t* buffer, size_t count) {
  while (count > 0) {
    int32_t available = buf_.ReceivedLength - buf_.ReadPos;
    if (available <= 0) {
      layer_.ReceiveData();
      available = buf_.ReceivedLength - buf_.ReadPos;
      if (available <= 0) RaiseEndOfFile();
    }
    size_t n = std::min(size_t(available), count);
    if (buffer != nullptr) {
      std::memcpy(buffer, buf_.Receive.data() + buf_.ReadPos, n);
      buffer += n;
    }
    buf_.ReadPos += int32_t(n);
    count -= n;
  }
}

void TNetTtc::Skip(size_t count) { ReadBytes(nullptr, count); }

uint8_t TNetTtc::ReadUB1Slow() {
  if (buf_.ReadPos >= buf_.ReceivedLength) {
    layer_.ReceiveData();
    if (buf_.ReadPos >= buf_.ReceivedLength) RaiseEndOfFile();
  }
  return buf_.Receive[size_t(buf_.ReadPos++)];
}

uint8_t TNetTtc::PeekUB1() {
  if (buf_.ReadPos >= buf_.ReceivedLength) {
    layer_.ReceiveData();
    if (buf_.ReadPos >= buf_.ReceivedLength) return 0;
  }
  return buf_.Receive[size_t(buf_.ReadPos)];
}

int64_t TNetTtc::ReadInt(int sizeClass) {
  const uint8_t rep = intRep_[sizeClass];
  int length = sizeClass == ttcUB2 ? 2 : sizeClass == ttcUB4 ? 4 : sizeClass == ttcUB8 ? 8 : 1;
  bool negative = false;
  if (rep & 1) {
    uint8_t b = ReadUB1();
    negative = (b & 0x80) != 0;
    length = negative ? (b & 0x7F) : b;
  }
  if (length == 0) return 0;
  if (length > 8) RaiseUnknownError(1);
  // Read in place when the packet holds all of it.
  uint8_t copy[8];
  const uint8_t* bytes = copy;
  if (buf_.ReceivedLength - buf_.ReadPos >= length) {
    bytes = buf_.Receive.data() + buf_.ReadPos;
    buf_.ReadPos += length;
  } else {
    ReadBytes(copy, size_t(length));
  }
  uint64_t v = 0;
  if (rep & 2) {
    for (int i = length - 1; i >= 0; --i) v = (v << 8) | bytes[i];
  } else {
    for (int i = 0; i < length; ++i) v = (v << 8) | bytes[i];
  }
  return negative ? -int64_t(v) : int64_t(v);
}

int64_t TNetTtc::ReadVarInt() {
  uint8_t b = ReadUB1();
  if (b == 0) return 0;
  bool negative = false;
  if (b >= 0x81 && b <= 0x84) {
    negative = true;
    b = uint8_t(b & 0x7F);
  } else if (b > 4) {
    RaiseUnknownError(1);
  }
  uint8_t bytes[4];
  ReadBytes(bytes, b);
  int64_t v = 0;
  for (int i = 0; i < b; ++i) v = (v << 8) | bytes[i];
  return negative ? -v : v;
}

TBytes TNetTtc::ReadBytesToArray(size_t count) {
  TBytes r(count);
  if (count > 0) ReadBytes(r.data(), count);
  return r;
}

TBytes TNetTtc::ReadRun() {
  TBytes r;
  ReadRunTo(r);
  return r;
}

void TNetTtc::ReadRunToSlow(TBytes& r) {
  const uint8_t l = ReadUB1();
  if (l < 253) {
    // A short run: its length byte (0 is empty; 255 null is handled below).
    // Values of a column are mostly as long as the one before.
    if (r.size() != l) r.resize(l);
    if (l == 0) return;
    if (buf_.ReceivedLength - buf_.ReadPos >= int32_t(l)) {
      CopyValueBytes(r.data(), buf_.Receive.data() + buf_.ReadPos, l);
      buf_.ReadPos += l;
    } else {
      ReadBytes(r.data(), l);
    }
    return;
  }
  r.clear();
  if (l == 255) return;
  if (l == 253) RaiseUnknownError(1);
  size_t used = 0;
  uint32_t c = ReadChunkLength();
  const uint32_t skip = (bigChunks_ || ttcLevel_ > 9 || c > 252) ? 0 : 254;
  while (c != 0) {
    if (c != skip) {
      if (used + c > r.size()) {
        size_t cap = std::max<size_t>(r.size(), 256);
        while (cap < used + c) cap = cap <= kLinearGrowth ? cap * 2 : cap + kLinearGrowth;
        r.resize(cap);
      }
      ReadBytes(r.data() + used, c);
      used += c;
    }
    c = ReadChunkLength();
  }
  r.resize(used);
}

size_t TNetTtc::ReadRunInto(uint8_t* buffer, size_t limit) {
  uint8_t l = ReadUB1();
  if (l == 0 || l == 255) return 0;
  if (l == 253) RaiseUnknownError(1);
  if (l < 253) {
    size_t keep = std::min<size_t>(l, limit);
    ReadBytes(buffer, keep);
    Skip(l - keep);
    return keep;
  }
  size_t used = 0;
  uint32_t c = ReadChunkLength();
  const uint32_t skip = (bigChunks_ || ttcLevel_ > 9 || c > 252) ? 0 : 254;
  while (c != 0) {
    if (c != skip) {
      size_t keep = std::min<size_t>(c, limit - used);
      ReadBytes(buffer + used, keep);
      Skip(c - keep);
      used += keep;
    }
    c = ReadChunkLength();
  }
  return used;
}

uint32_t TNetTtc::ReadChunkLength() {
  if (!bigChunks_) return ReadUB1();
  const int64_t c = ReadInt(ttcUB4);
  if (c < 0 || c > int64_t(kLinearGrowth)) RaiseUnknownError(1);
  return uint32_t(c);
}

TBytes TNetTtc::ReadCountedRun() {
  TBytes run;
  ReadCountedRunTo(run);
  return run;
}

void TNetTtc::ReadCountedRunTo(TBytes& run) {
  const uint32_t n = ReadUB4();
  if (n == 0) {
    run.clear();
    return;
  }
  ReadRunTo(run);
  if (run.size() > n) run.resize(n);
}

std::string TNetTtc::ReadCountedText() {
  TBytes b = ReadCountedRun();
  return std::string(b.begin(), b.end());
}

TBytes TNetTtc::ReadSizedRun() {
  uint32_t n = ReadUB4();
  if (n == 0) return TBytes();
  return ReadRun();
}

void TNetTtc::ReadSizedRunTo(TBytes& r) {
  if (ReadUB4() == 0) {
    r.clear();
    return;
  }
  ReadRunTo(r);
}

TBytes TNetTtc::ReadLengthRun(int32_t length) {
  if (runMode_ == 2) length = ReadUB1();
  if (length < 0) RaiseUnknownError(1);
  return ReadBytesToArray(size_t(length));
}

std::string TNetTtc::ReadLengthText(int32_t length) {
  TBytes b = ReadLengthRun(length);
  return std::string(b.begin(), b.end());
}

TBytes TNetTtc::ReadZeroTerminated(size_t limit) {
  TBytes r;
  while (r.size() < limit) {
    uint8_t b = ReadUB1();
    if (b == 0) break;
    r.push_back(b);
  }
  return r;
}

std::string TNetTtc::ReadZeroTerminatedText(size_t limit) {
  TBytes b = ReadZeroTerminated(limit);
  return std::string(b.begin(), b.end());
}

TBytes TNetTtc::ReadRowid() {
  uint32_t object = ReadUB4();
  uint16_t file = ReadUB2();
  uint8_t kind = ReadUB1();
  uint32_t block = ReadUB4();
  uint16_t row = ReadUB2();
  TBytes r(13);
  r[0] = kind;
  r[1] = uint8_t(object >> 24);
  r[2] = uint8_t(object >> 16);
  r[3] = uint8_t(object >> 8);
  r[4] = uint8_t(object);
  r[5] = uint8_t(file >> 8);
  r[6] = uint8_t(file);
  r[7] = uint8_t(block >> 24);
  r[8] = uint8_t(block >> 16);
  r[9] = uint8_t(block >> 8);
  r[10] = uint8_t(block);
  r[11] = uint8_t(row >> 8);
  r[12] = uint8_t(row);
  return r;
}

TBytes TNetTtc::ReadRowidRun(int& kind) {
  kind = 0;
  TBytes run = ReadCountedRun();
  if (!run.empty() && run[0] == 2) {
    kind = 2;
    TBytes text(run.begin() + 1, run.end());
    text.push_back(0);
    return text;
  }
  if (run.size() == 13 && run[0] == 1) {
    kind = 1;
    run[0] = 0;
    return run;
  }
  return TBytes();
}

}  // namespace kw
