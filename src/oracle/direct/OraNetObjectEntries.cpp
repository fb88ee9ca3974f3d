// Direct entry points of object values: instances, attribute access,
// collections, texts inside objects and type lookup by name.
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "oracle/client/OraCall.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetEntryChecks.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetObjectValues.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSlots.h"
#include "oracle/direct/OraNetString.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

namespace {

using boolean = int;
using OCIInd = sb2;
using TAnyHandle = TOptionalHandle<TNetHandle>;
using TOptionalContext = TOptionalHandle<TNetServiceContext>;

// Oracle's numbers for collection positions a call cannot use.
constexpr int32_t kOraIndexOutOfRange = 22165;
// Used for a position inside the collection's range that holds no element, and by TableDelete for
// whatever index Exists turns down.
constexpr int32_t kOraNoElementAtIndex = 22160;
constexpr int32_t kOraTrimBeyondSize = 22167;

// Builds the error record by hand where no connection is there to convert an exception. Code 22165
// gives "ORA-22165: ..." with a newline at the end. Without an error handle the text is dropped,
// but the caller still gets OCI_ERROR.
sword Fail(TNetErrorHandle* error, int32_t code, const std::string& text) {
  if (error != nullptr) {
    error->LastCode = code;
    error->LastMessage = "ORA-" + std::string(code < 10000 ? "0" : "") + std::to_string(code) + ": " + text + "\n";
  }
  return OCI_ERROR;
}

// The last index is passed as 64 bits and is the count less one, so a collection of 3 reads "[0]
// to [2]" and an empty one "[0] to [-1]".
sword IndexOutOfRange(TNetErrorHandle* error, int64_t index, int64_t last) {
  return Fail(error, kOraIndexOutOfRange, "given index [" + std::to_string(index) + "] must be in the range of [0] to [" +
                                              std::to_string(last) + "]");
}

sword NoElementAt(TNetErrorHandle* error, int64_t index) {
  return Fail(error, kOraNoElementAtIndex, "element at index [" + std::to_string(index) + "] does not exist");
}

// An exception of the object layer as the error record of the call: the
// instance's connection converts it where it has one.
sword Recorded(const std::exception& e, TNetErrorHandle* error, const TNetObjectInstance* instance) {
  // A value of another class than the target's.
  if (dynamic_cast<const std::bad_cast*>(&e) != nullptr) {
    // Tested before the connection is asked, so a class mismatch gets the same number with or
    // without one.
    if (error != nullptr) error->Set(oraInconsistentTypes);
    return OCI_ERROR;
  }
  // Each link may be absent: no instance (a REF that was still being made), an instance without a
  // type, or a type without a context.
  TNetServiceContext* context = instance != nullptr && instance->Type() != nullptr ? instance->Type()->Context() : nullptr;
  if (context != nullptr) return context->ExceptionToError(e, error, nullptr);
  // With no connection to convert it, the exception's own text is not used.
  return Fail(error, NetOraError(oraInconsistentTypes).Number, "inconsistent datatypes");
}

// The environment that owns new texts: the given handle's.
TNetHandle* TextOwner(TNetHandle* env) {
  // Falls back to the given handle when it leads to no environment; a null handle gives a null
  // owner.
  TNetHandle* owner = env != nullptr ? EnvOf(env) : nullptr;
  return owner != nullptr ? owner : env;
}

// A caller that passes no indicator means a value that is not null. Only the leading 16 bits are
// read, even when the pointer leads to a longer null structure.
int16_t IndicatorAt(const void* indicator) {
  return indicator != nullptr ? *static_cast<const int16_t*>(indicator) : int16_t(pickle::kIndNotNull);
}

// ---------------------------------------------------------------------------
// Instances

sword ObjectNew(TNetHandle* env, TOptionalError error, TOptionalContext, ub2 typeCode,
                TOptionalHandle<TNetTypeDescriptor> type, void*, ub2 duration, boolean, void** instance) {
  // Nothing can be handed back without this cell. Once it is cleared below, each failing path
  // leaves the caller with nil rather than a stale handle.
  if (instance == nullptr) return OCI_INVALID_HANDLE;
  *instance = nullptr;
  // Has to come before the type check, since a text is made without a type descriptor.
  if (typeCode == OCI_TYPECODE_VARCHAR) {
    *instance = (new TNetString(TextOwner(env)))->GetHandle();
    return OCI_SUCCESS;
  }
  if (type == nullptr) return OCI_INVALID_HANDLE;
  // Succeeds with *instance still nil: no instance is made for this type here.
  if (type->IsAnyData()) return OCI_SUCCESS;
  std::unique_ptr<TNetObjectInstance> made = type->CreateInstance(duration);
  // An empty result is a type that cannot be instantiated. Otherwise release() below hands the
  // instance to the caller, who gives it back through ObjectFree.
  if (!made) {
    if (error != nullptr) error->Set(oraUnsupportedType);
    return OCI_ERROR;
  }
  *instance = made.release()->GetHandle();
  return OCI_SUCCESS;
}

// The null structures, the type and the duration passed by the caller are not used: the target's
// own Assign decides what is taken over, and its connection converts a failure.
sword ObjectCopy(TAnyHandle, TOptionalError error, TOptionalContext, TNetObjectInstance* source, void*,
                 TNetObjectInstance* target, void*, TOptionalHandle<TNetTypeDescriptor>, ub2, ub1) {
  try {
    target->Assign(*source);
  } catch (const std::exception& e) {
    return Recorded(e, error, target);
  }
  return OCI_SUCCESS;
}

// Instances and the texts OCIObjectNew makes are freed here.
sword ObjectFree(TAnyHandle, TOptionalError, TOptionalHandle<TNetDescriptor> value, ub2) {
  // Freeing nil is a successful no-op.
  if (value == nullptr) return OCI_SUCCESS;
  // Other descriptors reach this entry through the same handle type; they are refused here before
  // anything about their ownership is asked.
  if (value->AsObjectInstance() == nullptr && dynamic_cast<TNetString*>(value.Handle) == nullptr)
    return OCI_INVALID_HANDLE;
  // Values held in another instance's slot go with that instance.
  if (!value->FreedByCaller()) return OCI_INVALID_HANDLE;
  // A fetched row's instance is read over by a later row.
  if (TNetObjectInstance* instance = value->AsObjectInstance();
      instance != nullptr && instance->FetchMade && instance->Type() != nullptr &&
      instance->Type()->KeepFetchInstance(instance))
    return OCI_SUCCESS;
  // Reached by texts, by instances no fetch made and by fetch-made ones their type did not keep.
  // The object is deleted through its base class, so that base needs a virtual destructor.
  delete value.Handle;
  return OCI_SUCCESS;
}

// The instance as a struct instance, or nullptr. A struct instance is of
// exactly that class: no search of the class tree.
TNetStructInstance* AsStruct(TNetObjectInstance* instance) {
  // The instance must not be null, as typeid looks at the object itself. The exact comparison
  // settles the usual case cheaply; dynamic_cast is left for other classes and gives nullptr for
  // those not derived from the struct instance.
  return typeid(*instance) == typeid(TNetStructInstance) ? static_cast<TNetStructInstance*>(instance)
                                                         : dynamic_cast<TNetStructInstance*>(instance);
}

// Takes the value as it is: read-ahead only, nothing is read through it.
void ObjectPrefetch(const void* instance) { netobject::PrefetchInstanceHandle(instance); }

// Hands out in one call what a reader of a whole object needs: the value area as the result, the
// indicator array, and the start and size of each text asked for. An instance that is not of an
// object type returns its own handle instead, and nil means there is nothing to read.
void* ObjectImage(TOptionalHandle<TNetObjectInstance> instance, void** indicators, ociobj::TImageText* texts,
                  ub4 textCount) {
  if (indicators != nullptr) *indicators = instance != nullptr ? instance->GetIndicatorArray() : nullptr;
  const bool object =
      instance != nullptr && instance->Type() != nullptr && instance->Type()->TypeCode == OCI_TYPECODE_OBJECT;
  TNetStructInstance* record = object ? AsStruct(instance.Handle) : nullptr;
  // A null texts array is passed over whatever textCount says.
  for (ub4 i = 0; texts != nullptr && i < textCount; ++i) {
    ociobj::TImageText& t = texts[i];
    // Set before the lookup so that an entry skipped below keeps kNoImageText. The caller can then
    // tell "no text at this place" from a text that is there but nil, which has size 0.
    t.Text = nullptr;
    t.Size = ociobj::kNoImageText;
    const TNetString* held = nullptr;
    if (record == nullptr || !record->TextAt(t.Entry, t.Offset, held)) continue;
    t.Size = 0;
    // The pointer is stored inside the condition, and the size is read only when it is not nil;
    // otherwise the entry stays at nil and 0.
    if (held != nullptr && (t.Text = held->GetPtr()) != nullptr) t.Size = held->GetSize();
  }
  // Indicators and text entries are already filled at this point, so the caller's arrays hold
  // defined values even when the result is nil.
  if (instance == nullptr || instance->Type() == nullptr) return nullptr;
  if (!object) return instance->GetHandle();
  // Nil when the type is an object type but the instance is not a struct instance; its text
  // entries then all say kNoImageText.
  return record != nullptr ? record->ValueArea() : nullptr;
}

// One check of the instance for both the text's start and its size.
sword ObjectText(TNetObjectInstance* instance, ub4 entry, ub4 offset, const OraText** text, ub4* size) {
  // Both results are required, and both are cleared before the lookup, so a failure leaves nil and
  // 0.
  if (text == nullptr || size == nullptr) return OCI_INVALID_HANDLE;
  *text = nullptr;
  *size = 0;
  TNetStructInstance* record = AsStruct(instance);
  const TNetString* held = nullptr;
  // The entry takes no error handle, so a place that holds no text is told by the return code
  // alone.
  if (record == nullptr || !record->TextAt(entry, offset, held)) return OCI_ERROR;
  // A nil text is a success with nil and size 0, unlike a place that is no text.
  if (held != nullptr && (*text = held->GetPtr()) != nullptr) *size = held->GetSize();
  return OCI_SUCCESS;
}

// Where an attribute path leads: the instance that holds the last name's
// slot and the entry's index in it.
struct TAttributeAt {
  // Null when the path led nowhere; callers test this field and not Entry.
  TNetObjectInstance* Holder = nullptr;
  int32_t Entry = -1;
};

// Index of the attribute named name among the direct members of entries
// [first, end) of type (nested entries of embedded members skipped), -1
// when none.
int32_t FindMember(const TNetTypeDescriptor& type, size_t first, size_t end, const std::string& name) {
  // Entries are a flat list in which an embedded object is followed by its nested entries. For A,
  // B (embedded, NestedCount 2), B1, B2, C the index goes 0, 1, 4, so a name that occurs only
  // inside B is not taken for a direct member. NestedCount therefore has to cover the nested
  // entries of every depth.
  for (size_t i = first; i < end && i < type.Entries.size();) {
    const TNetObjectParam& e = *type.Entries[i];
    if (e.Name == name) return int32_t(i);
    i += 1 + (e.IsEmbedded() ? size_t(e.NestedCount) : 0);
  }
  return -1;
}

// Each name is looked up among the members of the one before it: in place
// for an embedded object, in the held instance for an object held by
// reference. Nothing found for an unknown name or a path through a scalar.
TAttributeAt ResolvePath(TNetObjectInstance* instance, const TNetTypeDescriptor* type, bool utf16,
                         const OraText** names, const ub4* lengths, ub4 count) {
  TAttributeAt at;
  if (names == nullptr || lengths == nullptr || count == 0) return at;
  // The window of entries searched for the next name: at first the whole type, later the members
  // of the object the path has entered.
  size_t first = 0, end = type->Entries.size();
  for (ub4 i = 0; i < count; ++i) {
    const std::string name = OCITextLenToString(utf16, names[i], lengths[i]);
    const int32_t n = FindMember(*type, first, end, name);
    // An empty result and not at, which still holds the place of the name before.
    if (n < 0) return {};
    // Recorded before descending, so the last name's holder is the instance that has the slot and
    // not the object the slot may lead to.
    at = {instance, n};
    // The last name is not entered: it may be a scalar, an embedded object or a held one.
    if (i + 1 == count) break;
    const TNetObjectParam& e = *type->Entries[size_t(n)];
    // An embedded object shares the instance and the type, so only the window narrows. With n = 1
    // and NestedCount 2 it becomes [2, 4).
    if (e.IsEmbedded()) {
      first = size_t(n) + 1;
      end = first + size_t(e.NestedCount);
    } else if (e.TypeCode == OCI_TYPECODE_OBJECT && e.HoldsInstance() && e.Type != nullptr) {
      const uint8_t* slot = instance->GetValuePtr(n);
      TNetObjectInstance* held = slot != nullptr ? SlotHandle<TNetObjectInstance>(slot) : nullptr;
      // The entry indexes found from here on come from the declared type's list, so they fit the
      // held instance only if it has that very type. A nil slot ends the path as well.
      if (held == nullptr || held->Type() != e.Type) return {};
      // Instance, type and window move together; an index searched in one type must not be used on
      // an instance of another.
      instance = held;
      type = e.Type;
      first = 0;
      end = type->Entries.size();
    } else {
      // A name remains, but this entry has no members to search.
      return {};
    }
  }
  return at;
}

sword ObjectGetAttr(TNetHandle* env, TOptionalError, TNetObjectInstance* instance, void*, TNetTypeDescriptor* type,
                    const OraText** names, const ub4* lengths, ub4 nameCount, const ub4*, ub4, OCIInd* attrNull,
                    void** attrNullStruct, void** attrValue, void** attrType) {
  // Descriptors are compared by address: an equal description held in another descriptor does not
  // match.
  if (instance->Type() != type) return OCI_INVALID_HANDLE;
  const TAttributeAt at = ResolvePath(instance, type, Utf16Of(env), names, lengths, nameCount);
  if (at.Holder == nullptr) return OCI_ERROR;
  // Both lookups go through the holder, which is another instance than the caller's when the path
  // passed through a held object.
  int16_t* indicator = at.Holder->GetIndicatorPtr(at.Entry);
  const TNetObjectParam* e = at.Holder->EntryDescriptor(at.Entry);
  // An entry without an indicator cell is reported as null.
  if (attrNull != nullptr) *attrNull = indicator != nullptr ? *indicator : int16_t(pickle::kIndNull);
  // The address of the cell inside the holder, so it is of use only as long as the holder lives.
  if (attrNullStruct != nullptr) *attrNullStruct = indicator;
  if (attrValue != nullptr) *attrValue = at.Holder->GetValuePtr(at.Entry);
  // Nil for an entry that has no type descriptor of its own.
  if (attrType != nullptr) *attrType = e != nullptr && e->Type != nullptr ? e->Type->GetHandle() : nullptr;
  return OCI_SUCCESS;
}

sword ObjectSetAttr(TNetHandle* env, TOptionalError error, TNetObjectInstance* instance, void*, TNetTypeDescriptor* type,
                    const OraText** names, const ub4* lengths, ub4 nameCount, const ub4*, ub4, OCIInd nullStatus,
                    const void*, const void* attrValue) {
  // ResolvePath walks the entries of the given type over this instance, so the two must belong
  // together.
  if (instance->Type() != type) return OCI_INVALID_HANDLE;
  const TAttributeAt at = ResolvePath(instance, type, Utf16Of(env), names, lengths, nameCount);
  if (at.Holder == nullptr) return OCI_ERROR;
  try {
    // A refused value returns OCI_INVALID_HANDLE and writes no error record here; only exceptions
    // are recorded. The caller's null structure is not used: nullStatus alone says whether the
    // value is null.
    if (!at.Holder->AssignFromValue(at.Entry, attrValue, nullStatus)) return OCI_INVALID_HANDLE;
  } catch (const std::exception& e) {
    return Recorded(e, error, instance);
  }
  return OCI_SUCCESS;
}

// Hands out the address of the instance's indicator array, not a copy.
sword ObjectGetInd(TAnyHandle, TOptionalError, TNetObjectInstance* instance, void** nullStruct) {
  if (nullStruct == nullptr) return OCI_INVALID_HANDLE;
  *nullStruct = instance->GetIndicatorArray();
  return OCI_SUCCESS;
}

// An absent handle counts as null. For an instance that is not a REF the null flag alone decides,
// since the cast below then gives nullptr.
boolean RefIsNull(TAnyHandle, TOptionalHandle<TNetObjectInstance> ref) {
  if (ref == nullptr || ref->GetNull()) return 1;
  // A REF without bytes is null whatever its indicator says.
  const auto* held = dynamic_cast<const TNetRefInstance*>(ref.Handle);
  return held != nullptr && held->Bytes().empty() ? 1 : 0;
}

// An unknown type is a success with *type nil, so callers must test the result and not just the
// return code. The version, duration and get option are not used.
sword TypeByName(TNetHandle* env, TOptionalError, TNetServiceContext* ctx, const OraText* schema,
                 ub4 schemaLength, const OraText* name, ub4 nameLength, const OraText*, ub4, ub2, int, void** type) {
  if (type == nullptr) return OCI_INVALID_HANDLE;
  *type = nullptr;
  const bool utf16 = Utf16Of(env);
  // A null name pointer is passed with length 0, whatever length came with it.
  TNetTypeDescriptor* found = ctx->GetTypeByName(OCITextLenToString(utf16, schema, schema ? schemaLength : 0),
                                                 OCITextLenToString(utf16, name, name ? nameLength : 0));
  if (found != nullptr) *type = found->GetHandle();
  return OCI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Collections

sword CollSize(TAnyHandle, TOptionalError, TNetCollectionInstance* coll, sb4* size) {
  // Counts positions, deleted ones included, so it bounds the valid indexes. TableSize reports the
  // elements that exist: 5 positions with 2 deleted give 5 here and 3 there.
  if (size != nullptr) *size = coll->Count();
  return OCI_SUCCESS;
}

sword TableSize(TAnyHandle, TOptionalError, TNetCollectionInstance* coll, sb4* size) {
  if (size != nullptr) *size = coll->ExistingCount();
  return OCI_SUCCESS;
}

sword CollTrim(TAnyHandle, TOptionalError error, sb4 count, TNetCollectionInstance* coll) {
  // A refused trim reports the current count: 4 asked of a collection of 3 reads "given trim size
  // [4] must be less than or equal to [3]".
  if (!coll->Trim(count))
    return Fail(error, kOraTrimBeyondSize, "given trim size [" + std::to_string(count) +
                                               "] must be less than or equal to [" + std::to_string(coll->Count()) + "]");
  return OCI_SUCCESS;
}

sword CollAppend(TAnyHandle, TOptionalError error, const void* elem, const void* elemInd, TNetCollectionInstance* coll) {
  // The position is added first and filled afterwards. When none can be added, the error names the
  // index it would have had: a full collection of 10 reports [10] against [0] to [9].
  if (!coll->Append()) return IndexOutOfRange(error, coll->Count(), int64_t(coll->Count()) - 1);
  const int32_t n = coll->Count() - 1;
  try {
    if (!coll->AssignFromValue(n, elem, IndicatorAt(elemInd))) {
      // Takes the new position back, so a failed append leaves the count as it was. The exception
      // path below does the same.
      coll->Trim(1);
      return OCI_INVALID_HANDLE;
    }
  } catch (const std::exception& e) {
    // Undone before the error is recorded.
    coll->Trim(1);
    return Recorded(e, error, coll);
  }
  return OCI_SUCCESS;
}

// Replaces the target's content as a whole; a failure is converted through the target's
// connection.
sword CollAssign(TAnyHandle, TOptionalError error, TNetCollectionInstance* source, TNetCollectionInstance* target) {
  try {
    target->Assign(*source);
  } catch (const std::exception& e) {
    return Recorded(e, error, target);
  }
  return OCI_SUCCESS;
}

sword CollAssignElem(TAnyHandle, TOptionalError error, sb4 index, const void* elem, const void* elemInd,
                     TNetCollectionInstance* coll) {
  // The range is checked before existence so that the two failures get their own numbers. In a
  // collection of 3, index 3 gives 22165, while index 1 after its deletion gives 22160.
  if (index < 0 || index >= coll->Count()) return IndexOutOfRange(error, index, int64_t(coll->Count()) - 1);
  if (!coll->Exists(index)) return NoElementAt(error, index);
  try {
    if (!coll->AssignFromValue(index, elem, IndicatorAt(elemInd))) return OCI_INVALID_HANDLE;
  } catch (const std::exception& e) {
    return Recorded(e, error, coll);
  }
  return OCI_SUCCESS;
}

sword CollGetElem(TAnyHandle, TOptionalError, TNetCollectionInstance* coll, sb4 index, boolean* exists, void** elem,
                  void** elemInd) {
  // A position without an element is no error here: the call succeeds with exists 0 and nil
  // pointers, so callers must look at exists.
  const bool there = coll->Exists(index);
  if (exists != nullptr) *exists = there ? 1 : 0;
  // The address of the element's slot in the collection; for an element held by handle that is the
  // place of the handle.
  if (elem != nullptr) *elem = there ? coll->GetValuePtr(index) : nullptr;
  if (elemInd != nullptr) *elemInd = there ? coll->GetIndicatorPtr(index) : nullptr;
  return OCI_SUCCESS;
}

// Deleted positions of a nested table are passed over.
sword TableNext(TAnyHandle, TOptionalError, sb4 index, TNetCollectionInstance* coll, sb4* next, boolean* exists) {
  // A negative result means no element follows. The caller's index is then handed back unchanged
  // and exists is 0.
  const int32_t n = coll->Next(index);
  if (next != nullptr) *next = n >= 0 ? n : index;
  if (exists != nullptr) *exists = n >= 0 ? 1 : 0;
  return OCI_SUCCESS;
}

sword TableDelete(TAnyHandle, TOptionalError error, sb4 index, TNetCollectionInstance* coll) {
  // Only a nested table can have single positions deleted; other collections are refused.
  auto* table = dynamic_cast<TNetNestedTableInstance*>(coll);
  if (table == nullptr) return Fail(error, NetOraError(oraInconsistentTypes).Number, "inconsistent datatypes");
  // An index beyond the end and one already deleted both give 22160 here, unlike in
  // CollAssignElem, which checks the range first.
  if (!table->Exists(index)) return NoElementAt(error, index);
  table->Delete(index);
  return OCI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Texts

sword StringAllocSize(TAnyHandle, TOptionalError, TNetString* text, ub4* size) {
  if (size != nullptr) *size = text->GetAllocSize();
  return OCI_SUCCESS;
}

ub4 StringSize(TAnyHandle, TNetString* text) { return text->GetSize(); }

// The text's own storage, which may be nil. The cast only drops const to suit the entry's
// signature.
OraText* StringPtr(TAnyHandle, TNetString* text) { return const_cast<OraText*>(text->GetPtr()); }

// Text pointers live in packed instance images: read and written bytewise.
void* LoadPointer(void** cell) {
  // A packed image may put the cell at an unaligned address, where reading *cell directly would be
  // undefined.
  void* p = nullptr;
  std::memcpy(&p, cell, sizeof p);
  return p;
}
// Overwrites without freeing what the cell held, so callers store only into a nil cell or after
// freeing its text.
void StorePointer(void** cell, void* p) { std::memcpy(cell, &p, sizeof p); }

// The text a text pointer holds: false when it holds something else.
bool HeldText(void** target, TNetString*& text) {
  // A nil cell is a success with text null, which lets the callers below make a new text. Only a
  // handle that is no text returns false.
  text = nullptr;
  void* held = LoadPointer(target);
  if (held == nullptr) return true;
  text = TNetHandle::Checked<TNetString>(held);
  return text != nullptr;
}

// An existing text is reused, so the handle in the caller's cell stays the same. A new one is
// stored at once, so the cell already holds it if the step that follows fails.
TNetString* HeldOrNewText(TNetHandle* env, void** target, TNetString* held) {
  if (held != nullptr) return held;
  auto* made = new TNetString(TextOwner(env));
  StorePointer(target, made->GetHandle());
  return made;
}

// Size 0 frees the text and leaves the pointer nil.
sword StringResize(TNetHandle* env, TOptionalError, ub4 size, void** target) {
  TNetString* text = nullptr;
  if (target == nullptr || !HeldText(target, text)) return OCI_INVALID_HANDLE;
  if (size == 0) {
    // The text is freed while the cell still names it, and the cell is cleared right after, so no
    // dead handle stays behind.
    TNetTextCells::FreeText(text);
    StorePointer(target, nullptr);
    return OCI_SUCCESS;
  }
  HeldOrNewText(env, target, text)->Resize(size);
  return OCI_SUCCESS;
}

sword StringAssign(TNetHandle* env, TOptionalError, TNetString* source, void** target) {
  TNetString* text = nullptr;
  if (target == nullptr || !HeldText(target, text)) return OCI_INVALID_HANDLE;
  // The target keeps a text object of its own; the source's handle is not stored.
  HeldOrNewText(env, target, text)->Assign(*source);
  return OCI_SUCCESS;
}

sword StringAssignText(TNetHandle* env, TOptionalError, const OraText* source, ub4 length, void** target) {
  TNetString* text = nullptr;
  if (target == nullptr || !HeldText(target, text)) return OCI_INVALID_HANDLE;
  // A null source makes an empty text and ignores the length given. Unlike a resize to 0, this
  // leaves the target with a text and not with nil.
  if (source == nullptr) length = 0;
  HeldOrNewText(env, target, text)->SetText(source, length);
  return OCI_SUCCESS;
}

// ---------------------------------------------------------------------------
// REFs

// The referenced object (owned by the REF); nil for a null REF. A REF whose
// object is gone answers as the client library does, ORA-21700.
sword ObjectFromRef(TAnyHandle, TNetServiceContext* ctx, TOptionalError error, TNetRefInstance* ref, void*, int, ub2,
                    int, void** object) {
  if (object == nullptr) return OCI_INVALID_HANDLE;
  *object = nullptr;
  // A null REF is answered before Pin is called, as a success with *object nil.
  if (ref->GetNull()) return OCI_SUCCESS;
  // A failed pin query leaves the entry with its error, as the server gave
  // it (TDirectEntry).
  TNetObjectInstance* pinned = ref->Pin(*ctx, error);
  // Pin returning nothing is a missing object; other failures leave as exceptions.
  if (pinned == nullptr) {
    if (error != nullptr) error->Set(oraObjectMissing);
    return OCI_ERROR;
  }
  *object = pinned->GetHandle();
  return OCI_SUCCESS;
}

// Into the target's REF, or a new one when the target holds none.
sword RefAssign(TNetHandle* env, TOptionalError error, TNetRefInstance* source, void** target) {
  if (target == nullptr) return OCI_INVALID_HANDLE;
  void* held = LoadPointer(target);
  TNetRefInstance* into = nullptr;
  if (held != nullptr) {
    // A handle that is no REF is refused before anything is changed.
    into = TNetHandle::Checked<TNetRefInstance>(held);
    if (into == nullptr) return OCI_INVALID_HANDLE;
  }
  try {
    if (into == nullptr) {
      // The unique_ptr holds the new REF until Assign has succeeded. If that throws, the REF is
      // freed and the target stays nil.
      auto made = std::make_unique<TNetRefInstance>(TextOwner(env), source->Type(), source->Duration());
      made->Assign(*source);
      StorePointer(target, made.release()->GetHandle());
      return OCI_SUCCESS;
    }
    into->Assign(*source);
  } catch (const std::exception& e) {
    // For a REF that was still being made, into is null, so Recorded works without a connection.
    return Recorded(e, error, into);
  }
  return OCI_SUCCESS;
}

// Empties the REF in place; its handle stays valid for the caller.
void RefClear(TAnyHandle, TNetRefInstance* ref) { ref->Clear(); }

boolean RefIsEqual(TAnyHandle, TNetRefInstance* x, TNetRefInstance* y) {
  // A null REF equals nothing, not even another null REF or itself.
  return !x->GetNull() && !y->GetNull() && x->Bytes() == y->Bytes() ? 1 : 0;
}

// Upper-case hexadecimal digits of the REF bytes; a buffer that cannot take
// them all gets an error and nothing written.
sword RefToHex(TAnyHandle, TOptionalError error, TNetRefInstance* ref, OraText* hex, ub4* hexLength) {
  constexpr int32_t kOraHexBufferTooSmall = 22171;
  static const char kDigits[] = "0123456789ABCDEF";
  // A null buffer is accepted only with length 0, which succeeds for a REF without bytes and
  // otherwise ends in the size error below.
  if (hexLength == nullptr || (hex == nullptr && *hexLength != 0)) return OCI_INVALID_HANDLE;
  // One arm is a temporary, so the whole expression is one; binding it to the const reference
  // keeps it alive to the end of the function.
  const TBytes& bytes = ref->GetNull() ? TBytes() : ref->Bytes();
  // Two digits a byte: 40 bytes need 80. No terminator is counted or written, and on failure
  // *hexLength keeps the caller's value.
  if (size_t(*hexLength) < bytes.size() * 2)
    return Fail(error, kOraHexBufferTooSmall, "the buffer is too small for the hexadecimal REF");
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The high half comes first: 0x3A becomes "3" and then "A".
    hex[2 * i] = OraText(kDigits[bytes[i] >> 4]);
    hex[2 * i + 1] = OraText(kDigits[bytes[i] & 0x0F]);
  }
  *hexLength = ub4(bytes.size() * 2);
  return OCI_SUCCESS;
}

}  // namespace

// Pairs each client entry with the function above that serves it. Those functions are local to
// this namespace, so a new one can be reached from outside only through a row here.
std::span<const TDirectEntryInfo> DirectObjectEntries() {
  static const TDirectEntryInfo entries[] = {
      DirectEntry<oci8::OCIObjectNew, &ObjectNew>(),
      DirectEntry<oci8::OCIObjectCopy, &ObjectCopy>(),
      DirectEntry<oci8::OCIObjectFree, &ObjectFree>(),
      DirectEntry<oci8::DirectObjectImage, &ObjectImage>(),
      DirectEntry<oci8::DirectObjectText, &ObjectText>(),
      DirectEntry<oci8::DirectObjectPrefetch, &ObjectPrefetch>(),
      DirectEntry<oci8::OCIObjectGetAttr, &ObjectGetAttr>(),
      DirectEntry<oci8::OCIObjectSetAttr, &ObjectSetAttr>(),
      DirectEntry<oci8::OCIObjectGetInd, &ObjectGetInd>(),
      DirectEntry<oci8::OCIRefIsNull, &RefIsNull>(),
      DirectEntry<oci8::DirectObjectFromRef, &ObjectFromRef>(),
      DirectEntry<oci8::OCIRefAssign, &RefAssign>(),
      DirectEntry<oci8::OCIRefClear, &RefClear>(),
      DirectEntry<oci8::OCIRefIsEqual, &RefIsEqual>(),
      DirectEntry<oci8::OCIRefToHex, &RefToHex>(),
      DirectEntry<oci8::OCITypeByName, &TypeByName>(),
      DirectEntry<oci8::OCICollSize, &CollSize>(),
      DirectEntry<oci8::OCITableSize, &TableSize>(),
      DirectEntry<oci8::OCICollTrim, &CollTrim>(),
      DirectEntry<oci8::OCICollAppend, &CollAppend>(),
      DirectEntry<oci8::OCICollAssign, &CollAssign>(),
      DirectEntry<oci8::OCICollAssignElem, &CollAssignElem>(),
      DirectEntry<oci8::OCICollGetElem, &CollGetElem>(),
      DirectEntry<oci8::OCITableNext, &TableNext>(),
      DirectEntry<oci8::OCITableDelete, &TableDelete>(),
      DirectEntry<oci8::OCIStringAllocSize, &StringAllocSize>(),
      DirectEntry<oci8::OCIStringSize, &StringSize>(),
      DirectEntry<oci8::OCIStringPtr, &StringPtr>(),
      DirectEntry<oci8::OCIStringResize, &StringResize>(),
      DirectEntry<oci8::OCIStringAssign, &StringAssign>(),
      DirectEntry<oci8::OCIStringAssignText, &StringAssignText>(),
  };
  // The span refers to the static table, which is built on the first call and stays valid for the
  // rest of the program; its length follows the number of rows.
  return entries;
}

}  // namespace kw
