// TData: the abstract record store under every record set. It owns the
// field descriptors, the string heap and the filter, lays out record
// buffers, reads and writes field values in them, and declares the
// navigation, editing and cached-update operations TMemData implements.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/KwVariant.h"
#include "memdata/MemData.FieldDesc.h"
#include "memdata/MemData.Heap.h"
#include "memdata/MemData.Types.h"

namespace kw {

class TBlob;
class TData;
class TFilter;
class TFieldConstraint;
class TConstraint;
class TExpressionNode;
// An opaque declaration needs the underlying type, which has to match the full definition of the
// enumeration.
enum TExpressionType : uint8_t;
class TObjectType;
class TSharedObject;

// A remembered position: generation, item and record number.
struct TRecBookmark {
  // The base bookmark methods neither fill nor compare this member or Item; they work with RecNo
  // alone.
  int32_t RefreshIteration = 0;
  void* Item = nullptr;
  // The value -1 means no position; BookmarkValid rejects it and SetToBookmark ignores it.
  int32_t RecNo = -1;
};
using PRecBookmark = TRecBookmark*;

using TOnModifyRecord = std::function<void()>;
using TOnApplyRecord = std::function<void(TUpdateRecKind kind, TUpdateRecAction& action, bool lastItem)>;
using TOnFieldsChanged = std::function<void()>;
using TOnGetCachedFields = std::function<void()>;
using TOnGetCachedBuffer = std::function<void(void* buffer, void* source)>;
using TFilterFunc = std::function<bool(void* recBuf)>;
using TOnParentClose = std::function<void(int32_t index)>;

// Set of data-type codes below 256.
using TFieldTypeSet = std::bitset<256>;

// Line-break conversion of buffers. Each returns the length written and
// NUL-terminates the output; with truncated given, it is set when the
// source did not fit into destLength.
int32_t AddCRAnsi(const char* source, int32_t sourceLength, char* dest, int32_t destLength,
                  bool* truncated = nullptr);
int32_t RemoveCRAnsi(const char* source, int32_t sourceLength, char* dest, int32_t destLength);
int32_t AddCRWide(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t destLength,
                  bool* truncated = nullptr);
int32_t RemoveCRWide(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t destLength);
// Big-endian UTF-16 (lengths in characters).
int32_t AddCRWideBE(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t destLength,
                    bool* truncated = nullptr);
int32_t RemoveCRWideBE(const char16_t* source, int32_t sourceLength, char16_t* dest, int32_t destLength);

// Shares the blob held in sourceSlot with destSlot: adds a reference for
// the new holder and releases what destSlot held before.
void CopyBlobReference(const void* sourceSlot, void* destSlot);

// Rounds a double to scale decimal places (half away from zero).
double RoundToScale(int32_t scale, double value);

// Process-wide hooks around long operations; none is installed by default.
using TLongOperationStartHook = void (*)(void* sender, void* data, int64_t a, int64_t b, int64_t c, int64_t d);
using TLongOperationEndHook = void (*)();
using TGetHookTextHook = void (*)(std::string& text, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e);
// These are plain pointers that may be null. Callers go through the functions below, which test
// the pointer before using it.
extern TLongOperationStartHook LongOperationStartHook;
extern TLongOperationEndHook LongOperationEndHook;
extern TGetHookTextHook GetHookTextHook;
void NotifyLongOperationStart(void* sender, void* data, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0);
void NotifyLongOperationEnd();
void GetHookText(std::string& text, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0, int64_t e = 0);
// Throws Exception. The attribute tells the compiler that control does not come back, so a caller
// needs no return statement after it.
[[noreturn]] void RaiseStoreError(const std::string& message);

// Process-wide comparison tolerances.
extern double SingleCompareTolerance;
extern double FloatCompareTolerance;
extern double DateTimeCompareTolerance;

// Date/time helpers of the external forms.
constexpr int32_t kDateDelta = 693594;  // day number of 1899-12-30
// Equals 24 * 60 * 60 * 1000. The 64-bit type matters in products with day counts: 25 days already
// make 2160000000, which is more than a signed 32-bit integer holds.
constexpr int64_t kMSecsPerDay = 86400000;
struct TTimeStampValue {
  int32_t Time;  // ms since midnight
  int32_t Date;  // day number, 0001-01-01 = 1
};
TTimeStampValue DateTimeToTimeStampValue(TDateTime value);
TDateTime TimeStampValueToDateTime(TTimeStampValue ts);

class TData {
 public:
  TData();
  virtual ~TData();
  // The store owns its components through raw pointers and is itself listed by address in its
  // parent, so a copy would free them twice and be unknown to the parent.
  TData(const TData&) = delete;
  TData& operator=(const TData&) = delete;

  // The record-store class of this store (its type predicates).
  virtual TRecordSetClass GetRecordSetClass() const { return TDataRecordSetClass(); }
  // These helpers ask the record-set class, which NewFieldDesc also hands to each descriptor, so
  // overriding GetRecordSetClass changes the answers in both places.
  bool IsBlobDataType(TDataTypeCode t) const { return GetRecordSetClass()->IsBlobDataType(t); }
  bool IsComplexDataType(TDataTypeCode t) const { return GetRecordSetClass()->IsComplexDataType(t); }
  int32_t GetBufferSize(TDataTypeCode t, int32_t length) const {
    return GetRecordSetClass()->GetBufferSize(t, length);
  }

  // ---- life cycle
  void Open();
  void Close();
  virtual void Prepare();
  virtual void Unprepare();
  virtual void Reopen();
  virtual bool IsSmartFetchActive() { return true; }
  virtual bool NeedAddCR() { return false; }
  virtual bool HasResultCursor() { return false; }
  // After this call the store uses the parent's descriptors, heap and filter in place of its own.
  // A null parent only closes the store.
  virtual void Attach(TData* parent);
  virtual void Detach();
  // Parent is the one mark of attachment; the same pointer decides whether FreeComponents may
  // delete anything.
  bool IsAttached() const { return Parent != nullptr; }
  void BeforeInternalOpen() {}
  // Pushes the position flags and record count of this store to those attached to it, and each of
  // them passes the values on in turn.
  void SyncAttachedData();
  void SyncAttachedDataAfterFetch();
  virtual void SyncWithParent();
  // A separate entry point, so that a derived store can react to a fetch differently; by default
  // it does the full synchronisation.
  virtual void SyncWithParentAfterFetch() { SyncWithParent(); }
  // Other keeps this store's descriptors, heap, records and layout; this
  // store gets fresh components.
  void HandOverComponents(TData* other);

  // ---- fields
  virtual void SetTrimFixedChar(bool value) { TrimFixedChar = value; }
  virtual void SetTrimVarChar(bool value) { TrimVarChar = value; }
  // Must run before record buffers are allocated, because AllocRecBuf takes its size from the
  // layout computed here. Buffers from before a new layout no longer match the offsets.
  virtual void InitFields();
  virtual void ExplicitInitFields() { InitFields(); }
  virtual void ClearFields();
  virtual void CreateFieldDescs();
  // Fills Fields for a store that takes its descriptors from the source. The list has just been
  // cleared when this is called, and it is not called when FieldsFromSource is false.
  virtual void InternalCreateFieldDescs() {}
  virtual void InitRecordSize();
  // Depends on RecordSize, so it has to follow InitRecordSize.
  void InitCalcDataSize();
  // Bytes reserved per field in the indicator area. The null tests use one byte per field from the
  // start of that area, so with 3 fields and a size of 2, the first 3 of the 6 bytes are null
  // indicators and the rest are free for a derived store.
  virtual int32_t GetIndicatorItemSize() const { return 1; }
  virtual int32_t GetIndicatorsSize() const;
  virtual std::unique_ptr<TFieldDesc> NewFieldDesc() const;  // of GetFieldDescClass
  std::unique_ptr<TFieldDesc> CreateFieldDesc() const { return NewFieldDesc(); }
  // A null result means the name is not taken; MakeNamesUnique depends on this when it looks for a
  // free name.
  TFieldDesc* FindField(const std::string& name) const { return Fields->FindField(name); }
  TFieldDesc* FieldByName(const std::string& name) const { return Fields->FieldByName(name); }
  bool HasFieldOfTypes(const TFieldTypeSet& types) const;
  // With a null parent the new descriptors are top-level ones and their ActualName equals their
  // Name; otherwise it is prefixed with that of the parent.
  void InitObjectFields(TObjectType* objectType, TFieldDesc* parent);
  // The index counts from zero, and the default name is the index in brackets, which is appended
  // to an array's name without a dot.
  virtual std::string GetChildFieldName(TObjectType* objectType, int32_t index) const;
  // Attribute path of a child field inside its top-level field's object.
  std::string ChildFieldPath(const TFieldDesc* field) const;
  bool NoObjectExpand = false;  // providers: collections give one child

  // ---- field values
  virtual bool GetNull(TFieldDesc* field, void* recBuf);
  // Second stage of the null test: a blob field whose blob holds bytes is
  // not NULL (its indicator is cleared).
  bool GetNullByBlob(TFieldDesc* field, void* recBuf);
  virtual void SetNull(TFieldDesc* field, void* recBuf, bool value);
  // The base store keeps no change flags. PutField already reports its writes through SetChanged,
  // so a derived store that tracks changes overrides this pair.
  virtual bool GetChanged(TFieldDesc*, void*) { return false; }
  virtual void SetChanged(TFieldDesc*, void*, bool) {}
  // Copies the field's external form into dest. truncated (optional) is set
  // when a line-break conversion could not keep the whole value.
  void GetField(TFieldDesc* field, void* recBuf, void* dest, uint16_t& destLen, bool& isBlank,
                bool* truncated = nullptr);
  // A null source stores NULL. For strings with a length prefix an empty result can become NULL
  // too, depending on EmptyStrToNull and ServerEmptyStrIsNull.
  void PutField(TFieldDesc* field, void* recBuf, const void* source, uint16_t len);
  // On entry length holds the stored length; on return GetField takes it as the length of the
  // external form, so an override that changes the size has to update it.
  virtual void GetDataToExternal(TFieldDesc* field, const void* source, uint16_t& length, void* dest,
                                 bool* truncated = nullptr);
  // The prefix pointer is null for fields without a stored length. Where it is given, an
  // implementation has to write it, because PutField reads it straight afterwards to recognise an
  // empty string.
  virtual void PutDataFromExternal(TFieldDesc* field, void* dest, void* destLengthPrefix, const void* source,
                                   uint16_t length, bool raw = false);
  // Lets a store hand out a pointer other than the slot in the record; GetFieldData returns
  // whatever this gives.
  virtual void* GetValueBuffer(TFieldDesc*, void* value) { return value; }
  virtual void DateTimeToExternal(const void* source, void* dest, bool hasParent, TDateFormat format) const;
  // The destination comes first here, whereas DateTimeToExternal takes the source first.
  virtual void ExternalToDateTime(void* dest, const void* source, bool hasParent, TDateFormat format) const;

  // Child fields, through the top-level parent's object value.
  virtual void GetChildFieldValue(TFieldDesc* field, void* recBuf, void*& valuePtr, uint16_t& length,
                                  bool& isBlank, bool& noCopy);
  virtual bool GetChildFieldIsNull(TFieldDesc* field, void* recBuf);
  // A null valuePtr with length 0 sets the attribute to NULL; SetNull uses it that way.
  void PutChildFieldValue(TFieldDesc* field, void* recBuf, const void* valuePtr, uint16_t length);
  // The value in record form; the caller frees it (std::free) when noCopy is False.
  void* GetFieldData(TFieldDesc* field, void* recBuf, uint16_t& length, TDataTypeCode& dataType,
                     bool& hasParent, bool& fixed, bool& isBlank, bool& noCopy);
  // Meaningful for fields with data of their own in the buffer. A child field gets no offset from
  // the layout and is reached through the object of its top-level field.
  void* FieldValuePtr(const TFieldDesc* field, void* recBuf) const;
  // Points at the two-byte length that directly precedes the value, or is null when the field
  // stores no length.
  void* FieldLengthPtr(const TFieldDesc* field, void* recBuf) const;

  // ---- values as variants
  void GetFieldAsVariant(TFieldDesc* field, void* recBuf, Variant& value, bool oldValue = false);
  void GetMappedFieldAsVariant(TFieldDesc* field, void* recBuf, Variant& value, bool oldValue,
                               bool inlineHeapKinds);
  void GetValueAsVariant(TFieldDesc* field, void* valuePtr, uint16_t length, Variant& value, bool oldValue,
                         bool inlineHeapKinds);
  void PutFieldAsVariant(TFieldDesc* field, void* recBuf, const Variant& value, bool raw = false);
  virtual void GetDataAsVariant(const void* valuePtr, uint16_t length, TDataTypeCode dataType,
                                uint16_t subDataType, bool hasParent, bool fixed, Variant& value, bool oldValue);
  virtual void PutDataAsVariant(void* dest, void* destLengthPrefix, TDataTypeCode dataType, uint16_t length,
                                int16_t scale, bool hasParent, const Variant& value, bool raw);

  // ---- comparison of values
  virtual int CompareFieldValue(const void* value1, int32_t length1, TDataTypeCode dataType, const void* value2,
                                int32_t length2, TDataTypeCode dataType2, bool hasParent, bool fixed,
                                TCompareOptions options);
  int CompareAsText(const void* key, int32_t keyLength, const void* value, int32_t valueLength,
                    TDataTypeCode valueType, bool trim, TCompareOptions options);
  int CompareAsWideText(const void* key, int32_t keyLength, const void* value, int32_t valueLength,
                        TDataTypeCode valueType, bool trim, TCompareOptions options);
  int CompareFieldWithValue(const void* value, int32_t length, TDataTypeCode valueType, TFieldDesc* field,
                            void* recBuf, TCompareOptions options, bool external = false);
  int CompareValueWithField(const void* value, int32_t length, bool valueIsNull, TDataTypeCode valueType,
                            void* recBuf, TFieldDesc* field, TCompareOptions options, bool external = false);
  int CompareRecordFields(void* recBuf1, void* recBuf2, TFieldDesc* field, TCompareOptions options,
                          bool external = false);

  // ---- records
  void* AllocRecBuf() const;
  // Releases the memory only. Objects referenced from complex slots are untouched, so they have to
  // be freed or handed on first.
  void FreeRecBuf(void* recBuf) const;
  virtual void InitRecord(void* recBuf);
  void AppendBlankRecord();
  // Called by EditRecord on the caller's buffer before anything is copied from it, so a derived
  // store can fill in values that are still absent.
  virtual void CompleteRecord(void*) {}
  virtual void GetRecord(void* recBuf) = 0;
  virtual void GetNextRecord(void* recBuf) = 0;
  virtual void GetPriorRecord(void* recBuf) = 0;
  // EditRecord uses this to put the copied complex values into the stored record, while the edited
  // values themselves arrive later through UpdateRecord.
  virtual void PutRecord(void* recBuf) = 0;
  virtual void AppendRecord(void* recBuf) = 0;
  virtual void InsertRecord(void* recBuf) = 0;
  virtual void UpdateRecord(void* recBuf) = 0;
  virtual void DeleteRecord() = 0;
  // Editing is a sequence on one buffer: EditRecord first, then either PostRecord or CancelRecord.
  // Each of the two closing calls frees one set of complex values, so only one of them may follow.
  virtual void EditRecord(void* recBuf);
  virtual void PostRecord(void* recBuf);
  virtual void CancelRecord(void* recBuf);

  // ---- complex (out-of-record) values
  virtual void CreateComplexField(void* recBuf, TFieldDesc* field);
  virtual void AddRefComplexFields(void* recBuf, bool createMissing = false);
  virtual void FreeComplexField(void* recBuf, TFieldDesc* field);
  virtual void CopyComplexField(void* source, void* dest, TFieldDesc* field);
  // The edit sequence passes false for withBlobs in these three calls, because blobs are settled
  // through their own Commit and Cancel.
  void CreateComplexFields(void* recBuf, bool withBlobs);
  void FreeComplexFields(void* recBuf, bool withBlobs);
  void CopyComplexFields(void* source, void* dest, bool withBlobs);

  // ---- blob and object values in records
  TSharedObject* GetFieldObject(TFieldDesc* field, void* recBuf);
  // Gives the object as its base type. Callers narrow it with dynamic_cast and treat a null result
  // as an empty slot or an object of another kind.
  static TSharedObject* GetObjectRef(const void* slot);
  static void SetObjectRef(void* slot, TSharedObject* obj);
  TBlob* GetBlob(TFieldDesc* field, void* recBuf);
  void SetBlob(TFieldDesc* field, void* recBuf, TBlob* blob);
  int64_t ReadBlob(TBlob* blob, int64_t position, int64_t count, void* dest, bool fromRollback, bool asUnicode);
  void WriteBlob(TBlob* blob, int64_t position, int64_t count, const void* source, bool asUnicode);
  int64_t TruncateBlob(TBlob* blob, int64_t size, bool asUnicode);
  int64_t GetBlobSizeAs(TBlob* blob, bool fromRollback, bool asUnicode);
  void SetBlobSize(TBlob* blob, int64_t size, bool fromRollback, bool asUnicode);
  int64_t ReadBlobField(TFieldDesc* field, void* recBuf, int64_t position, int64_t count, void* dest,
                        bool fromRollback, bool asUnicode);
  void WriteBlobField(TFieldDesc* field, void* recBuf, int64_t position, int64_t count, const void* source,
                      bool asUnicode);
  int64_t TruncateBlobField(TFieldDesc* field, void* recBuf, int64_t size, bool asUnicode);
  void SetBlobFieldSize(TFieldDesc* field, void* recBuf, int64_t size, bool fromRollback, bool asUnicode);
  int64_t GetBlobSize(TFieldDesc* field, void* recBuf, bool fromRollback, bool asUnicode);

  // ---- navigation (defaults; TMemData implements)
  virtual bool GetEOF() const { return EOF_; }
  virtual bool GetBOF() const { return BOF_; }
  virtual int32_t GetRecordCount() const { return RecordCount; }
  // The base store has no record numbers, so a bookmark taken from it holds -1 and is not valid.
  virtual int32_t GetRecNo() const { return -1; }
  virtual void SetRecNo(int32_t) {}
  virtual void SetToBegin();
  virtual void SetToEnd();
  virtual void GetBookmark(TRecBookmark& bookmark);
  virtual void SetToBookmark(const TRecBookmark* bookmark);
  // Tests only that a record number was remembered, not that the record still exists.
  virtual bool BookmarkValid(const TRecBookmark* bookmark);
  virtual int32_t CompareBookmarks(const TRecBookmark* b1, const TRecBookmark* b2);

  // ---- cached updates (defaults; TMemData implements)
  virtual bool UpdatesPending() { return false; }
  // The defaults describe a store without an update cache: nothing is pending, records count as
  // unmodified, and applying or cancelling does nothing.
  virtual TItemStatus GetUpdateStatus() { return isUnmodified; }
  virtual TUpdateRecAction GetUpdateResult() { return urNone; }
  virtual bool UpdatesOrDeletesPending() { return false; }
  virtual void SetCacheRecBufs(void*, void*) {}
  virtual void ApplyUpdates(TUpdateRecKinds) {}
  virtual void CommitUpdates() {}
  virtual void CancelUpdates() {}
  virtual void RestoreUpdates() {}
  virtual void RevertRecord() {}
  virtual void GetOldRecord(void*) {}
  // The handler is tested first because calling an empty std::function throws. The other Do
  // methods follow the same pattern, and a derived store can override them to act without a
  // handler.
  virtual void DoInsertRecord() {
    if (OnInsertRecord) OnInsertRecord();
  }
  virtual void DoDeleteRecord() {
    if (OnDeleteRecord) OnDeleteRecord();
  }
  virtual void DoUpdateRecord() {
    if (OnUpdateRecord) OnUpdateRecord();
  }
  // The handler reports its decision through action. With no handler the value the caller put
  // there stays, so it has to be initialised beforehand.
  virtual void DoApplyRecord(TUpdateRecKind kind, TUpdateRecAction& action, bool lastItem) {
    if (OnApplyRecord) OnApplyRecord(kind, action, lastItem);
  }
  virtual void DoRecordReverted() {
    if (OnRecordReverted) OnRecordReverted();
  }
  virtual void DoAfterApply() {
    if (OnAfterApply) OnAfterApply();
  }
  virtual void DoBeforeCancel() {
    if (OnBeforeCancel) OnBeforeCancel();
  }

  // ---- filtering and sorting hooks (defaults; TMemData implements)
  virtual void SetFilterText(const std::string& text);
  std::string GetFilterText() const;
  // Null when there is no filter. The tree belongs to the filter, and Close frees its nodes, so
  // the pointer must not be kept across a close.
  TExpressionNode* GetFilterRoot() const;
  // Stores the mask and nothing more; a store that shows a filtered view has to refresh it in an
  // override.
  virtual void SetItemStatusFilter(TItemTypes value) { FilterItemTypes = value; }
  void DisableFilterCache() { NoFilterCache = true; }
  void EnableFilterCache() { NoFilterCache = false; }
  // The caller does not own this buffer; it is whichever record is being evaluated at the moment.
  void* GetFilterRecBuf() const { return FilterRecBuf; }

  // ---- expression evaluation (over the record FilterRecBuf designates)
  void Evaluate(Variant& result, TExpressionNode* node, bool& usesCalc);
  void EvaluateConstraint(Variant& result, TExpressionNode* node);
  void EvaluateExpression(Variant& result, TExpressionNode* node);
  void EvaluateNode(Variant& result, TExpressionNode* node, TFieldDesc* specialField, void* valueBuf,
                    TDataTypeCode valueType, bool& usesCalc);
  Variant GetOperandValue(TFieldDesc* field, TFieldDesc* specialField, void* valueBuf);
  static Variant ApplyFunction(TExpressionType kind, const Variant& value);
  static void ConvertToDateTime(Variant& value);
  static bool MatchesPattern(std::string_view text, std::string_view pattern);
  // Raises the constraint's message when the record breaks it.
  void CheckFieldConstraint(void* recBuf, TFieldConstraint* constraint);
  void CheckConstraints(void* recBuf, const std::vector<TConstraint*>& constraints);
  virtual void Refilter() {}
  virtual void SetFilterRecord(void*) {}
  virtual TCompareOptions GetSortOptions(TSortType sortType) const;

  // ---- state
  bool Active = false;
  // While this is true, Close leaves the descriptors in place. Unprepare clears it and then drops
  // those that came from the source.
  bool Prepared = false;
  // When set, the closing parent calls this in place of Close, with the index of this store in
  // AttachedList, so the handler decides how to close or detach.
  TOnParentClose OnParentClose;
  TOnModifyRecord OnInsertRecord, OnDeleteRecord, OnUpdateRecord;
  TOnApplyRecord OnApplyRecord;
  TOnModifyRecord OnRecordReverted, OnAfterApply, OnBeforeCancel, OnUpdatesApplied;
  // When true, CreateFieldDescs rebuilds the descriptors and Close drops them unless the store is
  // prepared. When false, the list supplied by the caller survives, its names are not made unique,
  // and only the two content flags are recomputed.
  bool FieldsFromSource = true;
  // Applies to fields marked Fixed, while TrimVarChar covers the other strings. GetField trims on
  // reading, so switching either flag needs no change to stored records.
  bool TrimFixedChar = false;
  bool TrimVarChar = false;
  // Raised after a complete InitFields and by each ClearFields, except for the clearing inside
  // CreateFieldDescs, which is kept silent.
  TOnFieldsChanged OnFieldsChanged;
  // True only while PostRecord runs, and reset when it throws, so code called from UpdateRecord
  // can tell a post from a direct update.
  bool PostingRecord = false;
  // Null until a filter text is set. Attached stores share the parent's object.
  TFilter* Filter = nullptr;
  // Lets PostRecord and CancelRecord skip the walk over the fields when there is no blob to commit
  // or cancel.
  bool HasBlobFields = false;
  bool HasComplexFields = false;
  TOnGetCachedFields OnGetCachedFields;
  // Size of the field data with padding but without indicators, which makes it the offset of the
  // first null indicator.
  int32_t DataSize = 0;
  // DataSize plus the indicators, rounded up to an even number. It is also the offset where
  // calculated fields begin.
  int32_t RecordSize = 0;
  int32_t CalcDataSize = 0;
  // Calculated data plus its indicators, rounded up to even. A buffer that holds calculated fields
  // as well needs RecordSize + CalcRecordSize bytes, for example 28 + 6 = 34.
  int32_t CalcRecordSize = 0;
  TStringHeap* StringHeap = nullptr;
  // Either this flag or the next is enough to store a zero-length string as NULL. Both act on
  // writing only, so existing records keep their state.
  bool EmptyStrToNull = false;
  bool ServerEmptyStrIsNull = false;
  // Copied by Attach but not by SyncWithParent, so a later change in the parent does not reach
  // stores that are already attached.
  int32_t RecNoOffset = 0;
  int32_t RecordCount = 0;
  bool BOF_ = true;
  bool EOF_ = true;
  TFieldDescs* Fields = nullptr;
  TData* Parent = nullptr;
  // Holds plain pointers without ownership. Attach adds an entry and Detach removes it, so the
  // list can shrink while attached stores are being closed.
  std::vector<TData*> AttachedList;
  std::unique_ptr<std::recursive_mutex> AttachLock;
  // Cached updates and filtering.
  bool CachedUpdates = false;
  bool LocalUpdate = false;
  bool InCacheProcessing = false;
  void* NewCacheRecBuf = nullptr;
  void* OldCacheRecBuf = nullptr;
  // Each status is one bit, built as 1 << status. The default selects unmodified, updated and
  // appended items and no other status.
  TItemTypes FilterItemTypes = (1 << isUnmodified) | (1 << isUpdated) | (1 << isAppended);
  TFilterFunc FilterFunc, FilterFunc2, FinalFilterFunc;
  bool NoFilterCache = false;
  bool FilterCaseInsensitive = false;
  bool FilterExactCompare = false;
  void* FilterRecBuf = nullptr;
  TOnGetCachedBuffer OnGetCachedBuffer;

 protected:
  virtual void InternalPrepare() {}
  virtual void InternalUnprepare() {}
  // Runs while Active is still false. If it throws, FreeData is called but InternalClose is not,
  // so an override has to release whatever else it had acquired.
  virtual void InternalOpen() {}
  // Called by Close for a store that is not attached, and by Open when the filter text cannot be
  // parsed after a successful InternalOpen.
  virtual void InternalClose() {}
  virtual void InitData();
  // A store that keeps records releases them in an override. It also runs after a failed open, so
  // it has to cope with data that is only partly loaded.
  virtual void FreeData() { InitData(); }
  virtual void CreateComponents();
  // An override has to leave shared components alone while Parent is set, as the base does,
  // because Attach and DestroyStore call it without checking.
  virtual void FreeComponents();
  // The derived class's destructor calls this before its own parts go.
  void DestroyStore();

 private:
  void CloseAttached();
  std::string ValueAsText8(const void* value, int32_t length, TDataTypeCode type, bool trim, bool& special);
  void GetVariantToExternal(const void* slot, void* dest) const;
  void PutVariantFromExternal(void* slot, const void* source);
  void MakeNamesUnique();
  bool destroyed_ = false;
};

}  // namespace kw
