#include "StandInObjects.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetHandles.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetParams.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetTypeCache.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw::standin {

namespace {

constexpr uint32_t kNumberBytes = 22;
constexpr uint32_t kDateBytes = 8;
constexpr uint32_t kPointerBytes = 8;
constexpr uint32_t kBinaryFloatBytes = 4;

uint32_t RoundUp(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }

// One attribute entry of an instance in its image: where it lies and how
// many bytes of the instance's slot it takes (0 for an embedded object,
// whose attributes are entries of their own).
struct TField {
  int32_t Entry;
  uint32_t Offset;
  uint32_t Size;
  // An object held by pointer: the instance's slot holds its handle, the
  // image the pointer to its image.
  bool Instance = false;
};

struct TLayout {
  std::vector<TField> Fields;
  uint32_t Size = 0;
  bool Align8 = false;
};

bool IsPointerAligned8(uint16_t code) {
  switch (code) {
    case OCI_TYPECODE_VARCHAR:
    case OCI_TYPECODE_VARCHAR2:
    case OCI_TYPECODE_CHAR:
    case OCI_TYPECODE_NCHAR:
    case OCI_TYPECODE_NVARCHAR2:
    case OCI_TYPECODE_RAW:
    case OCI_TYPECODE_REF:
    case OCI_TYPECODE_NAMEDCOLLECTION:
    case OCI_TYPECODE_VARRAY:
    case OCI_TYPECODE_TABLE:
    case OCI_TYPECODE_CLOB:
    case OCI_TYPECODE_NCLOB:
    case OCI_TYPECODE_BLOB:
    case OCI_TYPECODE_BFILE:
    case OCI_TYPECODE_CFILE:
    case OCI_TYPECODE_TIMESTAMP:
    case OCI_TYPECODE_TIMESTAMP_TZ:
    case OCI_TYPECODE_TIMESTAMP_LTZ:
    case OCI_TYPECODE_INTERVAL_YM:
    case OCI_TYPECODE_INTERVAL_DS:
      return true;
    default:
      return false;
  }
}

// Lays out entries [first, end) of a type as the client library does: the
// pointer-valued kinds and binary floats on 8-byte boundaries, NUMBER and
// DATE unpadded, an embedded object in place (on 8 bytes when it has such
// an attribute, its size then rounded to 4), an object held by reference
// as a pointer on 4 bytes.
// levelStarts: the entries that begin a subtype's own attributes, each on
// 8 bytes once an attribute before it was put on 8 bytes for its kind.
void Place(const TNetTypeDescriptor& type, size_t first, size_t end, uint32_t base, TLayout& out, uint32_t& size,
           bool& align8, const std::vector<size_t>& levelStarts = {}) {
  bool kindAligned8 = false;
  for (size_t i = first; i < end && i < type.Entries.size();) {
    const TNetObjectParam& e = *type.Entries[i];
    if (kindAligned8 && std::find(levelStarts.begin(), levelStarts.end(), i) != levelStarts.end()) {
      size = RoundUp(size, 8);
      align8 = true;
    }
    if (e.IsEmbedded()) {
      TLayout nested;
      uint32_t nestedSize = 0;
      bool nestedAlign8 = false;
      const size_t nestedEnd = i + 1 + size_t(e.NestedCount);
      Place(type, i + 1, nestedEnd, 0, nested, nestedSize, nestedAlign8);
      if (nestedAlign8) {
        size = RoundUp(size, 8);
        align8 = true;
        nestedSize = RoundUp(nestedSize, 4);
      }
      out.Fields.push_back({int32_t(i), base + size, 0});
      for (const TField& f : nested.Fields) out.Fields.push_back({f.Entry, base + size + f.Offset, f.Size, f.Instance});
      size += nestedSize;
      i = nestedEnd;
      continue;
    }
    uint32_t bytes = kPointerBytes;
    switch (e.TypeCode) {
      case OCI_TYPECODE_NUMBER:
      case OCI_TYPECODE_INTEGER:
      case OCI_TYPECODE_DECIMAL:
      case OCI_TYPECODE_FLOAT:
      case OCI_TYPECODE_DOUBLE:
        bytes = kNumberBytes;
        break;
      case OCI_TYPECODE_DATE: bytes = kDateBytes; break;
      case OCI_TYPECODE_BFLOAT:
        bytes = kBinaryFloatBytes;
        size = RoundUp(size, 8);
        align8 = kindAligned8 = true;
        break;
      case OCI_TYPECODE_BDOUBLE:
        size = RoundUp(size, 8);
        align8 = kindAligned8 = true;
        break;
      case OCI_TYPECODE_OBJECT:
        // A separate instance: a pointer.
        size = RoundUp(size, 4);
        align8 = true;
        break;
      default:
        if (IsPointerAligned8(e.TypeCode)) {
          size = RoundUp(size, 8);
          align8 = kindAligned8 = true;
        }
        break;
    }
    out.Fields.push_back({int32_t(i), base + size, std::min(bytes, ValueSlotSize(e)),
                          e.TypeCode == OCI_TYPECODE_OBJECT && e.HoldsInstance()});
    size += bytes;
    ++i;
  }
}

// The entries where the own attributes of each subtype level begin: after
// as many top-level attributes as each supertype has.
std::vector<size_t> LevelStarts(const TNetTypeDescriptor& type) {
  std::vector<size_t> starts;
  const TNetTypeDescriptor* t = &type;
  for (int depth = 0; depth < 64 && !t->SuperName.empty() && t->Context() != nullptr; ++depth) {
    t = t->Context()->TypeCache().GetTypeByName(t->SuperSchema, t->SuperName);
    if (t == nullptr || t->Attributes.size() >= type.Attributes.size()) break;
    const TNetObjectParam* own = type.Attributes[t->Attributes.size()];
    for (size_t i = 0; i < type.Entries.size(); ++i)
      if (type.Entries[i].get() == own) starts.push_back(i);
  }
  return starts;
}

TLayout LayoutOf(const TNetTypeDescriptor& type) {
  TLayout layout;
  Place(type, 0, type.Entries.size(), 0, layout, layout.Size, layout.Align8, LevelStarts(type));
  return layout;
}

struct TImage {
  TNetStructInstance* Handle = nullptr;
  const TNetTypeDescriptor* Type = nullptr;
  TLayout Layout;
  std::unique_ptr<uint64_t[]> Storage;  // 8-byte aligned, as the client library's
  std::vector<uint8_t> Shadow;          // the image as last made equal to the instance
  bool Owned = false;
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(Storage.get()); }
};

struct TImages {
  std::recursive_mutex Lock;
  std::map<void*, std::unique_ptr<TImage>> ByImage;
  std::map<void*, void*> ByHandle;
  struct TParam {
    void** Cells;
    bool Define;
  };
  std::map<void*, TParam> Params;  // object binds and defines by handle
};

TImages& Images() {
  static TImages* images = new TImages;  // never destroyed: instances may be freed at exit
  return *images;
}

TNetStructInstance* StructOf(const void* p) {
  auto* instance = TNetHandle::Checked<TNetObjectInstance>(p);
  return instance != nullptr ? dynamic_cast<TNetStructInstance*>(instance) : nullptr;
}

// Whether the record still stands for a live instance of its type.
// Whether the record still stands for a live instance of its type (an
// instance may outlive the type cache of a closed connection).
bool Current(const TImage& image) {
  return StructOf(image.Handle) == image.Handle && image.Handle->Type() == image.Type &&
         TNetHandle::IsLive(image.Type);
}

void* PointerAt(const uint8_t* p) {
  void* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void PutPointer(uint8_t* p, void* v) { std::memcpy(p, &v, sizeof v); }

// The image of the instance an object slot holds (none for none).
void* SlotAsImage(const uint8_t* slot) {
  void* handle = PointerAt(slot);
  return handle != nullptr ? ToImage(handle, false) : nullptr;
}

void Drop(void* image);

// An object slot takes the instance behind an image: the instance it held
// goes (the slot owned it), with its image.
void SetSlotFromImage(uint8_t* slot, void* image) {
  void* handle = image != nullptr ? ToHandle(image) : nullptr;
  void* old = PointerAt(slot);
  if (handle == old) return;
  PutPointer(slot, handle);
  if (TNetStructInstance* gone = StructOf(old)) {
    auto& byHandle = Images().ByHandle;
    if (auto it = byHandle.find(old); it != byHandle.end()) Drop(it->second);
    delete gone;
  }
}

// Instance to image for every field.
void Load(TImage& image) {
  for (const TField& f : image.Layout.Fields)
    if (f.Size > 0) {
      const uint8_t* slot = image.Handle->GetValuePtr(f.Entry);
      if (slot == nullptr) continue;
      if (f.Instance) PutPointer(image.Bytes() + f.Offset, SlotAsImage(slot));
      else std::memcpy(image.Bytes() + f.Offset, slot, f.Size);
    }
  std::memcpy(image.Shadow.data(), image.Bytes(), image.Layout.Size);
}

// Image to instance for every field.
void Flush(TImage& image) {
  for (const TField& f : image.Layout.Fields)
    if (f.Size > 0) {
      uint8_t* slot = image.Handle->GetValuePtr(f.Entry);
      if (slot == nullptr) continue;
      if (f.Instance) SetSlotFromImage(slot, PointerAt(image.Bytes() + f.Offset));
      else std::memcpy(slot, image.Bytes() + f.Offset, f.Size);
    }
  std::memcpy(image.Shadow.data(), image.Bytes(), image.Layout.Size);
}

// After a call: a field the instance changed goes to the image, one
// changed through the image (a text assigned into its slot) to the
// instance.
void Merge(TImage& image) {
  for (const TField& f : image.Layout.Fields) {
    if (f.Size == 0) continue;
    uint8_t* slot = image.Handle->GetValuePtr(f.Entry);
    if (slot == nullptr) continue;
    uint8_t* mine = image.Bytes() + f.Offset;
    const uint8_t* before = image.Shadow.data() + f.Offset;
    if (f.Instance) {
      void* now = SlotAsImage(slot);
      if (now != PointerAt(before)) PutPointer(mine, now);
      else if (PointerAt(mine) != PointerAt(before)) SetSlotFromImage(slot, PointerAt(mine));
      continue;
    }
    if (std::memcmp(slot, before, f.Size) != 0)
      std::memcpy(mine, slot, f.Size);
    else if (std::memcmp(mine, before, f.Size) != 0)
      std::memcpy(slot, mine, f.Size);
  }
  std::memcpy(image.Shadow.data(), image.Bytes(), image.Layout.Size);
}

void Drop(void* image) {
  TImages& all = Images();
  auto it = all.ByImage.find(image);
  if (it == all.ByImage.end()) return;
  auto h = all.ByHandle.find(it->second->Handle);
  if (h != all.ByHandle.end() && h->second == image) all.ByHandle.erase(h);
  all.ByImage.erase(it);
}

// Records whose instance is gone (freed with the collection or object that
// held it) are forgotten.
void DropStale() {
  TImages& all = Images();
  std::vector<void*> stale;
  for (auto& [image, record] : all.ByImage)
    if (!Current(*record)) stale.push_back(image);
  for (void* image : stale) Drop(image);
}

void FlushAll() {
  DropStale();
  for (auto& [image, record] : Images().ByImage) Flush(*record);
}

void MergeAll() {
  DropStale();
  for (auto& [image, record] : Images().ByImage) Merge(*record);
}

const TNetObjectParam* ElementOf(void* collection) {
  auto* coll = dynamic_cast<TNetCollectionInstance*>(TNetHandle::Checked<TNetObjectInstance>(collection));
  if (coll == nullptr || !TNetHandle::IsLive(coll->Type()) || coll->Type()->Element == nullptr) return nullptr;
  return &coll->ElementDescriptor();
}

}  // namespace

TObjectCallScope::TObjectCallScope() : lock_(Images().Lock) { FlushAll(); }

TObjectCallScope::~TObjectCallScope() {
  if (lock_.owns_lock()) MergeAll();
}

void TObjectCallScope::Release() { lock_.unlock(); }

void TObjectCallScope::Reacquire() { lock_.lock(); }

void* ToHandle(const void* p) {
  if (p == nullptr) return nullptr;
  TImages& all = Images();
  auto it = all.ByImage.find(const_cast<void*>(p));
  if (it == all.ByImage.end() || !Current(*it->second)) return const_cast<void*>(p);
  return it->second->Handle->GetHandle();
}

void* ToImage(void* p, bool owned) {
  TNetStructInstance* instance = StructOf(p);
  if (instance == nullptr || !TNetHandle::IsLive(instance->Type())) return p;
  TImages& all = Images();
  auto found = all.ByHandle.find(p);
  if (found != all.ByHandle.end()) {
    TImage& record = *all.ByImage.at(found->second);
    if (Current(record)) {
      record.Owned = record.Owned || owned;
      return found->second;
    }
    Drop(found->second);
  }
  auto record = std::make_unique<TImage>();
  record->Handle = instance;
  record->Type = instance->Type();
  record->Layout = LayoutOf(*record->Type);
  const uint32_t words = std::max<uint32_t>(1, (record->Layout.Size + 7) / 8);
  record->Storage = std::make_unique<uint64_t[]>(words);
  record->Shadow.assign(size_t(words) * 8, 0);
  record->Owned = owned;
  Load(*record);
  void* image = record->Bytes();
  all.ByHandle[p] = image;
  all.ByImage[image] = std::move(record);
  return image;
}

void ForgetImage(void* image) { Drop(image); }

void ForgetDeadImages() {
  std::lock_guard<std::recursive_mutex> g(Images().Lock);
  DropStale();
}

void* ElementOut(void* collection, void* slot) {
  const TNetObjectParam* element = ElementOf(collection);
  if (slot == nullptr || element == nullptr || !element->HoldsInstance()) return slot;
  void* held = nullptr;
  std::memcpy(&held, slot, sizeof held);
  if (element->TypeCode == OCI_TYPECODE_OBJECT) return ToImage(held, false);
  if (element->TypeCode == OCI_TYPECODE_NAMEDCOLLECTION || element->TypeCode == OCI_TYPECODE_VARRAY ||
      element->TypeCode == OCI_TYPECODE_TABLE)
    return held;
  return slot;
}

const void* ElementIn(void* collection, const void* elem) {
  const TNetObjectParam* element = ElementOf(collection);
  if (elem == nullptr || element == nullptr || !element->HoldsInstance()) return elem;
  if (element->TypeCode == OCI_TYPECODE_OBJECT) {
    void* handle = ToHandle(elem);
    return handle != elem ? handle : nullptr;
  }
  if (element->TypeCode == OCI_TYPECODE_NAMEDCOLLECTION || element->TypeCode == OCI_TYPECODE_VARRAY ||
      element->TypeCode == OCI_TYPECODE_TABLE)
    return TNetHandle::IsLive(elem) ? elem : nullptr;
  return elem;
}

void NoteObjectParam(void* param, void** cells, bool define) { Images().Params[param] = {cells, define}; }

void ForgetObjectParam(void* param) { Images().Params.erase(param); }

void ForgetStatementParams(void* statement) {
  auto& params = Images().Params;
  for (auto it = params.begin(); it != params.end();) {
    auto* param = TNetHandle::Checked<TNetParam>(it->first);
    const bool gone = param == nullptr || param->Owner() == nullptr || param->Owner()->GetHandle() == statement;
    it = gone ? params.erase(it) : std::next(it);
  }
}

namespace {

// Each cell of the object params of a statement, for rows cells.
template <class F>
void ForEachCell(void* statement, uint32_t rows, TParamKinds kinds, F&& f) {
  TImages& all = Images();
  for (auto it = all.Params.begin(); it != all.Params.end();) {
    auto* param = TNetHandle::Checked<TNetParam>(it->first);
    if (param == nullptr) {
      it = all.Params.erase(it);
      continue;
    }
    const bool wanted = kinds == TParamKinds::All || (kinds == TParamKinds::Defines) == it->second.Define;
    if (!wanted || param->Owner() == nullptr || param->Owner()->GetHandle() != statement || it->second.Cells == nullptr) {
      ++it;
      continue;
    }
    const uint32_t skip = it->second.Define && param->ValueSkip > 0 ? param->ValueSkip : sizeof(void*);
    auto* base = reinterpret_cast<uint8_t*>(it->second.Cells);
    for (uint32_t r = 0; r < std::max<uint32_t>(rows, 1); ++r) {
      void* cell = nullptr;
      std::memcpy(&cell, base + size_t(r) * skip, sizeof cell);
      void* now = f(cell, it->second.Define);
      if (now != cell) std::memcpy(base + size_t(r) * skip, &now, sizeof now);
    }
    ++it;
  }
}

}  // namespace

void CellsToHandles(void* statement, uint32_t rows, TParamKinds kinds) {
  ForEachCell(statement, rows, kinds, [](void* cell, bool) { return ToHandle(cell); });
}

void CellsToImages(void* statement, uint32_t rows, TParamKinds kinds) {
  ForEachCell(statement, rows, kinds, [](void* cell, bool) { return ToImage(cell, true); });
}

void* AttributeOut(void* handle, void* valuePtr) {
  if (valuePtr == nullptr) return valuePtr;
  TImages& all = Images();
  for (auto& [image, record] : all.ByImage) {
    if (!Current(*record)) continue;
    for (const TField& f : record->Layout.Fields)
      if (record->Handle->GetValuePtr(f.Entry) == valuePtr) return record->Bytes() + f.Offset;
  }
  (void)handle;
  return valuePtr;
}

}  // namespace kw::standin
