/*
 * Converts between bytes and Base64 text. The pointer forms of EncodeBlock and DecodeBlock do the
 * conversion; the array, range and stream forms check their arguments, size the buffers and then
 * call them. Streams are handled in chunks, and both loops depend on groups of three bytes and
 * four characters staying whole across a chunk boundary: encoding through the chunk size, decoding
 * by carrying leftover characters forward.
 */
#include "base/KwBase64.h"

#include <algorithm>
#include <vector>

#include "base/KwErrors.h"
#include "base/KwStream.h"

namespace kw {

namespace {

constexpr const char* kInvalidInputArguments = "Invalid input arguments";
constexpr const char* kRangeOutsideArray = "Base64 range is outside the byte array";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet, built at compile time: 'A' gives 0, '/' gives 63, and -1 marks a character
// outside the alphabet.
struct DecodeTable {
  int8_t v[128];
  constexpr DecodeTable() : v() {
    for (int i = 0; i < 128; ++i) v[i] = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

// The table has 128 entries, so larger bytes must be turned away before the lookup.
inline int ValueOf(uint8_t c) { return c < 128 ? kDecode.v[c] : -1; }

// Counts the padded last group as a full one: 7 bytes give 4 * 2 + 4 = 12 characters.
int32_t EncodedSize(int32_t count) { return 4 * (count / 3) + (count % 3 ? 4 : 0); }

void CheckRange(const TBytes& data, int32_t offset, int32_t count) {
  // The sum is taken in 64 bits so that a large offset plus count cannot wrap. An empty range at
  // the very end passes.
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(data.size()))
    throw ArgumentException(kRangeOutsideArray);
}

void CheckStreams(TStream* source, TStream* destination) {
  if (!source || !destination || source == destination) throw Exception(kInvalidInputArguments);
}

}  // namespace

TBytes TBase64::Encode(const TBytes& data) { return EncodeRange(data, 0, static_cast<int32_t>(data.size())); }

TBytes TBase64::EncodeRange(const TBytes& data, int32_t offset, int32_t count) {
  CheckRange(data, offset, count);
  TBytes out(static_cast<size_t>(EncodedSize(count)));
  int32_t len = 0;
  if (count > 0) EncodeBlock(data.data() + offset, count, out.data(), len);
  return out;
}

// Does not check the room in out; callers provide EncodedSize(count) bytes. The bytes 1, 2, 3 give
// the indices 0, 16, 8, 3, which is "AQID".
void TBase64::EncodeBlock(const uint8_t* data, int32_t count, uint8_t* out, int32_t& outLength) {
  int32_t i = 0, o = 0;
  for (; i + 3 <= count; i += 3) {
    uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    out[o++] = static_cast<uint8_t>(kAlphabet[b0 >> 2]);
    out[o++] = static_cast<uint8_t>(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    out[o++] = static_cast<uint8_t>(kAlphabet[((b1 & 15) << 2) | (b2 >> 6)]);
    out[o++] = static_cast<uint8_t>(kAlphabet[b2 & 63]);
  }
  // One byte left: its 8 bits fill two characters, the last four bits being zero, so 255 becomes
  // "/w==".
  if (count - i == 1) {
    uint8_t b0 = data[i];
    out[o++] = static_cast<uint8_t>(kAlphabet[b0 >> 2]);
    out[o++] = static_cast<uint8_t>(kAlphabet[(b0 & 3) << 4]);
    out[o++] = '=';
    out[o++] = '=';
  } else if (count - i == 2) {
    uint8_t b0 = data[i], b1 = data[i + 1];
    out[o++] = static_cast<uint8_t>(kAlphabet[b0 >> 2]);
    out[o++] = static_cast<uint8_t>(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    out[o++] = static_cast<uint8_t>(kAlphabet[(b1 & 15) << 2]);
    out[o++] = '=';
  }
  outLength = o;
}

void TBase64::EncodeBlock(const TBytes& data, int32_t offset, int32_t count, TBytes& out, int32_t outOffset,
                          int32_t& outLength) {
  CheckRange(data, offset, count);
  // The output array is not grown here, so its range must already hold the whole encoding, padding
  // included.
  CheckRange(out, outOffset, EncodedSize(count));
  outLength = 0;
  if (count > 0) EncodeBlock(data.data() + offset, count, out.data() + outOffset, outLength);
}

TBytes TBase64::Decode(const TBytes& data) { return DecodeRange(data, 0, static_cast<int32_t>(data.size())); }

TBytes TBase64::DecodeRange(const TBytes& data, int32_t offset, int32_t count) {
  CheckRange(data, offset, count);
  // An upper bound, as a character carries 6 bits; skipped characters and padding make the result
  // shorter, hence the resize below.
  TBytes out(static_cast<size_t>(static_cast<int64_t>(count) * 3 / 4));
  int32_t len = 0, remaining = 0;
  // Set on entry so that an unpadded tail still counts: "QQ" yields the single byte 65.
  bool finished = true;
  if (count > 0) DecodeBlock(data.data() + offset, count, out.data(), len, remaining, finished);
  out.resize(static_cast<size_t>(len));
  return out;
}

void TBase64::DecodeBlock(const uint8_t* data, int32_t count, uint8_t* out, int32_t& outLength, int32_t& remaining,
                          bool& finished) {
  uint32_t bits = 0;
  int nbits = 0;
  int inGroup = 0;
  int32_t written = 0;
  int32_t groupBytes = 0;  // bytes of complete groups
  int32_t afterGroup = 0;  // input position after the last complete group
  for (int32_t i = 0; i < count; ++i) {
    uint8_t c = data[i];
    if (c == '=') {
      finished = true;
      break;
    }
    int v = ValueOf(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      out[written++] = static_cast<uint8_t>(bits >> nbits);
      // Drops the bits just written, leaving at most 6 pending between characters.
      bits &= (1u << nbits) - 1;
    }
    if (++inGroup == 4) {
      inGroup = 0;
      groupBytes = written;
      afterGroup = i + 1;
    }
  }
  // Without finished, bytes of a partial group are in out but not counted, because the caller
  // passes those characters again: six characters give outLength 3 and remaining 2.
  outLength = finished ? written : groupBytes;
  remaining = count - afterGroup;
}

void TBase64::DecodeBlock(const TBytes& data, int32_t offset, int32_t count, TBytes& out, int32_t outOffset,
                          int32_t& outLength, int32_t& remaining, bool& finished) {
  CheckRange(data, offset, count);
  CheckRange(out, outOffset, static_cast<int32_t>(static_cast<int64_t>(count) * 3 / 4));
  outLength = 0;
  remaining = 0;
  if (count > 0) DecodeBlock(data.data() + offset, count, out.data() + outOffset, outLength, remaining, finished);
}

void TBase64::EncodeStream(TStream* source, TStream* destination) {
  CheckStreams(source, destination);
  // kStreamChunk is a multiple of 3 (3 * 21845), so padding can arise only in the last chunk and
  // never in the middle of the text.
  std::vector<uint8_t> in(kStreamChunk), out(static_cast<size_t>(EncodedSize(kStreamChunk)));
  for (;;) {
    int64_t left = source->Size() - source->Position();
    if (left <= 0) break;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, kStreamChunk));
    source->ReadBuffer(in.data(), n);
    int32_t len = 0;
    EncodeBlock(in.data(), n, out.data(), len);
    destination->WriteBuffer(out.data(), len);
  }
}

// The characters of a group split by a chunk boundary are carried into the
// next chunk (at most three), so every pass consumes new input: a chunk that
// completes no group (only skipped bytes, say) cannot be read again for ever.
void TBase64::DecodeStream(TStream* source, TStream* destination) {
  CheckStreams(source, destination);
  // The 3 extra bytes hold the characters carried over in front of a full chunk.
  std::vector<uint8_t> in(static_cast<size_t>(kStreamChunk) + 3), out(in.size());
  int32_t carry = 0;
  bool finished = false;
  while (!finished) {
    int64_t left = source->Size() - source->Position();
    int32_t n = static_cast<int32_t>(std::clamp<int64_t>(left, 0, kStreamChunk));
    // Set before decoding the last chunk, so that DecodeBlock also delivers the bytes of an
    // incomplete final group.
    if (left <= kStreamChunk) finished = true;
    if (n == 0 && carry == 0) break;
    if (n > 0) source->ReadBuffer(in.data() + carry, n);
    int32_t chunk = carry + n;
    int32_t len = 0, remaining = 0;
    DecodeBlock(in.data(), chunk, out.data(), len, remaining, finished);
    if (len > 0) destination->WriteBuffer(out.data(), len);
    if (finished) break;
    // keep the alphabet characters of the unfinished group
    carry = 0;
    // Compacting in place works because carry never passes i. Skipped bytes are dropped here,
    // which keeps the carry within its three bytes.
    for (int32_t i = chunk - remaining; i < chunk; ++i)
      if (ValueOf(in[static_cast<size_t>(i)]) >= 0) in[static_cast<size_t>(carry++)] = in[static_cast<size_t>(i)];
  }
  // Cuts off older content of the destination behind the decoded bytes.
  destination->SetSize(destination->Position());
}

}  // namespace kw
