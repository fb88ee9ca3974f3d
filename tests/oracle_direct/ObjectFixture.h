// Hand-built type images and instances for the object-type tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/KwErrors.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetBytes.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetString.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw::test {

using Bytes = std::vector<uint8_t>;

// The error code the call raises, or 0.
inline int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKwError& e) {
    return e.ErrorCode();
  }
  return 0;
}

inline void Put2(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void Put4(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Elements of a type image.
inline Bytes Number(uint8_t precision = 0, int8_t scale = 0) {
  return {pickle::opNumber, precision, uint8_t(scale)};
}
inline Bytes Varchar(uint16_t size, uint8_t form = SQLCS_IMPLICIT, uint16_t charset = 0,
                     uint8_t opcode = pickle::opVarchar) {
  Bytes b{opcode};
  Put2(b, size);
  b.push_back(form);
  Put2(b, charset);
  return b;
}
inline Bytes Op(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Embedded(std::initializer_list<Bytes> members) {
  Bytes out{pickle::opEmbeddedObject};
  for (const Bytes& m : members) out.insert(out.end(), m.begin(), m.end());
  out.push_back(pickle::opEndList);
  return out;
}
inline Bytes Collection(uint32_t maxElements, bool varray, const Bytes& element) {
  Bytes b{pickle::opCollection};
  Put4(b, 0);
  Put4(b, maxElements);
  b.push_back(varray ? pickle::kCollectionKindVarray : 2);
  // The attribute list ends; the element follows.
  b.push_back(pickle::opEndList);
  b.insert(b.end(), element.begin(), element.end());
  return b;
}

// A whole type image around the elements: header, the elements, the end
// of the list, and from version 3 the trailer (flag byte, version byte).
inline Bytes TypeImage(const Bytes& elements, uint8_t version = 1, bool opaqueMark = false, uint8_t trailerFlags = 0,
                       uint8_t trailerVersion = 1) {
  Bytes b;
  Put4(b, 0);
  b.push_back(0);
  b.push_back(version);
  Put2(b, 0);
  Put2(b, 0);  // N
  b.push_back(opaqueMark ? pickle::kHeaderOpaqueMark : 0);
  const size_t p = b.size();
  b.push_back(0);
  Put2(b, 0);
  const size_t lAt = b.size();
  Put4(b, 0);
  b.insert(b.end(), elements.begin(), elements.end());
  b.push_back(pickle::opEnd);
  const uint32_t l = uint32_t(b.size() - p - 2);
  b[lAt] = uint8_t(l >> 24), b[lAt + 1] = uint8_t(l >> 16), b[lAt + 2] = uint8_t(l >> 8), b[lAt + 3] = uint8_t(l);
  if (version >= pickle::kTypeImageVersionTrailer) {
    b.push_back(trailerFlags);
    b.push_back(trailerVersion);
  }
  return b;
}

inline Bytes Oid(uint8_t seed) {
  Bytes b(pickle::kOidSize);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + i);
  return b;
}

struct ObjectWorld {
  TNetEnvHandle env;
  TNetServiceContext ctx{&env};
  std::vector<std::unique_ptr<TNetTypeDescriptor>> types;

  explicit ObjectWorld(uint32_t mode = 0) : env(mode) {
    ctx.ServerCharsetId = 873;
    ctx.ClientCharsetId = 873;
    ctx.ServerNCharsetId = 2000;
  }
  // A loaded type from its type image; version 1, final by default.
  TNetTypeDescriptor& Type(const Bytes& elements, const std::string& name = "T", uint8_t seed = 1,
                           bool notFinal = false) {
    auto t = std::make_unique<TNetTypeDescriptor>(&ctx, "SCOTT", name);
    t->Oid = Oid(seed);
    t->Version = 1;
    t->ParseTypeImage(TypeImage(elements, 3, false, notFinal ? pickle::kTrailerFlagNotFinal : 0, 1));
    t->ComputeLayout();
    types.push_back(std::move(t));
    return *types.back();
  }
};

// Slot helpers.
inline void SetNumber(TNetObjectInstance& inst, int32_t n, const Bytes& number) {
  uint8_t* slot = inst.GetValuePtr(n);
  std::memset(slot, 0, pickle::kNumberSlot);
  slot[0] = uint8_t(number.size());
  std::memcpy(slot + 1, number.data(), number.size());
  inst.SetIndicator(n, 0);
}
inline Bytes GetNumber(TNetObjectInstance& inst, int32_t n) {
  const uint8_t* slot = inst.GetValuePtr(n);
  return Bytes(slot + 1, slot + 1 + slot[0]);
}
template <class T>
T* HandleAt(const uint8_t* slot) {
  T* h;
  std::memcpy(&h, slot, sizeof h);
  return h;
}
inline void SetText(TNetObjectInstance& inst, int32_t n, const std::string& text, TNetHandle* owner) {
  uint8_t* slot = inst.GetValuePtr(n);
  auto* s = HandleAt<TNetString>(slot);
  if (s == nullptr) {
    s = new TNetString(owner);
    std::memcpy(slot, &s, sizeof s);
  }
  s->SetText(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
  inst.SetIndicator(n, 0);
}
inline std::string GetText(TNetObjectInstance& inst, int32_t n) {
  auto* s = HandleAt<TNetString>(inst.GetValuePtr(n));
  return s ? s->GetAsString() : std::string("<none>");
}

}  // namespace kw::test
