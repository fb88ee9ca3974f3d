// The TTC codec: TTC's primitive values (integers in the negotiated
// representation, byte runs, ROWIDs) written into and read from the packet
// buffers of a TNS session, apart from the packet framing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "base/KwErrors.h"
#include "oracle/direct/OraNetBytes.h"

namespace kw {

// Integer size classes of the TTC representation bytes.
enum : int { ttcUB1 = 0, ttcUB2 = 1, ttcUB4 = 2, ttcUB8 = 3 };

// Bits of a representation byte: 0 is fixed-width big-endian.
enum : uint8_t {
  repVariable = 1,      // a length byte (its top bit the sign), then the bytes
  repLittleEndian = 2,  // the bytes low first
};

// The first byte of a byte run: a length below kRunEscape, or one of these.
enum : uint8_t {
  kRunEscape = 253,   // reserved
  kRunChunked = 254,  // chunks, each behind its length, up to a zero length
  kRunNull = 255,     // no value
};
// Run mode 2 (ttc::kRunModeCounted): short runs carry a length byte.

// Copies count bytes. Values on the wire are mostly short; for them
// overlapping word moves beat the string instructions a compiler picks for
// an unknown length.
inline void CopyValueBytes(uint8_t* dest, const uint8_t* src, size_t count) {
  if (count >= 16 && count <= 32) {
    uint64_t a[2], b[2];
    std::memcpy(a, src, 16);
    std::memcpy(b, src + count - 16, 16);
    std::memcpy(dest, a, 16);
    std::memcpy(dest + count - 16, b, 16);
  } else if (count >= 8 && count < 16) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + count - 8, 8);
    std::memcpy(dest, &a, 8);
    std::memcpy(dest + count - 8, &b, 8);
  } else if (count >= 4 && count < 8) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + count - 4, 4);
    std::memcpy(dest, &a, 4);
    std::memcpy(dest + count - 4, &b, 4);
  } else if (count < 4) {
    for (size_t i = 0; i < count; ++i) dest[i] = src[i];
  } else {
    std::memcpy(dest, src, count);
  }
}

// Offset of a DATA packet's payload: the 8-byte header and 2 data flags.
constexpr int32_t kDataPayloadOffset = 10;

// The packet buffers of one TNS connection: what the codec writes into and
// reads from.
struct TNetPacketBuffers {
  std::vector<uint8_t> Send, Receive;
  int32_t SendPos = kDataPayloadOffset;  // next byte of the send buffer
  int32_t Room = 0;                      // where the send buffer's payload ends
  int32_t ReceivedLength = 0;            // bytes of the received packet
  int32_t ReadPos = 0;                   // next unread byte of it
  // Drops what is buffered both ways.
  void ResetPositions() {
    SendPos = kDataPayloadOffset;
    ReceivedLength = ReadPos = 0;
  }
};

// The packet layer under the codec: sends the buffered payload as a DATA
// packet and receives the next DATA packet's payload.
class TNetPacketLayer {
 public:
  virtual void FlushData() = 0;
  virtual void ReceiveData() = 0;
  // The stream is out of step (a reply was not read whole): no later call
  // may use it.
  virtual void OutOfStep() = 0;

 protected:
  ~TNetPacketLayer() = default;
};

class TNetTtc {
 public:
  TNetTtc(TNetPacketBuffers& buffers, TNetPacketLayer& layer) : buf_(buffers), layer_(layer) {}
  TNetTtc(const TNetTtc&) = delete;
  TNetTtc& operator=(const TNetTtc&) = delete;

  // The representation bytes of the size classes ub1, ub2, ub4 and ub8.
  void ResetIntegerRep();
  void SetIntegerRep(uint8_t ub1, uint8_t ub2, uint8_t ub4, uint8_t ub8);
  const uint8_t* IntegerRep() const { return intRep_; }
  // Run mode 2: short byte runs carry a length byte.
  uint8_t RunMode() const { return runMode_; }
  void SetRunMode(uint8_t mode) { runMode_ = mode; }
  uint8_t TtcLevel() const { return ttcLevel_; }
  void SetTtcLevel(uint8_t level) { ttcLevel_ = level; }
  // Long runs give their chunk lengths as ub4 when the server announced
  // big chunks (compile-time capability 37, bit 0x20), else as one byte.
  bool BigChunks() const { return bigChunks_; }
  void SetBigChunks(bool on) { bigChunks_ = on; }

  // Writers. Each writes in place when the packet has room and no reply
  // is being read; else the slow path flushes or refuses.
  void WriteBytes(const uint8_t* buffer, size_t count) {
    if (!HasRoom(count)) return WriteBytesSlow(buffer, count);
    if (count > 0) std::memcpy(buf_.Send.data() + buf_.SendPos, buffer, count);
    buf_.SendPos += int32_t(count);
  }
  void WriteUB1(uint8_t value) {
    if (buf_.SendPos >= buf_.Room || buf_.ReadPos < buf_.ReceivedLength) return WriteUB1Slow(value);
    buf_.Send[size_t(buf_.SendPos++)] = value;
  }
  void WriteBool(bool value) { WriteUB1(value ? 1 : 0); }
  void WriteUB2(uint32_t value);
  void WriteUB4(uint32_t value) {
    // The variable form: a length byte, then the significant bytes, high
    // first (0 is the length byte alone).
    if (intRep_[ttcUB2] == 0 || !HasRoom(1 + sizeof(uint32_t))) return WriteUB4Slow(value);
    uint8_t* p = buf_.Send.data() + buf_.SendPos;
    const int n = value == 0 ? 0 : (39 - __builtin_clz(value)) >> 3;
    p[0] = uint8_t(n);
    const uint32_t high = uint32_t(uint64_t(value) << (32 - 8 * n));  // the n bytes at the top
    p[1] = uint8_t(high >> 24);
    p[2] = uint8_t(high >> 16);
    p[3] = uint8_t(high >> 8);
    p[4] = uint8_t(high);
    buf_.SendPos += n + 1;
  }
  void WriteChunked(const uint8_t* buffer, size_t count) {
    // A short run of run mode 2 that fits the packet: its length byte and
    // bytes in place.
    if (count < kRunEscape && runMode_ == kCountedRuns && HasRoom(count + 1)) {
      uint8_t* out = buf_.Send.data() + buf_.SendPos;
      out[0] = uint8_t(count);
      CopyValueBytes(out + 1, buffer, count);
      buf_.SendPos += int32_t(count + 1);
      return;
    }
    WriteChunkedSlow(buffer, count);
  }
  void WriteRun(const TBytes& bytes) { WriteChunked(bytes.data(), bytes.size()); }
  // A short run written in place: where its count bytes go, or nullptr
  // when it cannot be (the caller writes it another way). Nothing counts
  // as written until CommitShortRun(count).
  uint8_t* ShortRunSpace(size_t count) {
    if (count >= kRunEscape || runMode_ != kCountedRuns || !HasRoom(count + 1)) return nullptr;
    return buf_.Send.data() + buf_.SendPos + 1;
  }
  void CommitShortRun(size_t count) {
    buf_.Send[size_t(buf_.SendPos)] = uint8_t(count);
    buf_.SendPos += int32_t(count + 1);
  }
  void WriteRunIfAny(const TBytes& bytes) {
    if (!bytes.empty()) WriteChunked(bytes.data(), bytes.size());
  }
  void WriteTextRun(const std::string& text);
  void WriteSizedBytes(const TBytes& bytes);
  void WriteSizedText(const std::string& text);
  void WriteSizedRun(const TBytes& bytes);
  void WriteArrayBytes(const TBytes& bytes) { WriteBytes(bytes.data(), bytes.size()); }
  void WriteUB4Array(const std::vector<uint32_t>& values);
  void WriteZeros(size_t count) {
    if (!HasRoom(count)) return WriteZerosSlow(count);
    std::memset(buf_.Send.data() + buf_.SendPos, 0, count);
    buf_.SendPos += int32_t(count);
  }

  // A run of fixed-size fields of at most MaxBytes bytes (a ub4 counts 5):
  // fields(out) writes them through out.UB1, out.UB4 and out.Zeros. With
  // room for MaxBytes they go in place after one check, else one by one
  // through the writers above; the bytes are the same.
  template <size_t MaxBytes, class Fields>
  void WriteFieldRun(Fields&& fields) {
    if (intRep_[ttcUB2] != 0 && HasRoom(MaxBytes)) {
      uint8_t* const start = buf_.Send.data() + buf_.SendPos;
      TInPlaceFields out{start};
      fields(out);
      KW_ASSERT(size_t(out.At - start) <= MaxBytes, "OraNetTtc");
      buf_.SendPos += int32_t(out.At - start);
    } else {
      TCheckedFields out{*this};
      fields(out);
    }
  }
  struct TInPlaceFields {
    uint8_t* At;
    void UB1(uint8_t value) { *At++ = value; }
    void UB4(uint32_t value) {
      // As WriteUB4: a length byte, then the significant bytes, high first.
      const int n = value == 0 ? 0 : (39 - __builtin_clz(value)) >> 3;
      const uint32_t high = uint32_t(uint64_t(value) << (32 - 8 * n));
      At[0] = uint8_t(n);
      At[1] = uint8_t(high >> 24);
      At[2] = uint8_t(high >> 16);
      At[3] = uint8_t(high >> 8);
      At[4] = uint8_t(high);
      At += n + 1;
    }
    void Zeros(size_t count) {
      std::memset(At, 0, count);
      At += count;
    }
  };
  struct TCheckedFields {
    TNetTtc& W;
    void UB1(uint8_t value) { W.WriteUB1(value); }
    void UB4(uint32_t value) { W.WriteUB4(value); }
    void Zeros(size_t count) { W.WriteZeros(count); }
  };

  // Readers.
  void ReadBytes(uint8_t* buffer, size_t count);
  void Skip(size_t count);
  uint8_t ReadUB1() {
    if (buf_.ReadPos >= buf_.ReceivedLength) return ReadUB1Slow();
    return buf_.Receive[size_t(buf_.ReadPos++)];
  }
  uint8_t PeekUB1();
  int64_t ReadInt(int sizeClass);
  uint16_t ReadUB2() { return uint16_t(ReadShortInt(ttcUB2)); }
  uint32_t ReadUB4() { return uint32_t(ReadShortInt(ttcUB4)); }
  int64_t ReadVarInt();
  TBytes ReadBytesToArray(size_t count);
  TBytes ReadRun();
  // The same into a buffer kept from call to call (no allocation once it
  // is large enough).
  void ReadRunTo(TBytes& out) {
    // A short run whole in the received packet: its length byte, then the
    // bytes (values of a column are mostly as long as the one before).
    const int32_t pos = buf_.ReadPos;
    if (pos < buf_.ReceivedLength) {
      const uint8_t l = buf_.Receive[size_t(pos)];
      if (l < kRunEscape && buf_.ReceivedLength - pos > int32_t(l)) {
        const uint8_t* from = buf_.Receive.data() + pos + 1;
        // Of another length: assigned, not first filled with zeros.
        if (out.size() == l)
          CopyValueBytes(out.data(), from, l);
        else
          out.assign(from, from + l);
        buf_.ReadPos = pos + 1 + l;
        return;
      }
    }
    ReadRunToSlow(out);
  }
  // The unread bytes of the received packet, for a reader of many short
  // runs in a row that keeps its place in registers and gives it back
  // (Resume) before any other read.
  struct TRunCursor {
    const uint8_t* At;
    const uint8_t* End;
    // A short run (or a null one) whole in the received packet, read in
    // place: data points into the packet and stays valid until the next
    // read. Any other run is left unread and false returned.
    bool ReadRunInPlace(const uint8_t*& data, size_t& count) {
      if (At >= End) return false;
      const uint8_t l = *At;
      if (l == kRunNull) {
        data = nullptr;
        count = 0;
        ++At;
        return true;
      }
      if (l >= kRunEscape || End - At <= ptrdiff_t(l)) return false;
      data = At + 1;
      count = l;
      At += 1 + l;
      return true;
    }
  };
  TRunCursor RunCursor() const {
    const uint8_t* data = buf_.Receive.data();
    return {data + buf_.ReadPos, data + buf_.ReceivedLength};
  }
  // TRunCursor::ReadRunInPlace at the read position.
  bool ReadRunInPlace(const uint8_t*& data, size_t& count) {
    TRunCursor c = RunCursor();
    if (!c.ReadRunInPlace(data, count)) return false;
    Resume(c);
    return true;
  }
  void Resume(const TRunCursor& c) { buf_.ReadPos = int32_t(c.At - buf_.Receive.data()); }
  void ReadSizedRunTo(TBytes& out);
  // A sized run passed over, its bytes not copied anywhere.
  void SkipSizedRun() {
    if (ReadUB4() == 0) return;
    const uint8_t* data;
    size_t count;
    if (!ReadRunInPlace(data, count)) ReadRunInto(nullptr, 0);
  }
  size_t ReadRunInto(uint8_t* buffer, size_t limit);
  TBytes ReadCountedRun();
  void ReadCountedRunTo(TBytes& out);
  std::string ReadCountedText();
  TBytes ReadSizedRun();
  TBytes ReadLengthRun(int32_t length);
  std::string ReadLengthText(int32_t length);
  TBytes ReadZeroTerminated(size_t limit);
  std::string ReadZeroTerminatedText(size_t limit);
  TBytes ReadRowid();
  static constexpr size_t kBinaryRowidSize = 13;
  // The same into 13 bytes of the caller's.
  void ReadRowidTo(uint8_t* out);
  // The same as fields of a field run (ReadFieldRun).
  template <class In>
  static void ReadRowidFields(In& in, uint8_t* out) {
    const uint32_t object = in.UB4();
    const uint16_t file = in.UB2();
    const uint8_t kind = in.UB1();
    const uint32_t block = in.UB4();
    const uint16_t row = in.UB2();
    // kind, then object ub4, file ub2, block ub4 and row ub2, big-endian.
    out[0] = kind;
    StoreBE32(out + 1, object);
    StoreBE16(out + 5, file);
    StoreBE32(out + 7, block);
    StoreBE16(out + 11, row);
  }

  // A run of ub1, ub2 and ub4 fields: fields(in) reads them through in.UB1,
  // in.UB2 and in.UB4. When the received packet holds them all in the
  // usual form (as ReadShortInt takes in place) they are read in place
  // after one check of the form; else nothing is taken and fields runs
  // again through the readers above. fields must only keep what it reads.
  template <class Fields>
  void ReadFieldRun(Fields&& fields) {
    if (intRep_[ttcUB2] == repVariable && intRep_[ttcUB4] == repVariable) {
      const uint8_t* const data = buf_.Receive.data();
      TInPlaceReads in{data + buf_.ReadPos, data + buf_.ReceivedLength};
      fields(in);
      if (in.Ok) {
        buf_.ReadPos = int32_t(in.At - data);
        return;
      }
    }
    TCheckedReads in{*this};
    fields(in);
  }
  struct TInPlaceReads {
    const uint8_t* At;
    const uint8_t* End;
    bool Ok = true;
    uint8_t UB1() { return At < End ? *At++ : uint8_t(Fail()); }
    uint16_t UB2() { return uint16_t(Short()); }
    uint32_t UB4() { return Short(); }
    // A length byte of 0 to 4, then as many bytes, high first.
    uint32_t Short() {
      if (At >= End || *At > sizeof(uint32_t) || End - At <= ptrdiff_t(*At)) return Fail();
      const uint8_t n = *At;
      uint32_t v = 0;
      for (uint8_t i = 1; i <= n; ++i) v = (v << 8) | At[i];
      At += 1 + n;
      return v;
    }
    // Every later read fails too.
    uint32_t Fail() {
      Ok = false;
      At = End;
      return 0;
    }
  };
  struct TCheckedReads {
    TNetTtc& R;
    uint8_t UB1() { return R.ReadUB1(); }
    uint16_t UB2() { return R.ReadUB2(); }
    uint32_t UB4() { return R.ReadUB4(); }
  };
  // A counted run holding a ROWID: kind 2 gives a logical-ROWID text
  // (zero-terminated), kind 1 of 13 bytes a binary ROWID whose first byte
  // is 0; else nothing. kind receives 2, 1 or 0.
  enum : uint8_t { kRowidBinary = 1, kRowidLogical = 2 };
  TBytes ReadRowidRun(int& kind);

  // The received packet.
  // Discards the rest of the received packet.
  void SkipReceived() { buf_.ReadPos = buf_.ReceivedLength; }
  // Unread bytes of the received packet.
  int32_t Unread() const { return buf_.ReceivedLength - buf_.ReadPos; }
  // Where reading stands: which received packet, and the position in it.
  struct TReadMark {
    uint32_t Receives = 0;
    int32_t Pos = 0;
  };
  TReadMark Mark() const { return {receives_, buf_.ReadPos}; }
  // The bytes read since mark when they all lie in the packet being read
  // (none was received in between); else false.
  bool ReadSince(const TReadMark& mark, const uint8_t*& data, size_t& count) const {
    if (mark.Receives != receives_ || mark.Pos > buf_.ReadPos) return false;
    data = buf_.Receive.data() + mark.Pos;
    count = size_t(buf_.ReadPos - mark.Pos);
    return true;
  }
  // Reads the next count bytes when the packet holds them and they are
  // these bytes; else reads nothing and gives false.
  bool SkipIfNext(const uint8_t* data, size_t count) {
    if (count == 0 || Unread() < int32_t(count) ||
        std::memcmp(buf_.Receive.data() + buf_.ReadPos, data, count) != 0)
      return false;
    buf_.ReadPos += int32_t(count);
    return true;
  }
  int32_t SendPosition() const { return buf_.SendPos; }

 private:
  // ReadInt for a ub2 or ub4; in place for the usual form (a length byte
  // of 0 to 4, then as many big-endian bytes, all in the received packet).
  uint64_t ReadShortInt(int sizeClass) {
    const int32_t pos = buf_.ReadPos;
    if (intRep_[sizeClass] == repVariable && pos < buf_.ReceivedLength) {
      const uint8_t* p = buf_.Receive.data() + pos;
      const uint8_t length = p[0];
      if (length <= sizeof(uint32_t) && buf_.ReceivedLength - pos > int32_t(length)) {
        uint64_t v = 0;
        for (uint8_t i = 1; i <= length; ++i) v = (v << 8) | p[i];
        buf_.ReadPos = pos + 1 + length;
        return v;
      }
    }
    return uint64_t(ReadInt(sizeClass));
  }
  // Whether count bytes fit the packet being written, and no reply is
  // being read.
  bool HasRoom(size_t count) const {
    return buf_.SendPos <= buf_.Room && size_t(buf_.Room - buf_.SendPos) >= count &&
           buf_.ReadPos >= buf_.ReceivedLength;
  }
  void WriteUB1Slow(uint8_t value);
  void WriteBytesSlow(const uint8_t* buffer, size_t count);
  void WriteChunkedSlow(const uint8_t* buffer, size_t count);
  static constexpr uint8_t kCountedRuns = 2;  // ttc::kRunModeCounted
  void WriteUB4Slow(uint32_t value);
  void WriteZerosSlow(size_t count);
  void ReadRunToSlow(TBytes& out);
  uint8_t ReadUB1Slow();
  void CheckWriteAllowed() const;
  uint32_t ReadChunkLength();
  // The next packet from the layer, counted.
  void Receive() {
    layer_.ReceiveData();
    ++receives_;
  }

  TNetPacketBuffers& buf_;
  TNetPacketLayer& layer_;
  uint32_t receives_ = 0;  // packets received through this codec
  uint8_t intRep_[4] = {0, 0, 0, repVariable};
  uint8_t runMode_ = 0;
  uint8_t ttcLevel_ = 0;
  bool bigChunks_ = false;
};

}  // namespace kw
