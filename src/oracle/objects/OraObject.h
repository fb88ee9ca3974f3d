// Values of Oracle object types: an instance image of the client library
// with its null-indicator structure, the child value objects of its
// object-, collection-, LOB-, TIMESTAMP- and INTERVAL-typed attributes, and
// attribute access by path.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/KwDateUtils.h"
#include "memdata/MemData.ObjectTypes.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraValueNumber.h"
#include "oracle/client/OraCallEntries.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/direct/OraNetNumberImage.h"
#include "oracle/objects/OraObjectType.h"

namespace kw {

class TOCISvcCtx;
class TOCI8API;
class TOraObject;
class TOraRef;
class TOraLob;
class TOraTimeStamp;
class TOraInterval;
class TOraXML;

// The 8-byte OCIDate image: year, month, day, hour, minute, second.
struct TOCIDate {
  int16_t Year;
  uint8_t Month, Day, Hour, Minute, Second;
};

TOraObject* NewOraAnyData(TOCISvcCtx* svcCtx, TOraType* type);

// Makers of the child values of collection, XMLTYPE and ANYDATA
// attributes, filled by the units that define those classes; an unset
// maker refuses the kind.
struct TOraObjectMakers {
  TOraObject* (*NewArray)(TOraType* type) = nullptr;
  TOraObject* (*NewNestTable)(TOraType* type) = nullptr;
  TOraObject* (*NewXML)(TOCISvcCtx* svcCtx, TOraType* type) = nullptr;
  TOraObject* (*NewAnyData)(TOCISvcCtx* svcCtx, TOraType* type) = &NewOraAnyData;
};
TOraObjectMakers& OraObjectMakers();

class TOraObject : public TDBObject {
  // Collections point their element values at elements and own them.
  friend class TOraArray;
  friend class TOraAnyData;

 public:
  explicit TOraObject(TOraType* type = nullptr);
  const char* ClassName() const override { return "TOraObject"; }

  // Shared-object and record-store interface.
  void Disconnect() override;
  bool GetIsNull() const override;
  void GetAttributeValue(const std::string& path, void*& valuePtr, uint16_t& length, bool& isBlank,
                         bool& noCopy) override;
  void GetAttributeValueAt(TAttributeChain* chain, const std::string& path, void*& valuePtr, uint16_t& length,
                           bool& isBlank, bool& noCopy) override;
  void SetAttributeValue(const std::string& path, const void* valuePtr, uint16_t length) override;
  bool GetAttrIsNull(const std::string& path) override;

  virtual void CheckType();
  virtual void SetIsNull(bool value);
  virtual void** GetIndicatorPtr() { return &indicatorCell_; }
  virtual void InternalSetInstance(void* instance) { instanceCell_ = instance; }
  virtual void AllocChildObject(TOraObject* child);
  virtual void AllocObject();
  virtual void AllocObjectOfType(const std::string& typeName);
  virtual void AllocObjectWithSvcCtx(TOCISvcCtx* svcCtx, const std::string& typeName);
  virtual void FreeObject(bool freeChildren);
  virtual void Assign(TOraObject* source);
  // A new REF to this object; the caller owns it.
  virtual void* GetObjectRef();

  void AllocObjectFor(TOCISvcCtx* svcCtx);
  // Object-cache operations (not offered in Direct mode).
  void Lock();
  void Flush();
  void Refresh();
  void MarkDelete();
  void MarkUpdate();
  void Unmark();
  bool Exists();
  bool IsLocked();
  bool IsDirty();
  // LOB and XMLTYPE attributes around a bind: temporary LOBs and XMLTYPE
  // instances made of the text written before, read back after.
  void WriteLobs();
  void ReadLobs();
  // After a bind that failed: the temporary LOBs WriteLobs made are freed
  // on the server (the values keep their text for the next write).
  void FreeTemporaryLobs() noexcept;
  // Rebinds this object and its children to another instance image.
  void ReplaceInstance(void* instance, void* indicator);
  void* GetInstance() const { return instanceCell_; }
  void** GetInstancePtr() { return &instanceCell_; }
  void SetInstance(void* instance);
  // An instance a fetch filled or made for this object (a top-level
  // value): the object owns it from now on and frees it with itself,
  // unless it is marked Cached.
  void TakeFetchedInstance(void* instance);
  // A top-level value whose instance is its own drops its child values
  // and keeps the instance for a later fetch to read over; false (nothing
  // changed) otherwise.
  bool KeepInstanceForRefetch();
  void* GetIndicator() const { return indicatorCell_; }
  void SetIndicator(void* indicator) { indicatorCell_ = indicator; }
  void DisableInstanceFree() { Cached = true; }
  void SetSvcCtx(TOCISvcCtx* svcCtx);
  TOCISvcCtx* GetSvcCtx() const { return svcCtx_; }
  TOraType* GetOraType() const { return oraType_; }
  TOraObject* GetOwner() const { return owner_; }

  // Attribute access by path ("A.B", "LIST[2]").
  void SetAttrIsNull(const std::string& path, bool isNull);
  TOCIDate GetAttrAsOCIDate(const std::string& path);
  void SetAttrAsOCIDate(const std::string& path, const TOCIDate& value);
  void GetAttrAsOCINumber(const std::string& path, uint8_t (&number)[kOCINumberSize]);
  void SetAttrAsOCINumber(const std::string& path, const uint8_t (&number)[kOCINumberSize]);
  void* GetAttrAsOCIString(const std::string& path);
  void SetAttrAsOCIString(const std::string& path, const void* source);
  TDateTime GetAttrAsDateTime(const std::string& path);
  void SetAttrAsDateTime(const std::string& path, TDateTime value);
  double GetAttrAsFloat(const std::string& path);
  void SetAttrAsFloat(const std::string& path, double value);
  int32_t GetAttrAsInteger(const std::string& path);
  void SetAttrAsInteger(const std::string& path, int32_t value);
  int64_t GetAttrAsLargeInt(const std::string& path);
  void SetAttrAsLargeInt(const std::string& path, int64_t value);
  std::string GetAttrAsString(const std::string& path) { return GetAttrAsAnsiString(path); }
  void SetAttrAsString(const std::string& path, const std::string& value) { SetAttrAsAnsiString(path, value); }
  std::string GetAttrAsAnsiString(const std::string& path);
  void SetAttrAsAnsiString(const std::string& path, const std::string& value);
  std::u16string GetAttrAsWideString(const std::string& path);
  void SetAttrAsWideString(const std::string& path, const std::u16string& value);

  // Child value objects by path; the object keeps them (no reference for
  // the caller).
  TOraObject* GetAttrAsObject(const std::string& path);
  TOraRef* GetAttrAsRef(const std::string& path);
  TOraObject* GetAttrAsArray(const std::string& path);
  TOraLob* GetAttrAsLob(const std::string& path);
  TOraTimeStamp* GetAttrAsTimeStamp(const std::string& path);
  TOraInterval* GetAttrAsInterval(const std::string& path);
  TOraXML* GetAttrAsXML(const std::string& path);

  // Scalar attributes read in place over many rows with one resolved
  // chain: a plan made once per chain, this object's image once per row,
  // then each attribute's slot. Chains through collections or separately
  // held objects, and attributes with child values, are not planned.
  static constexpr int kMaxPlannedDepth = 4;
  struct TScalarPlan {
    const TObjectType* Owner = nullptr;  // the type the chain was resolved on
    TAttribute* Leaf = nullptr;          // nullptr: not planned
    int32_t ValueOffset = 0;
    int32_t Depth = 0;
    // Byte offsets of the indicators on the path, from the object's own.
    int32_t IndicatorOffsets[kMaxPlannedDepth] = {};
    // The leaf among all attributes, nested ones included, in indicator
    // order (its indicator's index less the object's own).
    int32_t Entry = -1;
  };
  struct TImageBase {
    const TObjectType* Type = nullptr;
    uint8_t* Value = nullptr;
    int16_t* Indicators = nullptr;
    bool NotNull = false;
    // Direct mode: texts the caller asks to be read with the image (their
    // Entry and Offset set); each gets Size kNoImageText when not read.
    ociobj::TImageText* Texts = nullptr;
    uint32_t TextCount = 0;
  };
  // False (plan.Leaf nullptr) when the chain needs the general walk.
  static bool PlanScalar(const TAttributeChain* chain, TScalarPlan& plan);
  // False when this object is not read in place (no instance yet, a
  // nested, opaque or collection value): the caller takes the general read.
  bool GetImageBase(TImageBase& base);
  // The planned attribute's slot in base; nullptr when it is NULL.
  static uint8_t* PlannedSlot(const TImageBase& base, const TScalarPlan& plan) {
    if (!base.NotNull) return nullptr;
    const auto* indicators = reinterpret_cast<const uint8_t*>(base.Indicators);
    for (int32_t d = 0; d < plan.Depth; ++d) {
      int16_t ind;
      std::memcpy(&ind, indicators + plan.IndicatorOffsets[d], sizeof ind);
      if (ind != kIndNotNull) return nullptr;
    }
    return base.Value + plan.ValueOffset;
  }
  // The value of a planned slot that is not NULL. Direct mode reads a short
  // NUMBER image where it lies with the column reader's own decoder; any
  // other value, and one that does not fit, takes the typed read.
  int64_t SlotAsInteger(TAttribute* attribute, uint8_t* slot, uint32_t bytes) {
    netnumber::TShortNumber n;
    int64_t v = 0;
    if (direct_ && IsNumberImage(*attribute) && netnumber::ReadShortNumber(slot + 1, slot[0], n) &&
        netnumber::ShortIntegerPart(n, v) && (bytes != sizeof(int32_t) || v == int64_t(int32_t(v))))
      return v;
    return GetAsInteger(TLocation{attribute, slot, kIndNotNull, nullptr}, bytes);
  }
  double SlotAsFloat(TAttribute* attribute, uint8_t* slot) {
    netnumber::TShortNumber n;
    double v = 0;
    if (direct_ && IsNumberImage(*attribute) && netnumber::ReadShortNumber(slot + 1, slot[0], n) &&
        netnumber::ShortNumberToDouble(n, v))
      return v;
    return GetAsFloat(TLocation{attribute, slot, kIndNotNull, nullptr});
  }
  // A string slot's stored bytes in place (none: size 0); false for RAW
  // attributes, whose text is made of their bytes.
  bool SlotText(const TScalarPlan& plan, const uint8_t* slot, const uint8_t*& text, uint32_t& size);

  // Read-ahead of a row walk: the value's own lines, then (a few rows
  // later, once they are in) the first lines of its instance image.
  static void PrefetchValue(const TSharedObject* value) {
    for (size_t at = 0; at < sizeof(TOraObject); at += kCacheLine)
      __builtin_prefetch(reinterpret_cast<const uint8_t*>(value) + at);
  }
  void PrefetchInstance() const;

  bool Cached = false;

 protected:
  static constexpr size_t kCacheLine = 64;
  // A number attribute held as a NUMBER image (not a binary float).
  static bool IsNumberImage(const TAttribute& a) {
    return (a.DataType == dtInt32 || a.DataType == dtInt64 || a.DataType == dtDouble) &&
           a.SubDataType != dtOraBinaryFloat && a.SubDataType != dtOraBinaryDouble;
  }
  static constexpr size_t kPrefetchedInstanceBytes = 320;

  ~TOraObject() override;

  // Where a walked path ends.
  struct TLocation {
    TAttribute* Attribute = nullptr;
    uint8_t* Value = nullptr;
    int16_t IndValue = kIndNull;
    int16_t* IndPtr = nullptr;
  };

  void Check(int32_t status) const;
  void CheckSvcCtx() const;
  void CheckNotCached() const;
  // Gives the value its instance when it has none (raiseIfMissing: one
  // must come of it).
  virtual void CheckAlloc(bool raiseIfMissing);
  void AllocInstance();
  void SetOraType(TOraType* type);
  // A new or re-read object (every fetched row's) has no children.
  void FreeChildren() {
    if (!children_.empty()) ReleaseChildren();
  }
  void ReleaseChildren();
  TSharedObject* GetChild(int32_t index) const;
  void PutChild(int32_t index, TSharedObject* child);
  int32_t IndexOfChild(const TSharedObject* child) const;
  int32_t GetIndexInOwner();
  int16_t GetNullIndicator() const;
  void SetNullIndicator(int16_t value);
  void* GetInstanceData(TOraType* ownerType, TOraType* type, void* instance) const;
  // Whether the value's connection is in Direct mode (set with its service
  // context).
  bool IsDirect() const { return direct_; }
  // The instance as the client interface's object calls take it: in Direct
  // mode an object element of a collection is reached through the slot
  // that holds its handle.
  void* InstanceHandle() const;

  TLocation LocateAttribute(const std::string& path, bool autoCreate, bool setNotNull);
  // The record-store read of a located attribute; path names it for its
  // child value object.
  void ReadAttributeValue(const TLocation& at, const std::string& path, void*& valuePtr, uint16_t& length,
                          bool& isBlank, bool& noCopy);
  TLocation LocateAttributeItem(TAttribute* attribute, int32_t index, bool autoCreate, bool setNotNull);
  TSharedObject* GetChildObject(TAttribute* attribute, int32_t index);
  TSharedObject* CreateChildObject(TOraObject* owner, TAttribute* attribute, int32_t index, const TLocation& at);
  TSharedObject* ChildByPath(const std::string& path);
  void CopyTableElements(void* source, void* target, TOraType* tableType);

  // Attribute-level readers and writers of a located slot.
  TOCIDate GetAsOCIDate(const TLocation& at);
  void SetAsOCIDate(const TLocation& at, const TOCIDate& value);
  TDateTime GetAsDateTime(const TLocation& at);
  void SetAsDateTime(const TLocation& at, TDateTime value);
  double GetAsFloat(const TLocation& at);
  void SetAsFloat(const TLocation& at, double value);
  int64_t GetAsInteger(const TLocation& at, uint32_t bytes);
  void SetAsInteger(const TLocation& at, int64_t value, uint32_t bytes);
  std::string GetAsAnsiString(const TLocation& at);
  void SetAsAnsiString(const TLocation& at, const std::string& value);
  std::u16string GetAsWideString(const TLocation& at);
  void SetAsWideString(const TLocation& at, const std::u16string& value);

  TOraType* oraType_ = nullptr;  // one reference, shared with TDBObject's
  TOCISvcCtx* svcCtx_ = nullptr;
  TOCI8API* oci_ = nullptr;
  bool instanceOwned_ = false;
  bool direct_ = false;
  std::vector<TSharedObject*> children_;  // one reference each
  TOraObject* owner_ = nullptr;
  int32_t indexInOwner_ = -2;
  void* instanceCell_ = nullptr;
  void* indicatorCell_ = nullptr;

 private:
  void StepAttribute(TAttribute* attribute, bool& parentNotNull, TLocation& at, bool autoCreate, bool setNotNull,
                     TSharedObject* existingChild);
  void StepElement(TAttribute* element, int32_t index, TLocation& at, bool autoAppend, bool setNotNull);
  // Resolves a path and walks it.
  void CacheCall(oci8::TEntry id);
  bool FlagCall(oci8::TEntry id, bool checkCached);
  void CopyNestedTables(uint8_t* source, uint8_t* target, TOraType* type);
  // An XMLTYPE attribute or element: its text made into the slot's
  // instance, or the value pointed at the slot and read.
  void WriteXmlChild(TOraXML* xml, TAttribute* a, int32_t index);
  void PointXmlChild(TOraXML* xml, TAttribute* a, int32_t index);
  TLocation Walk(TAttributeChain* first, bool autoCreate, bool setNotNull);
};

}  // namespace kw
