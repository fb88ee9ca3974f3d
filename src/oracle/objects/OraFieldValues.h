// The value objects that record fields of object kinds start with in the
// record stores over REFs and collections.
#pragma once

#include "memdata/MemData.FieldDesc.h"
#include "memdata/MemData.Shared.h"

namespace kw {

class TOCISvcCtx;

// An object with an instance, an empty REF, or an XMLTYPE or ANYDATA value
// ready for a write, each of the field's type on svcCtx (one reference for
// the caller); nullptr for a field of another kind.
TSharedObject* NewObjectFieldValue(TFieldDesc* field, TOCISvcCtx* svcCtx);

}  // namespace kw
