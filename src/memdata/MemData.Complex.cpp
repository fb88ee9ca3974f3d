// Out-of-record values of complex fields (heap strings, blobs, variant
// objects) and blob access through records.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/KwFormat.h"
#include "base/KwUtf.h"
#include "memdata/MemData.Blob.h"
#include "memdata/MemData.Data.h"
#include "memdata/MemData.Errors.h"
#include "memdata/MemData.VariantObject.h"

namespace kw {

namespace {

uint8_t* At(void* base, int32_t off) { return static_cast<uint8_t*>(base) + off; }
// Record offsets need not be aligned for a pointer. Copying the bytes works at any address,
// whereas reading through a cast pointer would not be valid everywhere; the 16-bit helpers below
// do the same.
void* ReadPtr(const void* p) {
  void* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void WritePtr(void* p, const void* v) { std::memcpy(p, &v, sizeof v); }
uint16_t ReadU16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void WriteU16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }

// For these types the record slot points to a StringHeap buffer. The other complex types keep the
// handle of a reference-counted TSharedObject, so each routine below treats the two groups apart.
bool IsHeapKind(TDataTypeCode t) { return t == dtAnsiStringRef || t == dtWideStringRef || t == dtVarBytesRef; }

// Fields with a parent and calculated fields are left out of creating, copying and freeing.
bool Stored(const TFieldDesc* f) { return !f->HasParent() && f->Kind != fdkCalculated; }

}  // namespace

void CopyBlobReference(const void* sourceSlot, void* destSlot) {
  auto* src = static_cast<TSharedObject*>(ReadPtr(sourceSlot));
  auto* old = static_cast<TSharedObject*>(ReadPtr(destSlot));
  // If both slots already share the object, its count is correct and nothing may change.
  if (src == old) return;
  // The new reference is taken before the old one is dropped, and the slot is rewritten first, so
  // it never points to an object that has just been released.
  if (src) src->AddRef();
  WritePtr(destSlot, src ? src->GetHandle() : nullptr);
  ReleaseShared(old);
}

TSharedObject* TData::GetObjectRef(const void* slot) { return static_cast<TSharedObject*>(ReadPtr(slot)); }

// Neither this nor GetObjectRef touches the reference count; the caller must balance it.
void TData::SetObjectRef(void* slot, TSharedObject* obj) { WritePtr(slot, obj ? obj->GetHandle() : nullptr); }

// The slot is overwritten without releasing what it held, so it must be new or already freed. The
// record takes over the new object's reference, to be given back by FreeComplexField. Types not
// named here leave the slot untouched.
void TData::CreateComplexField(void* recBuf, TFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  void* slot = At(recBuf, field->Offset);
  if (IsHeapKind(t)) {
    WritePtr(slot, nullptr);
  } else if (t == dtBlob || t == dtMemo || t == dtWideMemo) {
    auto* blob = new TCompressedBlob(false);
    if (t == dtWideMemo) blob->SetIsUnicode(true);
    blob->SetCached();
    SetBlob(field, recBuf, blob);
  } else if (t == dtVariant) {
    auto* obj = new TVariantObject();
    WritePtr(slot, obj->GetHandle());
  }
}

// This suits a record copied byte for byte, whose slots now share their targets with the source:
// each shared buffer or object gains one reference. With createMissing, an empty object slot gets
// a fresh object instead.
void TData::AddRefComplexFields(void* recBuf, bool createMissing) {
  if (!HasComplexFields || IsAttached()) return;
  for (const auto& f : *Fields) {
    if (!Stored(f.get()) || !f->IsComplex) continue;
    void* slot = At(recBuf, f->Offset);
    if (IsHeapKind(f->DataType())) {
      StringHeap->AddRef(ReadPtr(slot));
    } else if (TSharedObject* obj = GetObjectRef(slot)) {
      obj->AddRef();
    } else if (createMissing) {
      CreateComplexField(recBuf, f.get());
    }
  }
}

void TData::FreeComplexField(void* recBuf, TFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  void* slot = At(recBuf, field->Offset);
  if (IsHeapKind(t)) {
    if (StringHeap->Empty()) return;
    void* buf = ReadPtr(slot);
    if (!buf) return;
    // The count must be read before the release, as the buffer may be gone afterwards. The slot is
    // cleared only when this was the last reference; otherwise it keeps its pointer.
    bool last = TStringHeap::RefWord(buf) == TStringHeap::kRefOne;
    StringHeap->DisposeBuf(buf);
    if (last) WritePtr(slot, nullptr);
  } else if (t >= dtBlob && t <= dtVariant) {
    TSharedObject* obj = GetObjectRef(slot);
    if (!obj) return;
    bool last = obj->RefCount() == 1;
    obj->Release();
    if (last) WritePtr(slot, nullptr);
  }
}

void TData::CopyComplexField(void* source, void* dest, TFieldDesc* field) {
  const TDataTypeCode t = field->DataType();
  if (IsHeapKind(t)) {
    // Heap values get a buffer of their own, so later changes to one record do not reach the
    // other. The pointer already in the destination is overwritten and not released, so it must
    // hold no reference that still counts.
    void* src = ReadPtr(At(source, field->Offset));
    if (!src) {
      WriteU16(At(dest, field->DataOffset), 0);
      WritePtr(At(dest, field->Offset), nullptr);
      return;
    }
    uint16_t len = ReadU16(At(source, field->DataOffset));
    // The stored length leaves out the terminator, which is copied too: length 5 means 6 bytes for
    // 8-bit text, 12 for UTF-16 and 5 for raw bytes.
    int32_t bytes = t == dtAnsiStringRef ? len + 1 : t == dtWideStringRef ? 2 * (len + 1) : len;
    void* buf = StringHeap->NewBuf(bytes);
    if (bytes > 0) std::memcpy(buf, src, static_cast<size_t>(bytes));
    WriteU16(At(dest, field->DataOffset), len);
    WritePtr(At(dest, field->Offset), buf);
  } else if (t == dtVariant) {
    auto* from = dynamic_cast<TVariantObject*>(GetObjectRef(At(source, field->Offset)));
    auto* to = dynamic_cast<TVariantObject*>(GetObjectRef(At(dest, field->Offset)));
    // The value is assigned into the destination's existing object, so both records keep separate
    // objects and no count changes. If either object is missing, nothing is copied.
    if (from && to) to->Value = from->Value;
  }
}

void TData::CreateComplexFields(void* recBuf, bool withBlobs) {
  if (!HasComplexFields || IsAttached()) return;
  for (const auto& f : *Fields)
    if (f->IsComplex && (withBlobs || !f->IsBlob) && Stored(f.get())) CreateComplexField(recBuf, f.get());
}

// The filter is the same as in CreateComplexFields. Use the same withBlobs for both, or objects
// are left behind or freed without having been created.
void TData::FreeComplexFields(void* recBuf, bool withBlobs) {
  if (!HasComplexFields || IsAttached()) return;
  for (const auto& f : *Fields)
    if (f->IsComplex && (withBlobs || !f->IsBlob) && Stored(f.get())) FreeComplexField(recBuf, f.get());
}

void TData::CopyComplexFields(void* source, void* dest, bool withBlobs) {
  if (!HasComplexFields) return;
  for (const auto& f : *Fields)
    if (f->IsComplex && (withBlobs || !f->IsBlob) && Stored(f.get())) CopyComplexField(source, dest, f.get());
}

// ---- blobs in records

TSharedObject* TData::GetFieldObject(TFieldDesc* field, void* recBuf) {
  void* p = nullptr;
  uint16_t len = 0;
  bool blank = false;
  GetField(field, recBuf, &p, len, blank);
  return static_cast<TSharedObject*>(p);
}

TBlob* TData::GetBlob(TFieldDesc* field, void* recBuf) {
  if (!field->IsBlob) throw Exception(std::string(memdata_msg::FieldNotBlob));
  auto* blob = dynamic_cast<TBlob*>(GetFieldObject(field, recBuf));
  // A blob field must always have its object, even when the field is null, so an empty slot is
  // reported with the field's name and index.
  if (!blob) {
    MemDataAssertion(Format("Object for field %s (%d) = nil", {field->Name, Fields->IndexOf(field)}), __LINE__);
  }
  return blob;
}

// The handle is stored as it is: no reference is added and the previous blob is not released. The
// caller's reference passes to the record.
void TData::SetBlob(TFieldDesc* field, void* recBuf, TBlob* blob) {
  if (!field->IsBlob) throw Exception(std::string(memdata_msg::FieldNotBlob));
  WritePtr(At(recBuf, field->Offset), blob ? blob->GetHandle() : nullptr);
}

namespace {

// Switches a blob to its rollback copy for the life of the guard.
struct RollbackView {
  // The guard acts only if it really switches the view, so a nested guard leaves the outer one's
  // setting in place. The blob must outlive the guard.
  RollbackView(TBlob* b, bool on) : blob(b), active(on && !b->UseRollback() && b->HasRollback()) {
    if (active) blob->SetUseRollback(true);
  }
  ~RollbackView() {
    if (active) blob->SetUseRollback(false);
  }
  TBlob* blob;
  bool active;
};

std::u16string BytesToWide(const std::string& b) {
  // An odd last byte is dropped: 5 bytes give 2 units.
  std::u16string w(b.size() / 2, u'\0');
  std::memcpy(w.data(), b.data(), w.size() * 2);
  return w;
}

}  // namespace

// Position, count and the result are in bytes of the form asked for, not of the form stored. A
// blob already in that form is read directly.
int64_t TData::ReadBlob(TBlob* blob, int64_t position, int64_t count, void* dest, bool fromRollback, bool asUnicode) {
  RollbackView view(blob, fromRollback);
  if (asUnicode == blob->IsUnicode()) return blob->Read(position, count, dest);
  // As in the blob's own units: nothing beyond the end, Count cut at the end.
  const int64_t size = asUnicode ? blob->GetSizeAsUnicode() : blob->GetSizeAsAnsi();
  if (position < 0 || position >= size) return 0;
  // A count of 0 means all the rest. With size 10 and position 4, a count of 0 or of 20 both
  // become 6.
  if (count == 0 || count > size - position) count = size - position;
  if (asUnicode) {
    // UTF-16 wanted from 8-bit contents.
    int64_t start = blob->UnicodeOffsetToAnsiPos(position);
    // Start and end are each mapped to the stored form and then subtracted, since the number of
    // bytes per character can differ between the two forms.
    int64_t len = blob->UnicodeOffsetToAnsiPos(position + count) - start;
    if (len <= 0) return 0;
    std::string tmp(static_cast<size_t>(len), '\0');
    // Read may deliver fewer bytes than asked for; the resize keeps the unread part out of the
    // conversion.
    tmp.resize(static_cast<size_t>(blob->Read(start, len, tmp.data())));
    std::u16string w = ConvertAnsiToWide(tmp);
    std::memcpy(dest, w.data(), w.size() * 2);
    return static_cast<int64_t>(w.size()) * 2;
  }
  int64_t start = blob->AnsiPosToUnicodeOffset(position);
  int64_t len = blob->AnsiPosToUnicodeOffset(position + count) - start;
  if (len <= 0) return 0;
  std::string tmp(static_cast<size_t>(len), '\0');
  tmp.resize(static_cast<size_t>(blob->Read(start, len, tmp.data())));
  std::string a = ConvertWideToAnsi(BytesToWide(tmp));
  std::memcpy(dest, a.data(), a.size());
  return static_cast<int64_t>(a.size());
}

void TData::WriteBlob(TBlob* blob, int64_t position, int64_t count, const void* source, bool asUnicode) {
  if (asUnicode == blob->IsUnicode()) {
    blob->Write(position, count, source);
    return;
  }
  if (asUnicode) {
    // Count is in bytes, so it is halved to get units. After conversion the length is taken from
    // the new text, as it need not be half of count.
    std::u16string w(static_cast<size_t>(count / 2), u'\0');
    std::memcpy(w.data(), source, w.size() * 2);
    std::string a = ConvertWideToAnsi(w);
    blob->Write(blob->UnicodeOffsetToAnsiPos(position), static_cast<int64_t>(a.size()), a.data());
  } else {
    std::u16string w = ConvertAnsiToWide(
        std::string_view(static_cast<const char*>(source), static_cast<size_t>(count)));
    blob->Write(blob->AnsiPosToUnicodeOffset(position), static_cast<int64_t>(w.size()) * 2, w.data());
  }
}

int64_t TData::TruncateBlob(TBlob* blob, int64_t size, bool asUnicode) {
  if (asUnicode != blob->IsUnicode())
    size = asUnicode ? blob->UnicodeOffsetToAnsiPos(size) : blob->AnsiPosToUnicodeOffset(size);
  blob->Truncate(size);
  // The size returned is in the blob's own units and may differ from the one passed in: for ASCII
  // text stored as 8-bit, a UTF-16 size of 6 comes back as 3.
  return size;
}

int64_t TData::GetBlobSizeAs(TBlob* blob, bool fromRollback, bool asUnicode) {
  RollbackView view(blob, fromRollback);
  if (asUnicode == blob->IsUnicode()) return blob->GetSize();
  return asUnicode ? blob->GetSizeAsUnicode() : blob->GetSizeAsAnsi();
}

void TData::SetBlobSize(TBlob* blob, int64_t size, bool fromRollback, bool asUnicode) {
  RollbackView view(blob, fromRollback);
  if (asUnicode == blob->IsUnicode()) {
    blob->SetSize(size);
  } else if (asUnicode) {
    // Growth counts one stored byte for each added UTF-16 unit: from 12 to 20 the blob grows by 4
    // bytes. Shrinking maps the new end onto the existing text instead.
    int64_t cur = blob->GetSizeAsUnicode();
    if (cur < size)
      blob->SetSize(blob->GetSize() + (size - cur) / 2);
    else
      blob->SetSize(blob->UnicodeOffsetToAnsiPos(size));
  } else {
    // The reverse case adds two stored bytes for each 8-bit one, so growing from 6 to 10 adds 8
    // bytes.
    int64_t cur = blob->GetSizeAsAnsi();
    if (cur < size)
      blob->SetSize(blob->GetSize() + (size - cur) * 2);
    else
      blob->SetSize(blob->AnsiPosToUnicodeOffset(size));
  }
}

int64_t TData::ReadBlobField(TFieldDesc* field, void* recBuf, int64_t position, int64_t count, void* dest,
                             bool fromRollback, bool asUnicode) {
  return ReadBlob(GetBlob(field, recBuf), position, count, dest, fromRollback, asUnicode);
}

void TData::WriteBlobField(TFieldDesc* field, void* recBuf, int64_t position, int64_t count, const void* source,
                           bool asUnicode) {
  WriteBlob(GetBlob(field, recBuf), position, count, source, asUnicode);
  // The null flag is cleared after the write, so a write that throws leaves it as it was.
  SetNull(field, recBuf, false);
}

int64_t TData::TruncateBlobField(TFieldDesc* field, void* recBuf, int64_t size, bool asUnicode) {
  int64_t applied = TruncateBlob(GetBlob(field, recBuf), size, asUnicode);
  // A blob cut to nothing makes the field null, whereas SetBlobFieldSize with size 0 leaves it not
  // null.
  if (applied == 0) SetNull(field, recBuf, true);
  return applied;
}

void TData::SetBlobFieldSize(TFieldDesc* field, void* recBuf, int64_t size, bool fromRollback, bool asUnicode) {
  SetNull(field, recBuf, false);
  SetBlobSize(GetBlob(field, recBuf), size, fromRollback, asUnicode);
}

int64_t TData::GetBlobSize(TFieldDesc* field, void* recBuf, bool fromRollback, bool asUnicode) {
  // A null field has size 0 whatever its blob still holds, and the rollback copy is not consulted
  // either.
  if (GetNull(field, recBuf)) return 0;
  return GetBlobSizeAs(GetBlob(field, recBuf), fromRollback, asUnicode);
}

}  // namespace kw
