// Object types of Direct mode: the type descriptor (the client interface's
// type handle) and its attribute descriptors, built from the server's type
// image, with the layout of an instance's value area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetParams.h"

namespace kw {

class TNetImageReader;
class TNetImageTextsCache;
class TNetObjectInstance;
class TNetPickler;
class TNetServiceContext;
class TNetTypeDescriptor;

// An attribute descriptor, a collection's element descriptor, or an object
// bind or define.
class TNetObjectParam : public TNetParam {
 public:
  using TNetParam::TNetParam;
  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  // The service context found through the owners, or nullptr.
  TNetServiceContext* GetServiceContext() const;

  // An object attribute laid out in place: its attributes follow as entries.
  bool IsEmbedded() const { return TypeCode == OCI_TYPECODE_OBJECT && !TypeKindOnly && DataType != SQLT_REF; }
  // Whether the slot holds an instance of a type with a descriptor.
  bool HoldsInstance() const;

  uint16_t TypeCode = 0;
  uint32_t MaxElements = 0;
  TNetTypeDescriptor* Type = nullptr;  // not owned
  uint32_t Offset = 0;
  int32_t SlotSize = -1;
  bool TypeKindOnly = false;
  // Entries nested in an embedded object (all depths), which follow it.
  int32_t NestedCount = 0;
  // Binds and defines of objects.
  TNetObjectInstance* Instance = nullptr;
  int16_t* InstanceIndicator = nullptr;
};

// One row of the dictionary's attribute list of a type.
struct TNetTypeAttributeRow {
  std::string Name, TypeOwner, TypeName, CharsetName;
};

class TNetTypeDescriptor : public TNetHandle {
 public:
  TNetTypeDescriptor(TNetServiceContext* context, std::string schema, std::string name);
  TNetTypeDescriptor(TNetServiceContext* context, const TBytes& oid);  // CreateByOID
  ~TNetTypeDescriptor() override;
  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t ParamGet(TNetErrorHandle* error, void** param, uint32_t position) override;
  bool FreedByCaller() const override { return false; }

  // Loading from the server (run by the context's type cache).
  void LoadShape();
  void LoadMembers();
  void LoadNamesByOID();
  // What LoadMembers learns from the dictionary: row i names top-level
  // attribute i and the type it refers to; the element's type.
  void ApplyAttributes(const std::vector<TNetTypeAttributeRow>& rows);
  void ApplyElementType(const std::string& owner, const std::string& name);

  // Parsing the images get_type_shape returns.
  void ParseTypeImage(const TBytes& image);
  void ParseLayoutImage(const TBytes& image);
  void ComputeLayout();

  // Index in Entries of the first attribute of that name (exact), -1 when none.
  int32_t FindAttribute(const std::string& name) const;
  // A new null instance of the class that fits the type; nullptr when none does.
  std::unique_ptr<TNetObjectInstance> CreateInstance(uint16_t duration) const;
  // The instance a fetched row's value is read into: one a fetch made for
  // an earlier row and the caller freed, when there is one, else a new one.
  // Its values are the earlier row's until the value is read over them.
  std::unique_ptr<TNetObjectInstance> TakeFetchInstance() const;
  // Keeps a freed instance that TakeFetchInstance made for the next row;
  // false (the caller deletes it) when it is not kept.
  bool KeepFetchInstance(TNetObjectInstance* instance) const;
  // An object type whose entries are all scalars read straight into their
  // slots: no embedded or nested object, REF, collection or opaque value.
  bool ScalarEntriesOnly() const;
  // Whether a new instance makes a handle for some entry's slot (a nested
  // object, collection, REF, opaque value, date-time or interval).
  bool EntriesMakeHandles() const;
  const TNetPickler* GetPicklerClass() const;
  TBytes Pickle(const TNetObjectInstance& instance) const;
  // texts: the encodings of the images of this fetch call, if kept.
  void Unpickle(const TBytes& image, TNetObjectInstance& instance, TNetImageTextsCache* texts = nullptr) const;

  bool IsAnyData() const { return Schema == "SYS" && Name == "ANYDATA"; }
  // Whether this type is the given one or lies under it: its supertypes
  // are followed by name through the context's type cache.
  bool IsSameOrSubtypeOf(const TNetTypeDescriptor& type) const;
  TNetServiceContext* Context() const { return context_; }
  // The environment that owns the values of instances.
  TNetHandle* ValueOwner() const;
  std::string FullName() const { return Schema.empty() ? Name : Schema + "." + Name; }

  std::string Schema, Name, SuperSchema, SuperName;
  TBytes Oid;
  uint32_t Version = 0;
  uint16_t TypeCode = 0;
  uint32_t Flags = 0;
  std::vector<TNetObjectParam*> Attributes;               // top level, not owning
  std::vector<std::unique_ptr<TNetObjectParam>> Entries;  // all, in image order
  std::unique_ptr<TNetObjectParam> Element;
  uint32_t ValueAreaSize = 0;
  bool HasLists = false;

 private:
  // depth: how deep in embedded objects the list is.
  void ParseAttributes(TNetImageReader& r, bool topLevel, int depth);
  // One element of the list; nullptr at its end.
  TNetObjectParam* ParseTypeElement(TNetImageReader& r, bool topLevel, int depth);
  std::unique_ptr<TNetObjectParam> DecodeElement(uint8_t opcode, TNetImageReader& r);
  void SetCharLength(TNetObjectParam& p) const;
  TNetServiceContext* context_;
  // Instances freed after a fetch, kept for the next rows (see
  // KeepFetchInstance); only for types whose slots hold no handles a
  // caller may own or share (LOBs, objects, REFs, collections).
  static constexpr size_t kMaxSpareInstances = 1 << 14;  // a few MB at most, for the connection's life
  mutable std::vector<TNetObjectInstance*> spare_;
  mutable int8_t reusable_ = -1;  // -1: not yet known
  mutable int8_t scalarOnly_ = -1;  // -1: not yet known
  mutable int8_t makesHandles_ = -1;  // -1: not yet known
};

}  // namespace kw
