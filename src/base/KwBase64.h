// TBase64: Base64 (RFC 4648 standard alphabet, '=' padding, no line
// breaks) for byte arrays, ranges and streams. The decoder skips every
// byte outside the alphabet and stops at the first '='.
#pragma once

#include <cstdint>

#include "base/KwBytes.h"

namespace kw {

class TStream;

class TBase64 {
 public:
  static TBytes Encode(const TBytes& data);
  static TBytes EncodeRange(const TBytes& data, int32_t offset, int32_t count);
  // Writes the encoding of Count bytes from Data[Offset] to Out[OutOffset]
  // (which must have room for it); OutLength is its size.
  static void EncodeBlock(const uint8_t* data, int32_t count, uint8_t* out, int32_t& outLength);
  static void EncodeBlock(const TBytes& data, int32_t offset, int32_t count, TBytes& out, int32_t outOffset,
                          int32_t& outLength);

  static TBytes Decode(const TBytes& data);
  static TBytes DecodeRange(const TBytes& data, int32_t offset, int32_t count);
  // Decodes Count characters from Data[Offset] into Out[OutOffset] (room
  // for Count * 3 / 4 bytes). OutLength counts the bytes of complete groups,
  // or all bytes when Finished is set on entry or an '=' is met (which sets
  // it); Remaining is the input after the last complete group.
  static void DecodeBlock(const uint8_t* data, int32_t count, uint8_t* out, int32_t& outLength, int32_t& remaining,
                          bool& finished);
  static void DecodeBlock(const TBytes& data, int32_t offset, int32_t count, TBytes& out, int32_t outOffset,
                          int32_t& outLength, int32_t& remaining, bool& finished);

  // From Source's position to its end, written at Destination's position.
  // Raises Exception "Invalid input arguments" for a missing or shared stream.
  static void EncodeStream(TStream* source, TStream* destination);
  // Decodes up to the end or the first '='; Destination's size is then set
  // to its position.
  static void DecodeStream(TStream* source, TStream* destination);

  static constexpr int32_t kStreamChunk = 65535;
};

}  // namespace kw
