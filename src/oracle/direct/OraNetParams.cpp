/*
 * Answers and stores the attributes of statement parameters and turns ROWID bytes into text.
 * TNetParam handles the attributes it knows and passes the others to TNetHandle. What is set on a
 * bind is repeated along its NextSameName chain, while setting a define's attribute or callback
 * first tells the owning statement. The ROWID text methods share one bit-by-bit base-64 encoder,
 * which pads physical fields with zero bits on the left and universal ROWIDs on the right.
 */
#include "oracle/direct/OraNetParams.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetValueAccess.h"

namespace kw {
namespace {

const char kRowidDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBitsPerByte = 8;
constexpr size_t kBitsPerDigit = 6;

// A field of the 13-byte ROWID image: where it starts, its size, and the
// start shift of its base-64 digits (32 bits take 6 digits, 16 take 3).
struct TRowidField {
  size_t At;
  size_t Size;
  int StartShift;
};
// The fields lie back to back after the kind byte at offset 0: 1 + 4 + 2 + 4 + 2 = 13 bytes.
constexpr TRowidField kRowidObject = {1, 4, 6};
constexpr TRowidField kRowidFile = {5, 2, 4};
constexpr TRowidField kRowidBlock = {7, 4, 6};
constexpr TRowidField kRowidSlot = {11, 2, 4};
// The start shift of a universal ROWID's digits.
constexpr int kUniversalStartShift = 2;

// T fixes how many bytes land in the caller's cell, so each call names the width the client
// interface expects. A null cell is skipped, and the attribute call still succeeds.
template <typename T>
void Put(void* value, T v) {
  if (value != nullptr) std::memcpy(value, &v, sizeof v);
}

uint32_t BigEndian(const uint8_t* image, TRowidField field) {
  uint32_t v = 0;
  for (size_t i = 0; i < field.Size; ++i) v = v << kBitsPerByte | image[field.At + i];
  return v;
}

std::string FieldDigits(const uint8_t* image, TRowidField field) {
  return TNetRowid::EncodeBase64Digits(image + field.At, field.Size, field.StartShift);
}

}  // namespace

int32_t TNetParam::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case OCI_ATTR_DATA_SIZE:  // a ub2 cell in the client interface
      // Clamped rather than cut to 16 bits: a size of 70000 reads as 65535, not 4464.
      Put<uint16_t>(value, uint16_t(std::min<uint32_t>(DataSize, UINT16_MAX)));
      return 0;
    case OCI_ATTR_DATA_TYPE: Put<uint16_t>(value, DataType); return 0;
    case OCI_ATTR_NAME: {
      TNetEnvHandle* env = EnvOf(this);
      uint32_t length = 0;
      const uint8_t* text = SetTextResult(env != nullptr && env->Utf16Mode, Name, length);
      // The caller's cell receives the address of the text, not the text itself.
      Put<const void*>(value, text);
      if (size != nullptr) *size = length;
      return 0;
    }
    case OCI_ATTR_PRECISION: Put<uint16_t>(value, Precision); return 0;
    case OCI_ATTR_SCALE: Put<int8_t>(value, Scale); return 0;
    case OCI_ATTR_IS_NULL: Put<uint8_t>(value, Nullable); return 0;
    case OCI_ATTR_TYPE_NAME:
    case OCI_ATTR_SCHEMA_NAME: return -1;  // no object type behind a scalar parameter
    case OCI_ATTR_FSPRECISION: Put<uint8_t>(value, uint8_t(FsPrecision)); return 0;  // ub1
    case OCI_ATTR_CHARSET_FORM: Put<uint8_t>(value, CharsetForm); return 0;
    case OCI_ATTR_CHAR_USED: Put<uint8_t>(value, uint8_t(CharLengthSemantics)); return 0;  // ub1
    case OCI_ATTR_CHAR_SIZE: Put<uint16_t>(value, CharLength); return 0;
    default: return TNetHandle::AttrGet(value, size, attribute, error);
  }
}

// A null value resets the attribute to 0.
int32_t TNetParam::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case OCI_ATTR_CHARSET_ID:
      CharsetId = value ? *static_cast<const uint16_t*>(value) : 0;
      return 0;
    case OCI_ATTR_CHARSET_FORM:
      CharsetForm = value ? *static_cast<const uint8_t*>(value) : 0;
      return 0;
    case OCI_ATTR_LOBPREFETCH_SIZE:
      LobPrefetchSize = value ? *static_cast<const uint32_t*>(value) : 0;
      // A nonzero size also switches the flag on; a size of 0 leaves the flag as it was.
      if (LobPrefetchSize != 0) LobPrefetchFlag = 1;
      return 0;
    case OCI_ATTR_LOBPREFETCH_LENGTH:
      LobPrefetchFlag = value ? *static_cast<const uint16_t*>(value) : 0;
      return 0;
    default: return TNetHandle::AttrSet(value, size, attribute, error);
  }
}

int32_t TNetParam::SetArrayOfStruct(uint32_t valueSkip, uint32_t indicatorSkip, uint32_t lengthSkip,
                                    uint32_t returnCodeSkip) {
  ReturnCodeSkip = returnCodeSkip;
  ValueSkip = valueSkip;
  IndicatorSkip = indicatorSkip;
  LengthSkip = lengthSkip;
  return 0;
}

int32_t TNetBindParam::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  int32_t status = TNetParam::AttrSet(value, size, attribute, error);
  // The qualified call bypasses the override, which would walk the rest of the chain again from
  // each occurrence. The first failure ends the loop, and occurrences already set keep the new
  // value.
  for (TNetBindParam* p = NextSameName; p != nullptr && status == 0; p = p->NextSameName)
    status = p->TNetParam::AttrSet(value, size, attribute, error);
  return status;
}

int32_t TNetBindParam::SetArrayOfStruct(uint32_t valueSkip, uint32_t indicatorSkip, uint32_t lengthSkip,
                                        uint32_t returnCodeSkip) {
  for (TNetBindParam* p = this; p != nullptr; p = p->NextSameName)
    p->TNetParam::SetArrayOfStruct(valueSkip, indicatorSkip, lengthSkip, returnCodeSkip);
  return 0;
}

int32_t TNetBindParam::SetDynamicCallbacks(void* inContext, TNetInBindCallback in, void* outContext,
                                           TNetOutBindCallback out) {
  for (TNetBindParam* p = this; p != nullptr; p = p->NextSameName) {
    p->InContext = inContext;
    p->InCallback = in;
    p->OutContext = outContext;
    // Kept untyped because defines store a callback of another signature in the same field; it
    // must be cast back to the bind's type before a call.
    p->OutCallback = reinterpret_cast<void*>(out);
  }
  return 0;
}

int32_t TNetDefineParam::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  // The reader's plans for the define are made again, whatever changed.
  if (auto* statement = dynamic_cast<TNetStatement*>(Owner())) statement->DefineChanged();
  if (attribute == kAttrPackedOwner) {
    // Only a packed define has values to place.
    if (!Packed) return TNetParam::AttrSet(value, size, attribute, error);
    Store.SetOwner(static_cast<const TPackedValueOwner*>(value));
    return 0;
  }
  if (attribute != kAttrPackedValues) return TNetParam::AttrSet(value, size, attribute, error);
  const bool on = value != nullptr && *static_cast<const uint32_t*>(value) != 0;
  // Only values the reader copies as they are, or converts into a text
  // of the define's size, have a packed form.
  if (on && !(netparam::IsText(DataType) || DataType == SQLT_BIN))
    return TNetParam::AttrSet(value, size, attribute, error);
  Packed = on;
  // Packing switched on again later thus starts without the former owner.
  if (!on) Store.SetOwner(nullptr);
  return 0;
}

int32_t TNetDefineParam::SetDynamicCallback(void* context, TNetDefineCallback callback) {
  if (auto* statement = dynamic_cast<TNetStatement*>(Owner())) statement->DefineChanged();
  OutContext = context;
  OutCallback = reinterpret_cast<void*>(callback);
  return 0;
}

// Four bytes with shift 6 give 6 digits: 4 zero bits, then the 32 data bits, so 00 00 00 01
// becomes AAAAAB. Two bytes with shift 4 give 3 digits after 2 zero bits, so 00 1A becomes AAa.
std::string TNetRowid::EncodeBase64Digits(const uint8_t* bytes, size_t count, int startShift) {
  const size_t bits = kBitsPerByte * count;
  const size_t chars = (bits + kBitsPerDigit - 1) / kBitsPerDigit;
  std::string out;
  out.reserve(chars);
  // The first group holds 8 - startShift bits: as if startShift - 2 zero
  // bits stood in front of the data.
  const size_t lead = size_t(startShift >= 2 ? startShift - 2 : 0);
  for (size_t c = 0; c < chars; ++c) {
    unsigned v = 0;
    for (size_t k = 0; k < kBitsPerDigit; ++k) {
      const size_t at = c * kBitsPerDigit + k;  // position in the padded stream
      unsigned bit = 0;
      // Positions before the data or past its end count as zero bits, which fills up the first or
      // last digit.
      if (at >= lead && at - lead < bits) {
        const size_t b = at - lead;
        bit = (bytes[b / kBitsPerByte] >> (kBitsPerByte - 1 - b % kBitsPerByte)) & 1u;
      }
      v = v << 1 | bit;
    }
    out.push_back(kRowidDigits[v]);
  }
  return out;
}

std::string TNetRowid::ToText(const uint8_t* image) {
  if (BigEndian(image, kRowidObject) == 0) {
    // The pattern's size includes the terminator, and the fields cannot outgrow 8, 4 and 4 hex
    // digits.
    char text[sizeof "BBBBBBBB.RRRR.FFFF"];
    // The order here is block, slot, file, unlike the object, file, block, slot of the base-64
    // form.
    std::snprintf(text, sizeof text, "%08X.%04X.%04X", BigEndian(image, kRowidBlock), BigEndian(image, kRowidSlot),
                  BigEndian(image, kRowidFile));
    return text;
  }
  return FieldDigits(image, kRowidObject) + FieldDigits(image, kRowidFile) + FieldDigits(image, kRowidBlock) +
         FieldDigits(image, kRowidSlot);
}

std::string TNetRowid::UniversalToText(const uint8_t* bytes, size_t count) {
  return "*" + EncodeBase64Digits(bytes, count, kUniversalStartShift);
}

std::string TNetRowid::DescriptorToText() const {
  // The stored bytes end with an extra 0 that is not part of the text. A non-empty Universal takes
  // precedence over Image.
  if (!Universal.empty()) return UniversalToText(Universal.data(), Universal.size() - 1);
  return ToText(Image.data());
}

}  // namespace kw
