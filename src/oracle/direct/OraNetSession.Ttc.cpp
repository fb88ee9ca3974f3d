// TTC primitive values over the session's packet buffers.
#include <algorithm>
#include <cstring>

#include "base/KwErrors.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetSession.h"

namespace kw {
namespace {
[[noreturn]] void RaiseEndOfFile() { RaiseOraError(oraEndOfFile); }
// Two limits share this number: ReadRun doubles its buffer up to this size and then grows it by
// this much at a time, and ReadChunkLength refuses a longer chunk.
constexpr size_t kLinearGrowth = size_t(32) << 20;
}  // namespace

void TNetSession::ResetIntegerRep() { SetIntegerRep(0, 0, 0, 1); }

// ReadInt takes the entries as bits: 1 means that a length byte precedes the value, 2 that the low
// byte comes first. 0 is thus a fixed width with the high byte first.
void TNetSession::SetIntegerRep(uint8_t ub1, uint8_t ub2, uint8_t ub4, uint8_t ub8) {
  intRep_[0] = ub1;
  intRep_[1] = ub2;
  intRep_[2] = ub4;
  intRep_[3] = ub8;
}

// Sending and receiving take turns: a new request may start only when the last reply has been read
// to its end.
void TNetSession::CheckWriteAllowed() const { KW_ASSERT(readPos_ >= receivedLength_, "OraNetClasses"); }

// A full packet goes out only when another byte needs room, so data that exactly fills the packet
// stays in the buffer until a later write or read sends it.
void TNetSession::WriteBytes(const uint8_t* buffer, size_t count) {
  CheckWriteAllowed();
  while (count > 0) {
    if (sendPos_ >= room_) SendDataPacket(0);
    size_t n = std::min(size_t(room_ - sendPos_), count);
    std::memcpy(sendBuffer_.data() + sendPos_, buffer, n);
    sendPos_ += int32_t(n);
    buffer += n;
    count -= n;
  }
}

void TNetSession::WriteUB1(uint8_t value) {
  CheckWriteAllowed();
  if (sendPos_ >= room_) SendDataPacket(0);
  sendBuffer_[size_t(sendPos_++)] = value;
}

void TNetSession::WriteUB2(uint32_t value) {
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

void TNetSession::WriteUB4(uint32_t value) {
  if (intRep_[ttcUB2] == 0) {
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    WriteBytes(b, 4);
    return;
  }
  // The compact form is a count of significant bytes, then those bytes, high first: 300 (0x12C)
  // becomes 02 01 2C, and 0 is the single byte 00.
  uint8_t b[5];
  int n = 0;
  for (uint32_t v = value; v != 0; v >>= 8) ++n;
  b[0] = uint8_t(n);
  for (int i = 0; i < n; ++i) b[1 + i] = uint8_t(value >> (8 * (n - 1 - i)));
  WriteBytes(b, size_t(n + 1));
}

void TNetSession::WriteChunked(const uint8_t* buffer, size_t count) {
  // Lengths from 253 on would collide with the marker values that ReadRun knows, so such runs go
  // out in chunks closed by a zero length. With small chunks, 600 bytes become 254, then 255, 255
  // and 90 bytes, each after its own length, then 0.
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

void TNetSession::WriteTextRun(const std::string& text) {
  if (!text.empty()) WriteChunked(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void TNetSession::WriteSizedBytes(const TBytes& bytes) {
  WriteUB4(uint32_t(bytes.size()));
  if (!bytes.empty()) WriteChunked(bytes.data(), bytes.size());
}

void TNetSession::WriteSizedText(const std::string& text) {
  // An empty text writes nothing at all, not even the zero count that WriteSizedBytes writes for
  // empty bytes.
  if (!text.empty()) WriteSizedBytes(TBytes(text.begin(), text.end()));
}

// Differs from WriteSizedBytes only for an empty value, which here gets a zero run length after
// its zero count.
void TNetSession::WriteSizedRun(const TBytes& bytes) {
  WriteUB4(uint32_t(bytes.size()));
  if (bytes.empty())
    WriteUB1(0);
  else
    WriteChunked(bytes.data(), bytes.size());
}

void TNetSession::WriteUB4Array(const std::vector<uint32_t>& values) {
  for (uint32_t v : values) WriteUB4(v);
}

void TNetSession::WriteZeros(size_t count) {
  static const uint8_t zeros[256] = {};
  while (count > 0) {
    size_t n = std::min(count, sizeof zeros);
    WriteBytes(zeros, n);
    count -= n;
  }
}

// Refills from ReceiveData whenever the packet is used up, so a value may span packets. A null
// buffer drops the bytes, which is how Skip works.
void TNetSession::ReadBytes(uint8_t* buffer, size_t count) {
  while (count > 0) {
    int32_t available = receivedLength_ - readPos_;
    if (available <= 0) {
      ReceiveData();
      available = receivedLength_ - readPos_;
      if (available <= 0) RaiseEndOfFile();
    }
    size_t n = std::min(size_t(available), count);
    if (buffer != nullptr) {
      std::memcpy(buffer, receiveBuffer_.data() + readPos_, n);
      buffer += n;
    }
    readPos_ += int32_t(n);
    count -= n;
  }
}

void TNetSession::Skip(size_t count) { ReadBytes(nullptr, count); }

uint8_t TNetSession::ReadUB1() {
  if (readPos_ >= receivedLength_) {
    ReceiveData();
    if (readPos_ >= receivedLength_) RaiseEndOfFile();
  }
  return receiveBuffer_[size_t(readPos_++)];
}

// Does not consume the byte. A result of 0 can be a real zero byte or the lack of data, since no
// error is raised here.
uint8_t TNetSession::PeekUB1() {
  if (readPos_ >= receivedLength_) {
    ReceiveData();
    if (readPos_ >= receivedLength_) return 0;
  }
  return receiveBuffer_[size_t(readPos_)];
}

// With bit 1 set, the top bit of the length byte is the sign: 82 01 2C is -300. Without it the
// width follows from the size class, so a two-byte 01 2C is 300, or 2C 01 when bit 2 is set.
int64_t TNetSession::ReadInt(int sizeClass) {
  const uint8_t rep = intRep_[sizeClass];
  int length = sizeClass == ttcUB2 ? 2 : sizeClass == ttcUB4 ? 4 : sizeClass == ttcUB8 ? 8 : 1;
  bool negative = false;
  if (rep & 1) {
    uint8_t b = ReadUB1();
    negative = (b & 0x80) != 0;
    length = negative ? (b & 0x7F) : b;
  }
  if (length == 0) return 0;
  // The length byte can claim up to 127 bytes, so this test must come before the read into the
  // eight-byte array.
  if (length > 8) RaiseUnknownError(1);
  uint8_t bytes[8];
  ReadBytes(bytes, size_t(length));
  uint64_t v = 0;
  if (rep & 2) {
    for (int i = length - 1; i >= 0; --i) v = (v << 8) | bytes[i];
  } else {
    for (int i = 0; i < length; ++i) v = (v << 8) | bytes[i];
  }
  return negative ? -int64_t(v) : int64_t(v);
}

// Reads a counted integer whatever representation is set: 02 01 2C is 300 and 81 05 is -5. More
// than four bytes is an error.
int64_t TNetSession::ReadVarInt() {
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

TBytes TNetSession::ReadBytesToArray(size_t count) {
  TBytes r(count);
  if (count > 0) ReadBytes(r.data(), count);
  return r;
}

// The first byte decides the form: 0 and 255 are empty, 1 to 252 is the length itself, 254 opens a
// list of chunks, and 253 is refused.
TBytes TNetSession::ReadRun() {
  TBytes r;
  uint8_t l = ReadUB1();
  if (l == 0 || l == 255) return r;
  if (l == 253) RaiseUnknownError(1);
  if (l < 253) return ReadBytesToArray(l);
  size_t used = 0;
  uint32_t c = ReadChunkLength();
  // With one-byte chunk lengths, a level up to 9 and a first chunk of at most 252, a later length
  // of 254 is passed over as carrying no bytes. Otherwise skip is 0, which cannot match inside the
  // loop.
  const uint32_t skip = (bigChunks_ || ttcLevel_ > 9 || c > 252) ? 0 : 254;
  while (c != 0) {
    if (c != skip) {
      if (used + c > r.size()) {
        // Growth starts at 256 bytes, so a first chunk of 300 makes the buffer 512. The spare end
        // is cut off after the loop.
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
  return r;
}

// Keeps at most limit bytes but consumes the whole run, so that the next read starts at the right
// place: a run of 150 with a limit of 100 keeps 100 and skips 50.
size_t TNetSession::ReadRunInto(uint8_t* buffer, size_t limit) {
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

uint32_t TNetSession::ReadChunkLength() {
  if (!bigChunks_) return ReadUB1();
  const int64_t c = ReadInt(ttcUB4);
  // Checked before a caller sizes a buffer by it, so a damaged length cannot ask for a huge
  // allocation.
  if (c < 0 || c > int64_t(kLinearGrowth)) RaiseUnknownError(1);
  return uint32_t(c);
}

// A zero count means that no run follows. Otherwise the count is only an upper bound: a longer run
// is trimmed to it, a shorter one stays short.
TBytes TNetSession::ReadCountedRun() {
  uint32_t n = ReadUB4();
  if (n == 0) return TBytes();
  TBytes run = ReadRun();
  if (run.size() > n) run.resize(n);
  return run;
}

std::string TNetSession::ReadCountedText() {
  TBytes b = ReadCountedRun();
  return std::string(b.begin(), b.end());
}

// Here the count only tells whether a run follows; the run's own length decides the size.
TBytes TNetSession::ReadSizedRun() {
  uint32_t n = ReadUB4();
  if (n == 0) return TBytes();
  return ReadRun();
}

TBytes TNetSession::ReadLengthRun(int32_t length) {
  // In this mode the stream carries its own length byte, which replaces the caller's length.
  if (runMode_ == 2) length = ReadUB1();
  if (length < 0) RaiseUnknownError(1);
  return ReadBytesToArray(size_t(length));
}

std::string TNetSession::ReadLengthText(int32_t length) {
  TBytes b = ReadLengthRun(length);
  return std::string(b.begin(), b.end());
}

// When the limit is reached first, the terminator stays unread: with a limit of 5 and five
// non-zero bytes, the zero after them is the next byte read.
TBytes TNetSession::ReadZeroTerminated(size_t limit) {
  TBytes r;
  while (r.size() < limit) {
    uint8_t b = ReadUB1();
    if (b == 0) break;
    r.push_back(b);
  }
  return r;
}

std::string TNetSession::ReadZeroTerminatedText(size_t limit) {
  TBytes b = ReadZeroTerminated(limit);
  return std::string(b.begin(), b.end());
}

// The wire order differs from the result: the kind is read third but stored first, followed by
// object, file, block and row, each high byte first.
TBytes TNetSession::ReadRowid() {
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

// A leading 2 marks text, returned without that byte and with a zero added: 02 41 42 gives 41 42
// 00. A leading 1 in a run of 13 bytes marks the binary form, whose first byte is cleared.
// Anything else gives an empty result with kind 0.
TBytes TNetSession::ReadRowidRun(int& kind) {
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
