// TOraTimeStamp: an Oracle TIMESTAMP, TIMESTAMP WITH TIME ZONE or WITH
// LOCAL TIME ZONE value. With an environment it wraps a client-interface
// datetime descriptor; without one it holds the system's own value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/KwDateUtils.h"
#include "memdata/MemData.Shared.h"
#include "oracle/OraValueCalls.h"
#include "oracle/client/OraDateTime.h"

namespace kw {

class TOraTimeStamp : public TSharedObject {
 public:
  // dataType: dtSQLTimeStamp, dtOraTimeStampObj or dtOraTimeStampLTZObj
  // (descriptor type 68), dtOraTimeStampTZObj (69); else an internal
  // assertion fails.
  TOraTimeStamp(TOCISvcCtx* svcCtx, uint16_t dataType);
  TOraTimeStamp(TOCIEnvironment* env, uint16_t dataType);
  const char* ClassName() const override { return "TOraTimeStamp"; }
  void Disconnect() override { SetEnvironment(nullptr); }

  TOCIEnvironment* Environment() const { return env_.get(); }
  void SetEnvironment(TOCIEnvironment* env);
  THandleType HandleType() const { return handleType_; }
  ub4 DescriptorType() const { return descriptorType_; }
  void SetDescriptorType(ub4 type);

  void AllocDateTime();
  void FreeDateTime();
  void* GetOCIDateTime();
  void** GetOCIDateTimePtr();
  // Borrows a descriptor (never freed by this object); not null then.
  void SetOCIDateTime(void* descriptor);
  // Turns an owned descriptor into a borrowed one.
  void Disown() {
    if (handleType_ == htNative && descriptor_ != nullptr) handleType_ = htShared;
  }
  TOCIDateTime* NativeValue() const { return native_.get(); }

  int16_t* IndicatorPtr() const { return indicator_; }
  void SetIndicatorPtr(int16_t* indicator) { indicator_ = indicator ? indicator : &ownIndicator_; }
  bool GetIsNull() const { return *indicator_ == -1; }
  void SetIsNull(bool value) { *indicator_ = value ? -1 : 0; }

  uint8_t Precision() const { return precision_; }
  void SetPrecision(uint8_t precision) { precision_ = precision; }
  const std::string& GetFormat() const { return format_; }
  // Empty: the default model of the process settings with the precision.
  void SetFormat(const std::string& format);

  void Construct(int year, int month, int day, int hour, int minute, int second, uint32_t nanoseconds,
                 const std::string& zoneText);
  void GetDate(int& year, int& month, int& day);
  void GetTime(int& hour, int& minute, int& second, uint32_t& nanoseconds);
  void GetTimeZoneOffset(int& hour, int& minute);
  void GetTimeZoneName(std::string& text);

  void AssignTo(TOraTimeStamp& dest);
  void Assign(TOraTimeStamp& source) { source.AssignTo(*this); }
  // -1, 0 or 1; a null side raises ORA-01870.
  int Compare(TOraTimeStamp& other);

  // "" makes the value null; otherwise read with the format. A failure
  // keeps the previous value.
  void SetAsString(const std::string& text);
  // Days since 1899-12-30; 0 for null.
  TDateTime GetAsDateTime();
  void SetAsDateTime(TDateTime value);

 protected:
  ~TOraTimeStamp() override;

 private:
  void Init(uint16_t dataType);
  std::unique_ptr<TOCIDateTime> ToNative();
  void AssignFromNative(const TOCIDateTime& native);
  void* EnvHandle() const { return env_->EnvHandle(); }
  void* ErrorHandle() const { return env_->ErrorHandle(); }

  TEnvironmentRef env_;
  void* descriptor_ = nullptr;
  std::unique_ptr<TOCIDateTime> native_;
  int16_t* indicator_;
  int16_t ownIndicator_ = -1;
  ub4 descriptorType_ = OCI_DTYPE_TIMESTAMP;
  uint8_t precision_ = 6;
  std::string format_;
  THandleType handleType_ = htLocal;
};

// Turns the value's owned descriptor into a borrowed one.
inline void DisownTimeStampDescriptor(TOraTimeStamp& timeStamp) { timeStamp.Disown(); }

}  // namespace kw
