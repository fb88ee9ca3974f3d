// The object, collection and string entries of the OCI 8 table that the
// object model calls, with their signatures, and the checked call helper.
#pragma once

#include "oracle/client/OraCall.h"

namespace kw::objcall {

using boolean = int;
using ObjectNew = sword (*)(void* env, void* err, const void* svc, ub2 typeCode, void* type, void* table,
                            ub2 duration, boolean value, void** instance);
using ObjectCopy = sword (*)(void* env, void* err, const void* svc, void* source, void* sourceInd, void* target,
                             void* targetInd, void* type, ub2 duration, ub1 option);
// Lock, flush, refresh, marks: (env, err, instance).
using ObjectCacheCall = sword (*)(void* env, void* err, void* instance);
// Exists, is locked, is dirty: (env, err, instance, out flag).
using ObjectFlag = sword (*)(void* env, void* err, void* instance, boolean* flag);
using ObjectGetObjectRef = sword (*)(void* env, void* err, void* instance, void* ref);
using ObjectSetAttr = sword (*)(void* env, void* err, void* instance, void* nullStruct, void* type,
                                const OraText** names, const ub4* lengths, ub4 nameCount, const ub4* indexes,
                                ub4 indexCount, sb2 nullStatus, const void* attrNullStruct, const void* attrValue);
using CollAssignElem = sword (*)(void* env, void* err, sb4 index, const void* elem, const void* elemInd, void* coll);
using ObjectFree = sword (*)(void* env, void* err, void* instance, ub2 flags);
// The attribute data of an object instance; the instance itself for any
// other value; nil for none.
using ObjectImage = void* (*)(void* instance);
using ObjectGetInd = sword (*)(void* env, void* err, void* instance, void** nullStruct);
using TypeByName = sword (*)(void* env, void* err, const void* svc, const OraText* schema, ub4 schemaLength,
                             const OraText* name, ub4 nameLength, const OraText* version, ub4 versionLength,
                             ub2 duration, int option, void** type);
using CollSize = sword (*)(void* env, void* err, const void* coll, sb4* size);
using CollAppend = sword (*)(void* env, void* err, const void* elem, const void* elemInd, void* coll);
using CollGetElem = sword (*)(void* env, void* err, const void* coll, sb4 index, boolean* exists, void** elem,
                              void** elemInd);
using StringSize = ub4 (*)(void* env, const void* text);
using StringPtr = OraText* (*)(void* env, const void* text);
using StringResize = sword (*)(void* env, void* err, ub4 size, void** text);
using StringAssign = sword (*)(void* env, void* err, const void* source, void** target);
using StringAssignText = sword (*)(void* env, void* err, const OraText* source, ub4 length, void** target);

[[noreturn]] void RaiseNotLinked();

// The entry of the table as a function of type Fn; an unresolved entry
// raises "OCI function is not linked".
template <class Fn>
Fn Entry(const TOCI8API& api, oci8::TEntry id) {
  if (!api.IsLinked(id)) RaiseNotLinked();
  return reinterpret_cast<Fn>(api.Entry(id));
}

}  // namespace kw::objcall
