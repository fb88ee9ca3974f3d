// Object values in statements: an object bind's pickled image in a bind
// row, and an object value of a row or output bind unpickled into the
// caller's instance.
#pragma once

#include <cstdint>

#include "base/KwBytes.h"

namespace kw {

class TNetImageTextsCache;
class TNetObjectInstance;
class TNetParam;
class TNetTtc;
struct TNetRowEntry;

namespace netobject {

// The instance an object bind holds for bind row `row`: the one bound for
// row 0, the caller's handle at that row of its array for the others.
TNetObjectInstance* BoundInstance(const TNetParam& p, uint32_t row);

// An object bind's value as it travels: three empty sized runs, ub2 0,
// ub4 the image length, ub4 1, then the image (none for a NULL object).
// image is scratch space whose capacity stays for the next value.
void WriteObjectValue(TNetTtc& s, const TNetParam& p, uint32_t row, TBytes& image);

// The object value of entry e into the instance of slot: a define's slot
// holds the caller's instance handle (a new instance is made and stored
// there when it is nil); an output bind's instance is the bound one. A
// NULL value makes an existing instance atomically NULL. Returns the
// length result (the image's bytes). texts: the image encodings kept for
// the fetch call, if any.
uint32_t StoreObjectValue(TNetParam& p, const TNetRowEntry& e, uint8_t* slot, bool isBind, uint32_t row,
                          TNetImageTextsCache* texts = nullptr);
// Brings the instance a define's slot holds (a later row's) into the
// cache, with its entry in the registry of live handles; reads nothing
// through the handle.
void PrefetchInstance(const uint8_t* slot);
// The same for an instance handle given as it is (any value is safe).
void PrefetchInstanceHandle(const void* handle);

// A REF bind's value: the REF bytes as one run (none for a NULL REF).
void WriteRefValue(TNetTtc& s, const TNetParam& p, uint32_t row);

// The REF of entry e into the REF instance of slot, as StoreObjectValue
// does for objects. Returns the length result (the REF's bytes).
uint32_t StoreRefValue(TNetParam& p, const TNetRowEntry& e, uint8_t* slot, bool isBind, uint32_t row);

}  // namespace netobject
}  // namespace kw
