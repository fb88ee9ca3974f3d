/*
 * Resolves attribute paths such as A[3].B against nested type descriptors, and manages the
 * references that attributes and object values hold on their types. Resolve walks a path step by
 * step: each step becomes a TAttributeChain link, and the type of the attribute found is searched
 * for the next one. FindAttribute keeps only the attribute and deletes the chain, while
 * AttributeChainByName passes the chain to its caller. The TDBObject accessors here report NULL
 * and ignore writes, so a value class with real data must override them.
 */
#include "memdata/MemData.ObjectTypes.h"

#include <cctype>
#include <charconv>

#include "base/KwFormat.h"
#include "base/KwTextUtils.h"
#include "memdata/MemData.Errors.h"

namespace kw {

TAttribute::~TAttribute() { ReleaseShared(objectType_); }

void TAttribute::SetObjectType(TObjectType* value) {
  if (value == objectType_) return;
  // Take the new reference before dropping the old one: the old type's attributes may hold the
  // last reference to value, and releasing first would then destroy it.
  if (value) value->AddRef();
  ReleaseShared(objectType_);
  objectType_ = value;
}

TAttributeChain::TAttributeChain(TAttribute* attribute, TAttributeChain* outer, int32_t index)
    : Attribute(attribute), Index(index), Outer(outer) {
  if (outer) outer->Inner = this;
}

// Each link is cut on both sides before its neighbour is deleted, so the recursion runs outwards
// and never comes back. Deleting B in A-B-C first detaches and deletes A, then C.
TAttributeChain::~TAttributeChain() {
  if (Outer) {
    TAttributeChain* o = Outer;
    Outer = nullptr;
    o->Inner = nullptr;
    delete o;
  }
  if (Inner) {
    TAttributeChain* i = Inner;
    Inner = nullptr;
    i->Outer = nullptr;
    delete i;
  }
}

TAttributeChain* TAttributeChain::GetFirst() {
  TAttributeChain* c = this;
  while (c->Outer) c = c->Outer;
  return c;
}

TAttributeChain* TAttributeChain::GetLast() {
  TAttributeChain* c = this;
  while (c->Inner) c = c->Inner;
  return c;
}

// Starts at this link, so call it on the first one to get the whole path.
std::string TAttributeChain::AsString() const {
  std::string s;
  for (const TAttributeChain* c = this; c; c = c->Inner) {
    if (c->Index >= 0) {
      s += "[" + std::to_string(c->Index) + "]";
    } else {
      if (!s.empty()) s += ".";
      s += c->Attribute->Name;
    }
  }
  return s;
}

TObjectType::~TObjectType() { Attributes.Clear(); }

TAttribute* TObjectType::AddAttribute(std::unique_ptr<TAttribute> attr) {
  attr->Owner = this;
  // Numbers start at 1, while GetAttribute counts from 0.
  attr->AttributeNo = static_cast<int16_t>(Attributes.Count() + 1);
  TAttribute* raw = attr.get();
  Attributes.Add(std::move(attr));
  return raw;
}

namespace {

// Relies on the enum order: a code placed between dtObject and dtTable counts as an object kind.
bool IsObjectKind(TDataTypeCode t) { return t >= dtObject && t <= dtTable; }

}  // namespace

// For "A[3].B" the passes take "A", leaving "[3].B", then "[3].", leaving "B", then "B", which
// ends the walk. Matching ignores case.
TAttributeChain* TObjectType::Resolve(const std::string& path) {
  std::string rest = UpperCase(path);
  TObjectType* type = this;
  TAttributeChain* last = nullptr;
  auto fail = [&]() -> TAttributeChain* {
    delete last;  // deletes the whole chain
    return nullptr;
  };
  for (;;) {
    size_t start = 0;
    while (start < rest.size() && static_cast<unsigned char>(rest[start]) <= ' ') ++start;
    rest.erase(0, start);
    int32_t index = -1;
    const size_t d = rest.find('.');
    const size_t b = rest.find('[');
    const bool hasDot = d != std::string::npos;
    const bool hasBracket = b != std::string::npos;
    std::string name;
    if (hasBracket && b == 0) {
      size_t e = rest.find(']');
      if (e == std::string::npos) return fail();
      std::string num = rest.substr(1, e - 1);
      int value = 0;
      auto res = std::from_chars(num.data(), num.data() + num.size(), value);
      // The whole text between the brackets must be a number that fits an int; "[]" and "[3x]"
      // fail.
      if (num.empty() || res.ec != std::errc() || res.ptr != num.data() + num.size()) return fail();
      index = value;
      size_t next = e + 1;
      if (next < rest.size() && rest[next] == '.') ++next;
      // An element step is looked up like a named one, so a collection type needs an attribute
      // called ELEMENT.
      name = "ELEMENT";
      rest.erase(0, next);
    } else if (hasDot && (!hasBracket || b > d)) {
      name = rest.substr(0, d);
      rest.erase(0, d + 1);
    } else if (hasBracket) {
      name = rest.substr(0, b);
      rest.erase(0, b);
    } else {
      name = rest;
      rest.clear();
    }
    TAttribute* found = nullptr;
    for (int32_t i = 0; i < type->AttributeCount(); ++i) {
      TAttribute* a = type->GetAttribute(i);
      if (UpperCase(a->Name) == name) {
        found = a;
        break;
      }
    }
    if (!found) return fail();
    last = new TAttributeChain(found, last, index);
    if (hasDot && !IsObjectKind(found->DataType)) return fail();
    // A bracket alone does not mean another step: once "[3]" has been consumed, rest is empty and
    // the walk ends.
    bool more = hasDot || (hasBracket && !rest.empty());
    if (!more) return last;
    type = found->ObjectType();
    if (!type) return fail();
  }
}

TAttribute* TObjectType::FindAttribute(const std::string& path) {
  TAttributeChain* last = Resolve(path);
  if (!last) return nullptr;
  TAttribute* a = last->Attribute;
  delete last;
  return a;
}

TAttributeChain* TObjectType::AttributeChainByName(const std::string& path) {
  TAttributeChain* last = Resolve(path);
  if (!last) throw Exception(Format(memdata_msg::AttributeNotFound, {path}));
  return last->GetFirst();
}

TAttribute* TObjectType::AttributeByName(const std::string& path) {
  TAttribute* a = FindAttribute(path);
  if (!a) throw Exception(Format(memdata_msg::AttributeNotFound, {path}));
  return a;
}

TDBObject::~TDBObject() { ReleaseShared(objectType_); }

void TDBObject::SetObjectType(TObjectType* value) {
  if (value == objectType_) return;
  if (value) value->AddRef();
  ReleaseShared(objectType_);
  objectType_ = value;
}

// With noCopy true the caller has nothing to free.
void TDBObject::GetAttributeValue(const std::string&, void*& valuePtr, uint16_t& length, bool& isBlank,
                                  bool& noCopy) {
  valuePtr = nullptr;
  length = 0;
  isBlank = true;
  noCopy = true;
}

void TDBObject::SetAttributeValue(const std::string&, const void*, uint16_t) {}

bool TDBObject::GetAttrIsNull(const std::string&) { return true; }

}  // namespace kw
