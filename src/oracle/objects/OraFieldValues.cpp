#include "oracle/objects/OraFieldValues.h"

#include "oracle/OraDataTypeMap.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraRef.h"

namespace kw {

TSharedObject* NewObjectFieldValue(TFieldDesc* field, TOCISvcCtx* svcCtx) {
  auto* type = static_cast<TOraType*>(field->ObjectType());
  TOraObject* value = nullptr;
  switch (int(field->DataType())) {
    case dtObject: value = new TOraObject(type); break;
    case dtReference: {
      auto* ref = new TOraRef(type);
      ref->SetSvcCtx(svcCtx);
      return ref;
    }
    case dtXML: value = OraObjectMakers().NewXML(svcCtx, type); break;
    case dtOraAnyDataObj: value = OraObjectMakers().NewAnyData(svcCtx, type); break;
    default: return nullptr;
  }
  try {
    value->AllocObjectFor(svcCtx);
  } catch (...) {
    value->Release();
    throw;
  }
  return value;
}

}  // namespace kw
