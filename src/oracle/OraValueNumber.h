// TOraNumber: an Oracle NUMBER held at full precision in its 22-byte client
// form. It converts through the client interface's NUMBER functions while
// it belongs to an environment, else through the system's own codec.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwBcd.h"
#include "base/KwBytes.h"
#include "memdata/MemData.Shared.h"
#include "oracle/OraValueCalls.h"

namespace kw {

inline constexpr int kOCINumberSize = 22;  // length byte and up to 21 image bytes

class TOraNumber : public TSharedObject {
 public:
  // The environment of the service context (one use taken), or none.
  explicit TOraNumber(TOCISvcCtx* svcCtx = nullptr);
  explicit TOraNumber(TOCIEnvironment* env);
  const char* ClassName() const override { return "TOraNumber"; }
  // Drops the environment; the value stays and converts natively.
  void Disconnect() override { SetEnvironment(nullptr); }

  TOCIEnvironment* Environment() const { return env_.get(); }
  void SetEnvironment(TOCIEnvironment* env) { env_.Reset(env); }

  // The 22 bytes: byte 0 the image length, then the image.
  uint8_t* OCINumberPtr() const { return buffer_; }
  // Points the value at 22 bytes owned by someone else (a record or a
  // parameter buffer); an owned buffer is freed.
  void SetOCINumberPtr(uint8_t* buffer);
  void GetOCINumber(uint8_t* dest) const;
  // Copies 22 bytes in; the value is not null afterwards.
  void SetOCINumber(const uint8_t* source);

  int16_t* IndicatorPtr() const { return indicator_; }
  void SetIndicatorPtr(int16_t* indicator) { indicator_ = indicator ? indicator : &ownIndicator_; }
  bool GetIsNull() const { return *indicator_ == -1; }
  void SetIsNull(bool value) { *indicator_ = value ? -1 : 0; }

  void AssignTo(TOraNumber& dest) const;
  void Assign(const TOraNumber& source) { source.AssignTo(*this); }
  // -1, 0 or 1; null states are not looked at.
  int Compare(const TOraNumber& other) const;

  // Getters of a null value give "", 0 or a zero BCD; setters clear null.
  std::string GetAsString() const;
  // "" makes the value null; "~" and "-~" are the infinities. Text that is
  // no number raises (EOraError from the client, or the codec's message).
  void SetAsString(const std::string& text);
  // Raises "ORA-01455: converting column overflows integer datatype" when
  // the value is outside the 32-bit range (it is never cut).
  int32_t GetAsInteger() const;
  void SetAsInteger(int32_t value) { SetAsLargeInt(value); }
  int64_t GetAsLargeInt() const;
  void SetAsLargeInt(int64_t value);
  double GetAsFloat() const;
  void SetAsFloat(double value);
  TBcd GetAsBCD() const;
  void SetAsBCD(const TBcd& value);

 protected:
  ~TOraNumber() override;

 private:
  TBytes Image() const;
  void StoreImage(const TBytes& image);
  void* ErrorHandle() const { return env_->ErrorHandle(); }

  TEnvironmentRef env_;
  uint8_t* buffer_;
  bool ownsBuffer_ = true;
  int16_t* indicator_;
  int16_t ownIndicator_ = -1;
};

// The format model the client reads a NUMBER text with: "S" for a leading
// sign, "D" for the first decimal separator, "G" for a thousand separator
// after a digit and before the decimal separator, "9" for anything else; an
// exponent gives the fixed exponent model (signed or not). At most 63
// characters (64 with the sign).
std::string NumberFormatModel(const std::string& text, char decimalSeparator, char thousandSeparator);

// The text as plain decimal digits (sign, digits, decimal separator) with
// the thousand separators taken out and an exponent applied; empty when it
// is no number.
std::string PlainNumberText(const std::string& text, char decimalSeparator, char thousandSeparator);

}  // namespace kw
