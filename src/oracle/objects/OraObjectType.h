// Oracle object types described through the client interface: the
// attribute list with its internal data types and the byte layout of an
// instance image and of its null-indicator structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memdata/MemData.ObjectTypes.h"

namespace kw {

class TOCISvcCtx;
class TOCI8API;

enum TTypeState : uint8_t { tsUnknown, tsDisconnected, tsInit };

// The 16-bit indicator words of instances.
constexpr int16_t kIndNotNull = 0;
constexpr int16_t kIndNull = -1;

class TOraType : public TObjectType {
 public:
  // Registers the type, then describes it; a failed description destroys
  // the half-built type and propagates.
  static TOraType* Create(TOCISvcCtx* svcCtx, const std::string& typeName);
  // A descriptor bound to no connection and outside the registry, whose
  // attributes the caller appends (layout checks).
  static TOraType* CreateDetached(const std::string& name, bool direct);
  const char* ClassName() const override { return "TOraType"; }

  void Init(TOCISvcCtx* svcCtx);
  void Describe(TOCISvcCtx* svcCtx, const std::string& typeName);
  void ResolveTDO(TOCISvcCtx* svcCtx);

  // Fills an attribute from a client-interface type code; returns the
  // bytes the attribute takes in the null-indicator structure.
  uint16_t MapTypeCode(TAttribute& attr, uint16_t typeCode, bool national, uint16_t length, uint8_t precision,
                       int8_t scale, const std::string& typeName);

  // Places the attribute appended last: its offset and indicator offset,
  // and the running sizes. Returns whether it was aligned to 8 bytes.
  bool PlaceAttribute(TAttribute& attr, uint16_t indicatorSize, bool forceAlign8);

  // Whether the described attributes are all plain scalars (texts, raw
  // bytes, numbers, dates): an instance holds no value a caller may keep a
  // handle of. Decided once per description; false until one.
  bool HoldsOnlyPlainScalars() const { return plainScalars_; }

  TOCISvcCtx* SvcCtx() const { return svcCtx_; }
  TOCI8API* OCI() const { return oci_; }
  bool IsDirect() const { return direct_; }
  TTypeState State = tsUnknown;
  uint16_t DataSize = 0;
  uint16_t IndicatorSize = 2;
  uint32_t TypeCode = 0;
  bool IsFinal = true;
  bool Align8 = false;
  void* TDO = nullptr;

  // The process-wide integer-precision defaults the layout reads.
  static constexpr int kIntegerPrecision = 9;
  static constexpr int kLargeIntPrecision = 0;
  // Bytes an 8-bit character takes at most (UTF-8).
  static constexpr int kMaxCharBytes = 4;

 protected:
  TOraType() = default;
  ~TOraType() override;

 private:
  friend class TObjectTypes;
  void SetSvcCtx(TOCISvcCtx* svcCtx);
  // The describe handle and parameter of a type named by name.
  void* DescribeByName(const std::string& name, void*& describeHandle);
  void FreeDescribeHandle(void* describeHandle);
  std::vector<int32_t> SupertypeCounts(void* param, int32_t level);
  bool DescribeAttribute(void* param, bool forceAlign8);
  std::string AttrText(void* param, uint32_t attribute, bool checked);
  uint32_t AttrInt(void* param, uint32_t attribute, bool checked = true);
  void Check(int32_t status) const;
  uint16_t ClientVersion() const;

  TOCISvcCtx* svcCtx_ = nullptr;
  TOCI8API* oci_ = nullptr;
  bool direct_ = false;
  bool plainScalars_ = false;
};

}  // namespace kw
