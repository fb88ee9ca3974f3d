// TOraInterval: an Oracle INTERVAL YEAR TO MONTH or DAY TO SECOND. With an
// environment it wraps a client-interface descriptor; without one it holds
// the system's own interval value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "memdata/MemData.Shared.h"
#include "oracle/OraValueCalls.h"
#include "oracle/client/OraInterval.h"

namespace kw {

class TOraInterval : public TSharedObject {
 public:
  // dataType: dtOraIntervalYMObj or dtOraIntervalDSObj (else an internal
  // assertion fails).
  TOraInterval(TOCISvcCtx* svcCtx, uint16_t dataType);
  TOraInterval(TOCIEnvironment* env, uint16_t dataType);
  const char* ClassName() const override { return "TOraInterval"; }
  void Disconnect() override { SetEnvironment(nullptr); }

  TOCIEnvironment* Environment() const { return env_.get(); }
  // Moves the value to another environment (or to none), keeping it.
  void SetEnvironment(TOCIEnvironment* env);
  THandleType HandleType() const { return handleType_; }
  ub4 DescriptorType() const { return descriptorType_; }
  void SetDescriptorType(ub4 type);

  void AllocInterval();
  void FreeInterval();
  void* GetOCIInterval();
  // Borrows a descriptor (never freed by this object); not null then.
  void SetOCIInterval(void* descriptor);
  void** GetDescriptorSlot();
  TOCIInterval* NativeValue() const { return native_.get(); }

  int16_t* IndicatorPtr() const { return indicator_; }
  void SetIndicatorPtr(int16_t* indicator) { indicator_ = indicator ? indicator : &ownIndicator_; }
  bool GetIsNull() const { return *indicator_ == -1; }
  void SetIsNull(bool value) { *indicator_ = value ? -1 : 0; }

  uint8_t LeadPrecision = 2;
  uint8_t FractionPrecision = 6;

  void GetYearMonth(int32_t& years, int32_t& months);
  void SetYearMonth(int32_t years, int32_t months);
  void GetDaySecond(int32_t& days, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& nanoseconds);
  void SetDaySecond(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t nanoseconds);

  // "" for a null value; otherwise the text with LeadPrecision leading and
  // FractionPrecision fractional digits.
  std::string GetAsString();
  // "" makes the value null; a text that is no valid interval raises.
  void SetAsString(const std::string& text);

  void AssignTo(TOraInterval& dest);
  void Assign(TOraInterval& source) { source.AssignTo(*this); }
  // -1, 0 or 1; a null side of a native comparison raises ORA-01870.
  int Compare(TOraInterval& other);

 protected:
  ~TOraInterval() override;

 private:
  void Init(uint16_t dataType);
  bool YearMonth() const { return descriptorType_ == OCI_DTYPE_INTERVAL_YM; }
  std::unique_ptr<TOCIInterval> NewNative() const;
  // A native copy of the value (parts only when not null).
  std::unique_ptr<TOCIInterval> ToNative();
  void AssignFromNative(const TOCIInterval& native);
  // The descriptor set to zero before its parts are set.
  void ZeroDescriptor();
  void* EnvHandle() const { return env_->EnvHandle(); }
  void* ErrorHandle() const { return env_->ErrorHandle(); }

  TEnvironmentRef env_;
  void* descriptor_ = nullptr;
  std::unique_ptr<TOCIInterval> native_;
  int16_t* indicator_;
  int16_t ownIndicator_ = -1;
  ub4 descriptorType_ = OCI_DTYPE_INTERVAL_YM;
  THandleType handleType_ = htLocal;
};

// The message of comparisons with a null side.
inline constexpr const char* kSNotComparable = "ORA-01870 the intervals or datetimes are not mutually comparable";

}  // namespace kw
