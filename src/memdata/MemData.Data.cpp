/*
 * Implements what every record store shares: opening and closing, attaching one store to another,
 * laying out record buffers and moving field values in and out of them. CreateFieldDescs fills the
 * descriptors, InitRecordSize and InitCalcDataSize turn them into offsets, and the field accessors
 * depend on those offsets, so the layout has to be ready before a buffer is allocated. An attached
 * store borrows the descriptors, heap and filter of its parent, and a non-null Parent is what
 * keeps it from freeing them. Fetching and storing whole records is left to derived classes
 * through GetRecord, PutRecord, UpdateRecord and AppendRecord, around which the edit, post and
 * cancel steps are built.
 */
#include "memdata/MemData.Data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/KwFormat.h"
#include "base/KwTextUtils.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.Filter.h"
#include "memdata/MemData.ObjectTypes.h"
#include "memdata/MemData.Text.h"

namespace kw {

TLongOperationStartHook LongOperationStartHook = nullptr;
TLongOperationEndHook LongOperationEndHook = nullptr;
TGetHookTextHook GetHookTextHook = nullptr;

void NotifyLongOperationStart(void* sender, void* data, int64_t a, int64_t b, int64_t c, int64_t d) {
  if (LongOperationStartHook) LongOperationStartHook(sender, data, a, b, c, d);
}

void NotifyLongOperationEnd() {
  if (LongOperationEndHook) LongOperationEndHook();
}

// Without a hook the text is emptied, so a caller does not go on with whatever the string held
// before.
void GetHookText(std::string& text, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e) {
  if (GetHookTextHook)
    GetHookTextHook(text, a, b, c, d, e);
  else
    text.clear();
}

void RaiseStoreError(const std::string& message) { throw Exception(message); }

// During construction the virtual call reaches TData's own CreateComponents, so an override in a
// derived class does not run here.
TData::TData() { CreateComponents(); }

// In a destructor virtual calls no longer reach derived overrides, so a derived class calls
// DestroyStore earlier, from its own destructor. The destroyed_ flag then turns this second call
// into a no-op.
TData::~TData() { DestroyStore(); }

void TData::DestroyStore() {
  if (destroyed_) return;
  destroyed_ = true;
  try {
    Close();
  } catch (...) {
    // A destructor does not throw; the data below is freed regardless.
  }
  ClearFields();
  FreeComponents();
}

// Overwrites both pointers without freeing them, so a caller must already have released them or
// left them to another owner. Filter is not created here; SetFilterText makes it on demand.
void TData::CreateComponents() {
  Fields = new TFieldDescs();
  StringHeap = new TStringHeap();
}

void TData::FreeComponents() {
  // The components of an attached store belong to its parent, so nothing may be deleted while
  // Parent is set.
  if (Parent) return;
  delete Filter;
  Filter = nullptr;
  delete Fields;
  Fields = nullptr;
  delete StringHeap;
  StringHeap = nullptr;
}

// BOF and EOF both true describe an empty store. Open starts from this state and FreeData returns
// to it.
void TData::InitData() {
  BOF_ = true;
  EOF_ = true;
  RecordCount = 0;
  RecNoOffset = 0;
}

void TData::Open() {
  if (Active) return;
  InitData();
  try {
    InternalOpen();
    if (Filter && !Filter->Text.empty()) {
      try {
        Filter->Parse();
      } catch (...) {
        // Reached only when InternalOpen succeeded and the filter text failed to parse, so the
        // opened source has to be closed again. If InternalOpen itself throws, InternalClose is
        // not called and only the outer handler cleans up.
        InternalClose();
        throw;
      }
    }
  } catch (...) {
    FreeData();
    if (Filter) Filter->FreeNodes();
    throw;
  }
  // Set last, so a failed open leaves the store inactive and InternalOpen runs while Active is
  // still false.
  Active = true;
}

void TData::CloseAttached() {
  if (AttachedList.empty()) return;
  if (!AttachLock) AttachLock = std::make_unique<std::recursive_mutex>();
  std::lock_guard<std::recursive_mutex> guard(*AttachLock);
  // Closing an open attached store detaches it and erases it from this list, so the walk goes from
  // the end to keep the lower indexes valid. The lock is recursive because a handler may come back
  // here on the same thread.
  for (auto i = static_cast<int32_t>(AttachedList.size()) - 1; i >= 0; --i) {
    // A handler can remove more than its own entry. With three entries, if the call for index 2
    // also removes another, the size drops to 1, index 1 is skipped and index 0 is still handled.
    if (i >= static_cast<int32_t>(AttachedList.size())) continue;
    TData* d = AttachedList[static_cast<size_t>(i)];
    if (d->OnParentClose)
      d->OnParentClose(i);
    else
      d->Close();
  }
}

void TData::Close() {
  if (!Active) return;
  // Shared by the normal and the failing path, so the store ends up inactive and emptied even when
  // closing throws.
  auto finish = [this] {
    Active = false;
    FreeData();
    // A prepared store keeps its descriptors for the next Open; otherwise those read from the
    // source are dropped and read again.
    if (FieldsFromSource && !Prepared) ClearFields();
    if (Filter) Filter->FreeNodes();
  };
  try {
    // Attached stores go first, while the descriptors and heap they share are still in place.
    CloseAttached();
    // An attached store has no source of its own to close. Detach gives it fresh descriptors
    // before finish runs, so the ClearFields there empties its own list and not the parent's.
    if (Parent)
      Detach();
    else
      InternalClose();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TData::Prepare() {
  InternalPrepare();
  // Set only after InternalPrepare returns, so a throw there does not mark the store prepared.
  Prepared = true;
}

void TData::Unprepare() {
  if (!Prepared) return;
  Prepared = false;
  if (FieldsFromSource) ClearFields();
  InternalUnprepare();
}

void TData::Reopen() {
  Close();
  Open();
}

void TData::Attach(TData* parent) {
  Close();
  if (!parent) return;
  // The store's own components must go before the pointers below are replaced, or they would leak.
  FreeComponents();
  try {
    Fields = parent->Fields;
    StringHeap = parent->StringHeap;
    Filter = parent->Filter;
    Prepared = parent->Prepared;
    HasBlobFields = parent->HasBlobFields;
    HasComplexFields = parent->HasComplexFields;
    DataSize = parent->DataSize;
    RecordSize = parent->RecordSize;
    CalcDataSize = parent->CalcDataSize;
    CalcRecordSize = parent->CalcRecordSize;
    RecNoOffset = parent->RecNoOffset;
    RecordCount = parent->RecordCount;
    BOF_ = parent->BOF_;
    EOF_ = parent->EOF_;
    Parent = parent;
    // Comes after Parent is set, so if the list cannot grow, Detach in the handler undoes the
    // attachment: it finds no entry to erase and creates fresh components.
    parent->AttachedList.push_back(this);
  } catch (...) {
    Detach();
    throw;
  }
}

// The borrowed descriptor and heap pointers are replaced, not freed, because the parent still owns
// them. Calling it on a store without a parent does nothing.
void TData::Detach() {
  if (!Parent) return;
  TData* p = Parent;
  Parent = nullptr;
  auto it = std::find(p->AttachedList.begin(), p->AttachedList.end(), this);
  if (it != p->AttachedList.end()) p->AttachedList.erase(it);
  CreateComponents();
}

// Takes over only position flags and the record count; the layout was copied once by Attach. The
// closing call passes the values on, so a chain of attached stores is updated from the top down.
void TData::SyncWithParent() {
  if (!Parent) return;
  BOF_ = Parent->BOF_;
  EOF_ = Parent->EOF_;
  RecordCount = Parent->RecordCount;
  SyncAttachedData();
}

void TData::SyncAttachedData() {
  for (TData* d : AttachedList) d->SyncWithParent();
}

void TData::SyncAttachedDataAfterFetch() {
  for (TData* d : AttachedList) d->SyncWithParentAfterFetch();
}

// Uses Attach to copy the pointers and the layout, then cuts the link by hand so that the other
// store becomes the owner.
void TData::HandOverComponents(TData* other) {
  other->Attach(this);
  auto it = std::find(AttachedList.begin(), AttachedList.end(), other);
  if (it != AttachedList.end()) AttachedList.erase(it);
  // Detach would be wrong here: it would give the other store new components and lose the ones
  // just handed over.
  other->Parent = nullptr;
  CreateComponents();
  InitData();
}

// ---- fields

void TData::InitFields() {
  // The order matters: offsets need the descriptors, and the calculated area starts at the
  // RecordSize that InitRecordSize computes. Listeners are told last, when the layout is complete.
  CreateFieldDescs();
  InitRecordSize();
  InitCalcDataSize();
  if (OnFieldsChanged) OnFieldsChanged();
}

void TData::ClearFields() {
  if (Fields) Fields->Clear();
  if (OnFieldsChanged) OnFieldsChanged();
}

std::unique_ptr<TFieldDesc> TData::NewFieldDesc() const {
  return std::make_unique<TFieldDesc>(GetRecordSetClass());
}

// Reserves a slot for each descriptor, child and calculated fields included, because IndicatorPos
// picks a slot by FieldNo and not by counting the fields that have data in the record.
int32_t TData::GetIndicatorsSize() const { return Fields->Count() * GetIndicatorItemSize(); }

// Lays fields one after another, followed by the indicators. Example: a 3-byte field, then a wide
// string of Size 22 with a length prefix. DataSize is 3, one pad byte moves DataOffset to 4, the
// text starts at Offset 6 and DataSize becomes 26. Two one-byte indicators give RecordSize 28.
void TData::InitRecordSize() {
  DataSize = 0;
  for (const auto& f : *Fields) {
    if (f->Kind == fdkCalculated || f->HasParent()) continue;
    int32_t pad = 0;
    f->DataOffset = DataSize;
    if (f->DataType() == dtWideString && (f->DataOffset & 1)) {
      pad = 1;
      ++f->DataOffset;
    }
    // The two-byte length prefix sits in front of the value. DataSize grows by Size alone, so Size
    // must already include the prefix.
    f->Offset = f->HasValueLen ? f->DataOffset + 2 : f->DataOffset;
    DataSize += f->Size + pad;
  }
  RecordSize = DataSize + GetIndicatorsSize();
  // An even size lets the calculated area, which begins at RecordSize, start on an even offset.
  if (RecordSize & 1) ++RecordSize;
}

// Places calculated fields behind the record, so InitRecordSize must have run. With RecordSize 28
// and one calculated field of Size 5, the data is at 28, its indicator at 33, and CalcRecordSize
// is 1 + 5 = 6.
void TData::InitCalcDataSize() {
  CalcDataSize = 0;
  int32_t n = 0;
  for (const auto& f : *Fields) {
    if (f->Kind != fdkCalculated) continue;
    int32_t pad = 0;
    f->DataOffset = RecordSize + CalcDataSize;
    if (f->DataType() == dtWideString && (f->DataOffset & 1)) {
      pad = 1;
      ++f->DataOffset;
    }
    f->Offset = f->HasValueLen ? f->DataOffset + 2 : f->DataOffset;
    CalcDataSize += f->Size + pad;
    f->ActualFieldNo = ++n;
  }
  CalcRecordSize = n * GetIndicatorItemSize() + CalcDataSize;
  if (CalcRecordSize > 0 && (CalcRecordSize & 1)) ++CalcRecordSize;
}

// Type codes of 256 and above have no bit in the set and never match; the range check also keeps
// test from throwing on them.
bool TData::HasFieldOfTypes(const TFieldTypeSet& types) const {
  for (const auto& f : *Fields)
    if (f->DataType() < 256 && types.test(f->DataType())) return true;
  return false;
}

void TData::CreateFieldDescs() {
  if (FieldsFromSource) {
    // The handler is set aside so that clearing the old list raises no notification while the
    // descriptors are half built. It is put back on both paths, and InitFields notifies once at
    // the end.
    TOnFieldsChanged saved = std::move(OnFieldsChanged);
    OnFieldsChanged = nullptr;
    try {
      ClearFields();
    } catch (...) {
      OnFieldsChanged = std::move(saved);
      throw;
    }
    OnFieldsChanged = std::move(saved);
    InternalCreateFieldDescs();
    // Runs before the names are made unique, so descriptors added by the handler are covered too.
    if (OnGetCachedFields) OnGetCachedFields();
    MakeNamesUnique();
  }
  HasBlobFields = false;
  HasComplexFields = false;
  for (const auto& f : *Fields) {
    HasBlobFields = HasBlobFields || f->IsBlob;
    HasComplexFields = HasComplexFields || f->IsComplex;
  }
}

// Renames repeated top-level names by appending a counter; the lowest FieldNo keeps the plain
// name. Three fields named A become A, A_1 and A_2, and a single unnamed field becomes _0. Child
// fields are left out, since they are addressed through their parent.
void TData::MakeNamesUnique() {
  std::vector<TFieldDesc*> top;
  top.reserve(size_t(Fields->Count()));
  for (const auto& f : *Fields)
    if (!f->ParentField()) top.push_back(f.get());
  // Sorting puts equal names side by side, so comparing neighbours is enough to find duplicates,
  // and FieldNo decides which of them comes first.
  std::stable_sort(top.begin(), top.end(), [](const TFieldDesc* a, const TFieldDesc* b) {
    const int order = CompareText(a->Name, b->Name);
    if (order != 0) return order < 0;
    return a->FieldNo < b->FieldNo;
  });
  for (size_t i = 0; i + 1 < top.size(); ++i) {
    if (SameFieldName(top[i]->Name, top[i + 1]->Name)) {
      top[i]->DuplicateName = true;
      top[i + 1]->DuplicateName = true;
    }
  }
  int32_t n = 0;
  TFieldDesc* prev = nullptr;
  for (TFieldDesc* d : top) {
    if (d->DuplicateName || d->Name.empty()) {
      // Detects the start of another group by stripping the suffix from the previous name. After
      // A_2 the counter is 3, so cut is 1 plus one digit, the base is A, and a following B resets
      // the counter to 0.
      if (n > 1 && prev) {
        size_t cut = 1 + std::to_string(n - 1).size();
        std::string base = prev->Name.size() >= cut ? prev->Name.substr(0, prev->Name.size() - cut) : std::string();
        if (!SameFieldName(base, d->Name)) n = 0;
      }
      if (n != 0 || d->Name.empty()) {
        std::string candidate;
        for (;;) {
          candidate = d->Name + "_" + std::to_string(n);
          // A field may already carry the generated name, so the counter advances until the name
          // is free.
          if (!Fields->FindField(candidate)) break;
          ++n;
        }
        d->Name = candidate;
      }
      ++n;
    } else {
      n = 0;
    }
    prev = d;
  }
}

std::string TData::GetChildFieldName(TObjectType*, int32_t index) const {
  return "[" + std::to_string(index) + "]";
}

// Adds one descriptor per attribute of an object or table type, and one per element for other
// collection types, then descends into nested objects and arrays. Nested tables get a descriptor
// but are not expanded.
void TData::InitObjectFields(TObjectType* objectType, TFieldDesc* parent) {
  if (!objectType) return;
  const TDataTypeCode kind = objectType->DataType;
  int32_t copies = 1;
  // Caps the expansion at 100 elements: a collection of Size 250 gets children [0] to [99]. With
  // NoObjectExpand a single child stands for the elements.
  if (!(kind == dtObject || kind == dtTable || NoObjectExpand)) copies = std::min<int32_t>(objectType->Size, 100);
  for (int32_t a = 0; a < objectType->AttributeCount(); ++a) {
    TAttribute* attr = objectType->GetAttribute(a);
    for (int32_t j = 0; j < copies; ++j) {
      std::unique_ptr<TFieldDesc> f = CreateFieldDesc();
      f->SetParentField(parent);
      if (kind == dtObject || kind == dtTable) {
        f->Name = attr->Name;
        f->ActualName = parent ? parent->ActualName + "." + f->Name : f->Name;
      } else {
        f->Name = GetChildFieldName(objectType, j);
        f->ActualName = parent ? parent->ActualName + f->Name : f->Name;
      }
      f->SetDataType(attr->DataType);
      f->Size = attr->Size;
      f->Fixed = attr->Fixed;
      f->Length = attr->Length;
      f->FieldNo = static_cast<uint16_t>(Fields->Count() + 1);
      f->SetObjectType(attr->ObjectType());
      if (parent) f->Hidden = parent->Hidden;
      TFieldDesc* raw = f.get();
      // The parent is added before its children, so it gets the lower FieldNo. The raw pointer
      // stays valid because only ownership moves.
      Fields->Add(std::move(f));
      if (raw->DataType() == dtObject || raw->DataType() == dtArray) InitObjectFields(raw->ObjectType(), raw);
    }
  }
}

std::string TData::ChildFieldPath(const TFieldDesc* field) const {
  std::string path = field->Name;
  // Stops below the top-level field, whose object is where the path starts. For element [0] of
  // array PHONES inside object ADDR the result is PHONES[0]; for CITY in HOME inside ADDR it is
  // HOME.CITY.
  for (const TFieldDesc* p = field->ParentField(); p && p->ParentField(); p = p->ParentField())
    path = p->Name + (p->DataType() == dtArray ? "" : ".") + path;
  return path;
}

namespace {

const TFieldDesc* TopLevel(const TFieldDesc* f) {
  while (f->ParentField()) f = f->ParentField();
  return f;
}

// Copies bytes because a length prefix can lie at an odd offset, where a direct 16-bit read would
// be misaligned.
uint16_t ReadU16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint8_t* At(void* base, int32_t off) { return static_cast<uint8_t*>(base) + off; }

}  // namespace

void TData::GetChildFieldValue(TFieldDesc* field, void* recBuf, void*& valuePtr, uint16_t& length, bool& isBlank,
                               bool& noCopy) {
  auto* obj = dynamic_cast<TDBObject*>(GetObjectRef(At(recBuf, TopLevel(field)->Offset)));
  // An empty slot, or one holding another kind of object, reads as NULL. Setting noCopy tells the
  // caller there is nothing to free.
  if (!obj) {
    isBlank = true;
    noCopy = true;
    valuePtr = nullptr;
    length = 0;
    return;
  }
  obj->GetAttributeValue(ChildFieldPath(field), valuePtr, length, isBlank, noCopy);
}

bool TData::GetChildFieldIsNull(TFieldDesc* field, void* recBuf) {
  auto* obj = dynamic_cast<TDBObject*>(GetObjectRef(At(recBuf, TopLevel(field)->Offset)));
  if (!obj) return true;
  return obj->GetAttrIsNull(ChildFieldPath(field));
}

void TData::PutChildFieldValue(TFieldDesc* field, void* recBuf, const void* valuePtr, uint16_t length) {
  auto* obj = dynamic_cast<TDBObject*>(GetObjectRef(At(recBuf, TopLevel(field)->Offset)));
  if (!obj) return;
  obj->SetAttributeValue(ChildFieldPath(field), valuePtr, length);
}

void* TData::FieldValuePtr(const TFieldDesc* field, void* recBuf) const { return At(recBuf, field->Offset); }

void* TData::FieldLengthPtr(const TFieldDesc* field, void* recBuf) const {
  return field->HasValueLen ? At(recBuf, field->DataOffset) : nullptr;
}

void* TData::GetFieldData(TFieldDesc* field, void* recBuf, uint16_t& length, TDataTypeCode& dataType,
                          bool& hasParent, bool& fixed, bool& isBlank, bool& noCopy) {
  dataType = field->DataType();
  hasParent = field->HasParent();
  fixed = field->Fixed;
  if (field->HasParent()) {
    void* value = nullptr;
    GetChildFieldValue(field, recBuf, value, length, isBlank, noCopy);
    return value;
  }
  length = 0;
  noCopy = true;
  isBlank = GetNull(field, recBuf);
  const TDataTypeCode t = field->DataType();
  // A NULL complex field still yields its slot, so the caller can reach the object in it; plain
  // values and the three listed reference types yield a null pointer.
  if (isBlank && (!field->IsComplex || t == dtAnsiStringRef || t == dtWideStringRef || t == dtVarBytesRef))
    return nullptr;
  if (field->HasValueLen) length = ReadU16(At(recBuf, field->DataOffset));
  return GetValueBuffer(field, At(recBuf, field->Offset));
}

// ---- null indicators

namespace {
// Record indicators start at DataSize and are indexed by FieldNo from 1: with DataSize 26, field 2
// is at offset 27. Calculated fields use ActualFieldNo behind their own data.
int32_t IndicatorPos(const TData& d, const TFieldDesc* f) {
  if (f->Kind == fdkCalculated) return d.RecordSize + d.CalcDataSize + f->ActualFieldNo - 1;
  return d.DataSize + f->FieldNo - 1;
}
}  // namespace

bool TData::GetNull(TFieldDesc* field, void* recBuf) {
  bool isNull;
  if (field->HasParent())
    isNull = GetChildFieldIsNull(field, recBuf);
  else
    isNull = *At(recBuf, IndicatorPos(*this, field)) == 1;
  // This test can write to the buffer: a blob that received bytes while its field was marked NULL
  // clears the indicator.
  if (isNull && field->IsBlob) isNull = GetNullByBlob(field, recBuf);
  return isNull;
}

bool TData::GetNullByBlob(TFieldDesc* field, void* recBuf) {
  TBlob* blob = nullptr;
  void* tmp = nullptr;
  bool noCopy = true;
  if (field->HasParent()) {
    uint16_t len = 0;
    bool blank = true;
    GetChildFieldValue(field, recBuf, tmp, len, blank, noCopy);
    // The length is checked first, as a shorter value cannot hold an object pointer.
    if (tmp && len >= sizeof(void*)) blob = dynamic_cast<TBlob*>(GetObjectRef(tmp));
  } else {
    blob = dynamic_cast<TBlob*>(GetObjectRef(At(recBuf, field->Offset)));
  }
  bool hasBytes = blob && blob->GetSize() != 0;
  if (!noCopy) std::free(tmp);
  if (!hasBytes) return true;
  SetNull(field, recBuf, false);
  return false;
}

void TData::SetNull(TFieldDesc* field, void* recBuf, bool value) {
  if (field->HasParent()) {
    // An attribute becomes not NULL only by a value: false leaves it alone.
    if (value) PutChildFieldValue(field, recBuf, nullptr, 0);
    return;
  }
  *At(recBuf, IndicatorPos(*this, field)) = value ? 1 : 0;
  // The blob must be emptied too, otherwise GetNullByBlob would find its bytes and turn the field
  // back to not NULL.
  if (value && field->IsBlob) {
    if (auto* blob = dynamic_cast<TBlob*>(GetObjectRef(At(recBuf, field->Offset)))) blob->Clear();
  }
}

// ---- field values

void TData::GetField(TFieldDesc* field, void* recBuf, void* dest, uint16_t& destLen, bool& isBlank, bool* truncated) {
  destLen = 0;
  if (truncated) *truncated = false;
  isBlank = GetNull(field, recBuf);
  // A null dest is allowed and makes this a pure null test.
  if (!dest) return;
  const TDataTypeCode t = field->DataType();
  if (isBlank && (!field->IsComplex || t == dtAnsiStringRef || t == dtWideStringRef || t == dtVarBytesRef ||
                  t == dtVariant))
    return;
  if (field->HasParent()) {
    void* value = nullptr;
    bool blank = true, noCopy = true;
    GetChildFieldValue(field, recBuf, value, destLen, blank, noCopy);
    try {
      if (value) GetDataToExternal(field, value, destLen, dest, truncated);
    } catch (...) {
      if (!noCopy) std::free(value);
      throw;
    }
    if (!noCopy) std::free(value);
  } else {
    if (field->HasValueLen) destLen = ReadU16(At(recBuf, field->DataOffset));
    GetDataToExternal(field, At(recBuf, field->Offset), destLen, dest, truncated);
  }
  if (isBlank || destLen == 0) return;
  // Blank trimming is chosen by field kind and applied to the copy in dest; the stored value is
  // unchanged.
  const bool trim = field->Fixed ? TrimFixedChar : TrimVarChar;
  if ((t == dtAnsiString || t == dtAnsiStringRef) && trim) {
    auto* s = static_cast<char*>(dest);
    destLen = static_cast<uint16_t>(memdata_detail::TrimmedLength(s, destLen));
    s[destLen] = 0;
  } else if ((t == dtWideString || t == dtWideStringRef) && trim) {
    auto* s = static_cast<char16_t*>(dest);
    destLen = static_cast<uint16_t>(memdata_detail::TrimmedLengthW(s, destLen));
    // destLen counts characters, so the terminator of a 5-character text goes to bytes 10 and 11.
    std::memset(reinterpret_cast<char*>(s) + 2 * destLen, 0, 2);
  } else if (t == dtFixedBytes && destLen < field->Length) {
    // Pads a short value with zeros up to the declared length: with Length 8 and 5 bytes read,
    // bytes 5 to 7 are cleared while destLen stays 5.
    std::memset(static_cast<uint8_t*>(dest) + destLen, 0, static_cast<size_t>(field->Length - destLen));
  }
}

void TData::PutField(TFieldDesc* field, void* recBuf, const void* source, uint16_t len) {
  if (field->Constraint && !field->Constraint->Disabled) CheckFieldConstraint(recBuf, field->Constraint);
  if (!source) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->HasParent()) {
    PutChildFieldValue(field, recBuf, source, len);
    return;
  }
  if (field->HasValueLen) {
    PutDataFromExternal(field, At(recBuf, field->Offset), At(recBuf, field->DataOffset), source, len);
    const TDataTypeCode t = field->DataType();
    // Looks at the prefix just written and not at len, so the decision follows what was actually
    // stored.
    bool emptyIsNull = (t >= dtAnsiString && t <= dtWideStringRef) && ReadU16(At(recBuf, field->DataOffset)) == 0 &&
                       (EmptyStrToNull || ServerEmptyStrIsNull);
    SetNull(field, recBuf, emptyIsNull);
  } else {
    PutDataFromExternal(field, At(recBuf, field->Offset), nullptr, source, len);
    SetNull(field, recBuf, false);
  }
  SetChanged(field, recBuf, true);
}

// ---- records

void* TData::AllocRecBuf() const {
  // At least one byte is requested because malloc(0) may return null, which would look like lack
  // of memory. The contents are undefined until InitRecord or GetRecord fills them, and there is
  // no room for calculated fields.
  void* p = std::malloc(static_cast<size_t>(std::max(RecordSize, 1)));
  if (!p) throw std::bad_alloc();
  return p;
}

void TData::FreeRecBuf(void* recBuf) const { std::free(recBuf); }

void TData::InitRecord(void* recBuf) {
  // Slots must be zero before SetNull runs, since it follows the reference in a blob slot. Without
  // complex fields only the indicators are set and the data bytes stay undefined.
  if (HasComplexFields) std::memset(recBuf, 0, static_cast<size_t>(RecordSize));
  for (const auto& f : *Fields)
    if (!f->HasParent() && f->Kind != fdkCalculated) SetNull(f.get(), recBuf, true);
}

void TData::AppendBlankRecord() {
  void* buf = AllocRecBuf();
  try {
    InitRecord(buf);
    AppendRecord(buf);
  } catch (...) {
    FreeRecBuf(buf);
    throw;
  }
  FreeRecBuf(buf);
}

// Gives the stored record its own copies of the non-blob complex values, so edits made through
// recBuf do not reach it. PostRecord later discards those copies, while CancelRecord frees the
// values of recBuf and leaves the stored ones in force.
void TData::EditRecord(void* recBuf) {
  void* tmp = AllocRecBuf();
  try {
    CompleteRecord(recBuf);
    GetRecord(tmp);
    CreateComplexFields(tmp, false);
    CopyComplexFields(recBuf, tmp, false);
    PutRecord(tmp);
  } catch (...) {
    FreeRecBuf(tmp);
    throw;
  }
  FreeRecBuf(tmp);
}

void TData::PostRecord(void* recBuf) {
  void* tmp = AllocRecBuf();
  PostingRecord = true;
  try {
    // Must precede UpdateRecord: the replaced complex values are reachable only through this copy,
    // which is used to free them afterwards.
    GetRecord(tmp);
    UpdateRecord(recBuf);
    if (HasBlobFields) {
      for (const auto& f : *Fields)
        if (f->IsBlob && !f->HasParent() && f->Kind != fdkCalculated)
          if (auto* blob = dynamic_cast<TBlob*>(GetObjectRef(At(recBuf, f->Offset)))) blob->Commit();
    }
    FreeComplexFields(tmp, false);
  } catch (...) {
    PostingRecord = false;
    FreeRecBuf(tmp);
    throw;
  }
  PostingRecord = false;
  FreeRecBuf(tmp);
}

void TData::CancelRecord(void* recBuf) {
  if (HasBlobFields) {
    for (const auto& f : *Fields)
      if (f->IsBlob && !f->HasParent() && f->Kind != fdkCalculated)
        if (auto* blob = dynamic_cast<TBlob*>(GetObjectRef(At(recBuf, f->Offset)))) blob->Cancel();
  }
  FreeComplexFields(recBuf, false);
}

// ---- navigation defaults

void TData::SetToBegin() {
  BOF_ = true;
  EOF_ = false;
}

void TData::SetToEnd() {
  EOF_ = true;
  BOF_ = false;
}

void TData::GetBookmark(TRecBookmark& bookmark) { bookmark.RecNo = GetRecNo(); }

void TData::SetToBookmark(const TRecBookmark* bookmark) {
  if (bookmark && bookmark->RecNo != -1) SetRecNo(bookmark->RecNo);
}

bool TData::BookmarkValid(const TRecBookmark* bookmark) { return bookmark && bookmark->RecNo != -1; }

// A missing bookmark sorts after a present one, and two missing ones are equal. Record numbers 3
// and 7 give -1.
int32_t TData::CompareBookmarks(const TRecBookmark* b1, const TRecBookmark* b2) {
  if (!b1 && !b2) return 0;
  if (b1 && !b2) return -1;
  if (!b1) return 1;
  if (b1->RecNo < b2->RecNo) return -1;
  if (b1->RecNo > b2->RecNo) return 1;
  return 0;
}

void TData::SetFilterText(const std::string& text) {
  // The filter of an attached store is the parent's and is not changed from here.
  if (IsAttached()) return;
  if (!Filter)
    Filter = new TFilter(this, text);
  else
    Filter->Text = text;
  // An inactive store only keeps the text; Open parses it.
  if (Active) Filter->Parse();
}

std::string TData::GetFilterText() const { return Filter ? Filter->Text : std::string(); }

TExpressionNode* TData::GetFilterRoot() const { return Filter ? Filter->Root : nullptr; }

TCompareOptions TData::GetSortOptions(TSortType sortType) const {
  switch (sortType) {
    case stCaseInsensitive: return coCaseInsensitive;
    case stBinary: return coOrdinalCompare;
    default: return 0;
  }
}

}  // namespace kw
