// Binding the parameters of a prepared statement: external types, buffers,
// arrays and PL/SQL tables, character sets, dynamic binds of large values
// with their callbacks, the piecewise loop and output values.
#include <algorithm>
#include <climits>
#include <cstring>

#include "base/KwFormat.h"
#include "memdata/MemData.Blob.h"
#include "oracle/OraCommand.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraMessages.h"
#include "oracle/OraValueInterval.h"
#include "oracle/OraValueLob.h"
#include "oracle/OraValueNumber.h"
#include "oracle/OraValueTimeStamp.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/client/OraText.h"
#include "oracle/objects/OraAnyData.h"
#include "oracle/objects/OraObject.h"
#include "oracle/objects/OraRef.h"
#include "oracle/objects/OraXml.h"

namespace kw {

namespace {

// Buffer size of every piecewise or dynamic bind.
constexpr sb4 kMaxPieceSize = INT32_MAX;
// Indicator and length arrays are 2 bytes apart.
constexpr ub4 kIndicatorStride = sizeof(sb2);
constexpr ub4 kLengthStride = sizeof(ub2);
// Largest declared size of a UTF-16 input an older server takes in one
// bind.
constexpr sb4 kWideInputLimit = 4002;

bool IsOutputOnly(TParamDirection d) { return d == pdOutput || d == pdResult; }

class TBindLock {
 public:
  explicit TBindLock(TOCIConnection* c) : c_(c) { c_->Lock(); }
  ~TBindLock() { c_->Unlock(); }

 private:
  TOCIConnection* c_;
};

}  // namespace

void* TOCICommand::NullBuffer() {
  if (!nullBuffer_) nullBuffer_ = std::make_unique<void*>(nullptr);
  return nullBuffer_.get();
}

bool TOCICommand::ParamNeedsBind(TOraParamDesc* param) const {
  return param->GetBound() || (BindUnassigned && !param->HasDefault) || param->GetParamType() != pdInput;
}

void TOCICommand::BindParams() {
  {
    TBindLock lock(OCIConnection);
    for (int32_t i = 0; i < Params.Count(); ++i) BindParam(GetParam(i));
  }
  SetCursorState(csBound);
}

void TOCICommand::BindParam(TOraParamDesc* param) {
  if (!ParamNeedsBind(param)) return;
  if (ClientVersionNumber() < 9000) param->DowngradeWideStrings();
  param->AllocValueArray();
  const TDataTypeCode dataType = param->GetDataType();
  ub2 type;
  if (dataType != dtNone) {
    type = GetOCIType(dataType, param->GetSubDataType(), false);
  } else {
    if (!param->GetNull()) throw Exception(Format(SUnknownParamDataType, {param->GetName()}));
    type = SQLT_CHR;
  }
  param->PrepareBuffers();
  void* buffer = param->ValueBuffer();
  sb4 size = param->ValueSize();
  const ub4 stride = static_cast<ub4>(param->ValueSize());
  ub2* lengths = param->HasValueLen() ? param->Lengths() : nullptr;
  sb2* indicator = param->IndicatorPtr();
  bool dynamic = false;
  const TParamDirection direction = param->GetParamType();
  const int32_t count = std::max(param->GetValueCount(), 1);
  auto allNull = [&]() {
    for (int32_t i = 0; i < count; ++i) indicator[param->GetValueCount() > 1 ? i : 0] = -1;
  };
  if (!param->IsTable) {
    switch (dataType) {
      case dtAnsiString:
      case dtFixedAnsiChar:
        if (IsOutputOnly(direction)) allNull();
        size -= 1;
        break;
      case dtWideString:
      case dtFixedWideChar:
        if (IsOutputOnly(direction)) {
          allNull();
        } else if ((direction == pdUnknown || direction == pdInput) && size > kWideInputLimit && !IsDirect() &&
                   ServerVersionNumber() < 12000 && param->GetValueCount() <= 1) {
          const ub2 first = lengths ? lengths[0] : 0;
          const sb4 firstBytes = param->WideLittleEndian() ? 2 * first : first;
          size = firstBytes <= 4000 ? kWideInputLimit : firstBytes + 2;
          param->BindHandle = nullptr;
        }
        size -= 2;
        break;
      case dtFixedBytes:
      case dtVarBytes:
        if (IsOutputOnly(direction)) allNull();
        break;
      case dtBlob:
      case dtMemo:
      case dtWideMemo:
        if (direction > pdInput) {
          size = kMaxPieceSize;
          if (IsOutputOnly(direction) && param->GetValueCount() <= 1)
            if (TBlob* blob = param->GetItemBlob(0)) blob->Clear();
        } else if (param->GetValueCount() > 1) {
          size = kMaxPieceSize;
        } else {
          TBlob* blob = param->GetItemBlob(0);
          const int64_t blobSize = blob ? blob->GetSize() : 0;
          size = blobSize > 0 ? static_cast<sb4>(std::min<int64_t>(blobSize, kMaxPieceSize)) : 1;
        }
        dynamic = true;
        break;
      default:
        break;
    }
  }
  const bool objectValue = IsObjectValueType(dataType);
  if (objectValue && (CallStyle != kCallStyleOCI80 || param->IsTable)) RaiseError(SDataTypeNotSupported);
  if (CallStyle == kCallStyleOCI73) {
    if (dataType == dtNone) {
      buffer = NullBuffer();
      size = 1;
    } else if (dataType == dtCursor) {
      TOraCursor* cursor = param->GetAsCursor();
      KW_ASSERT(cursor != nullptr, kOraClassesUnit);
      cursor->Init(SvcCtx, CallStyle);
      cursor->AllocCursor(smAllocated);
      buffer = cursor->GetCda();
    } else if (type == SQLT_STR && !param->IsTable) {
      // A null-terminated value is read up to its terminator, which must
      // lie within the bound length: bind the whole element.
      size = param->ValueSize();
    }
    BindParamOCI7(param, buffer, size, type, indicator, lengths, stride);
    return;
  }
  CheckStyle(kCallStyleOCI80);
  switch (dataType) {
    case dtNone:
      buffer = NullBuffer();
      size = 1;
      break;
    case dtCursor: {
      TOraCursor* cursor = param->GetAsCursor();
      KW_ASSERT(cursor != nullptr, kOraClassesUnit);
      cursor->Init(SvcCtx, CallStyle);
      cursor->AllocCursor(smAllocated);
      buffer = cursor->GetOCIStmtPtr();
      break;
    }
    case dtObject:
    case dtReference:
    case dtArray:
    case dtTable:
    case dtXML:
    case dtOraAnyDataObj:
      // The values travel through the bind's object call: an array's
      // buffer holds one instance (or REF) pointer a value.
      PrepareObjectParam(param);
      buffer = nullptr;
      size = 0;
      break;
    default:
      if (param->GetValueCount() > 1) break;
      // The value's object, looked up once for the kinds it may be.
      TSharedObject* object = param->GetItemObject(0);
      if (auto* n = dynamic_cast<TOraNumber*>(object)) {
        if (SvcCtx) n->SetEnvironment(SvcCtx->Environment());
        buffer = n->OCINumberPtr();
        size = kOCINumberSize;
      } else if (auto* t = dynamic_cast<TOraTimeStamp*>(object); t && ClientVersionNumber() >= 9000) {
        t->SetDescriptorType(dataType == dtOraTimeStampTZObj ? OCI_DTYPE_TIMESTAMP_TZ : OCI_DTYPE_TIMESTAMP);
        t->SetEnvironment(SvcCtx->Environment());
        t->AllocDateTime();
        buffer = t->GetOCIDateTimePtr();
        size = sizeof(void*);
      } else if (auto* iv = dynamic_cast<TOraInterval*>(object); iv && ClientVersionNumber() >= 9000) {
        iv->SetDescriptorType(dataType == dtOraIntervalYMObj ? OCI_DTYPE_INTERVAL_YM : OCI_DTYPE_INTERVAL_DS);
        iv->SetEnvironment(SvcCtx->Environment());
        iv->AllocInterval();
        buffer = iv->GetDescriptorSlot();
        size = sizeof(void*);
      } else if (auto* lob = dynamic_cast<TOraLob*>(object)) {
        lob->SetSvcCtx(OCIConnection->GetSvcCtx());
        lob->AllocLob();
        buffer = lob->GetOCILobLocatorPtr();
        size = sizeof(void*);
      } else if (size == 0 && buffer == nullptr && dataType != dtBlob && dataType != dtMemo &&
                 dataType != dtWideMemo) {
        RaiseError(SDataTypeNotSupported);
      }
      break;
  }
  // An object bind names the value's current instance: bound anew each time.
  const bool rebind = param->BindHandle == nullptr || !param->BindDone || dynamic || objectValue;
  if (!rebind) return;
  TOCI8API* api = OCI8();
  void* stmt = Cursor->GetOCIStmt();
  const std::string name = ":" + param->GetName();
  const TOCITextBuffer nameText(name, SvcCtx->UnicodeEnv());
  void* bind = nullptr;
  auto bindByName = [&](void* value, sb4 valueSize, ub2* lens, ub4 maxElements, ub4* current, ub4 mode) {
    Check(api->Call<oci8::OCIBindByName>(stmt, &bind, ErrorHandle(), nameText.Data(),
                                         static_cast<sb4>(nameText.Size()), value, valueSize, type, indicator, lens,
                                         static_cast<ub2*>(nullptr), maxElements, current, mode));
  };
  auto bindDynamic = [&]() {
    bindByName(nullptr, size, nullptr, 0, nullptr, OCI_DATA_AT_EXEC);
    Check(api->Call<oci8::OCIBindDynamic>(bind, ErrorHandle(), static_cast<void*>(this),
                                          &TOCICommand::BindInCallback, static_cast<void*>(this),
                                          &TOCICommand::BindOutCallback));
  };
  if (param->IsTable) {
    param->TableLength = static_cast<ub4>(param->GetValueCount());
    bindByName(buffer, size, lengths, static_cast<ub4>(param->GetValueCount()), &param->TableLength, OCI_DEFAULT);
    Check(api->Call<oci8::OCIBindArrayOfStruct>(bind, ErrorHandle(), stride,
                                                kIndicatorStride, kLengthStride, ub4{0}));
  } else if (BatchIters != 1 || BatchOffset != 0) {
    if (param->GetValueCount() < BatchIters + BatchOffset)
      RaiseError(Format(SParamArrayLength, {param->GetName(), BatchIters}));
    if (dynamic)
      bindDynamic();
    else
      bindByName(buffer, size, lengths, 0, nullptr, OCI_DEFAULT);
    Check(api->Call<oci8::OCIBindArrayOfStruct>(bind, ErrorHandle(), stride,
                                                kIndicatorStride, kLengthStride, ub4{0}));
    if (objectValue) BindObjectParam(param, bind);
  } else {
    if (dynamic)
      bindDynamic();
    else
      bindByName(buffer, size, lengths, 0, nullptr, OCI_DEFAULT);
    if (objectValue) BindObjectParam(param, bind);
    param->TableLength = 1;
  }
  param->BindHandle = bind;
  if (param->BufferAllocated()) param->BindDone = true;

  // Character set.
  ub2 charsetId = 0;
  switch (dataType) {
    case dtAnsiString:
    case dtFixedAnsiChar:
      charsetId = OCIConnection->CharsetId;
      break;
    case dtWideString:
    case dtFixedWideChar:
      charsetId = IsDirect() || ClientVersionNumber() >= 12200 ? kUTF16CharsetId : kAL16UTF16CharsetId;
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      charsetId = OCIConnection->CharsetId;
      for (int32_t i = 0; i < count; ++i)
        if (TBlob* blob = param->GetItemBlob(i); blob && blob->IsUnicode()) charsetId = kUTF16CharsetId;
      break;
    }
    default:
      break;
  }
  if (param->GetNational() ||
      (charsetId == kUTF16CharsetId && OCIConnection->UnicodeAsNational && ClientVersionNumber() >= 9000)) {
    ub1 form = SQLCS_NCHAR;
    Check(api->Call<oci8::OCIAttrSet>(bind, OCI_HTYPE_BIND, &form, ub4{0}, OCI_ATTR_CHARSET_FORM,
                                      ErrorHandle()));
  }
  if (charsetId > 0)
    Check(api->Call<oci8::OCIAttrSet>(bind, OCI_HTYPE_BIND, &charsetId, ub4{0},
                                      OCI_ATTR_CHARSET_ID, ErrorHandle()));

  // Sizes.
  const bool text = dataType == dtAnsiString || dataType == dtWideString || dataType == dtFixedAnsiChar ||
                    dataType == dtFixedWideChar;
  if (text && OCIConnection->HomeCapabilities() != kCapOCI8) {
    const bool wide = dataType == dtWideString || dataType == dtFixedWideChar;
    const sb4 element = param->ValueSize();
    ub4 maxSize = static_cast<ub4>(wide ? (element - 1) / 2 : element - 1);
    if ((direction == pdUnknown || direction == pdInput) && !param->IsTable)
      maxSize = static_cast<ub4>(std::max<sb4>(std::min<sb4>(65535, 3 * element), wide ? 4 : 2));
    Check(api->Call<oci8::OCIAttrSet>(bind, OCI_HTYPE_BIND, &maxSize, ub4{0},
                                      OCI_ATTR_MAXDATA_SIZE, ErrorHandle()));
    const uint16_t server = ServerVersionNumber();
    if (ClientVersionNumber() >= 9000 && server >= 9200 && !(server >= 9206 && server <= 10000) &&
        direction == pdInput && element > 0) {
      ub4 charSize = static_cast<ub4>(element);
      Check(api->Call<oci8::OCIAttrSet>(bind, OCI_HTYPE_BIND, &charSize, ub4{0},
                                        OCI_ATTR_MAXCHAR_SIZE, ErrorHandle()));
    }
  }
}

void TOCICommand::BindParamOCI7(TOraParamDesc* param, void* buffer, sb4 size, ub2 type, sb2* indicator,
                                ub2* lengths, ub4 stride) {
  TOCI7API* api = OCI7();
  if (!api) RaiseError(SNeedOCI73);
  void* cda = Cursor->GetCda();
  const std::string name = ":" + param->GetName();
  const auto* nameText = reinterpret_cast<const OraText*>(name.c_str());
  const TDataTypeCode dataType = param->GetDataType();
  sword status;
  if (param->IsTable) {
    param->TableLength = static_cast<ub4>(param->GetValueCount());
    status = api->Call<oci7::obindps>(cda, ub1{1}, nameText, sword{-1}, static_cast<ub1*>(buffer),
                                      size, static_cast<sword>(type), sword{0}, indicator, lengths,
                                      static_cast<ub2*>(nullptr), static_cast<sb4>(stride),
                                      static_cast<sb4>(kIndicatorStride), sb4{0}, sb4{0},
                                      static_cast<ub4>(param->GetValueCount()), &param->TableLength,
                                      static_cast<OraText*>(nullptr), sb4{0}, sword{0});
  } else if (dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo) {
    status = api->Call<oci7::obindps>(cda, ub1{0}, nameText, sword{-1}, static_cast<ub1*>(nullptr),
                                      kMaxPieceSize, static_cast<sword>(type), sword{0}, indicator,
                                      static_cast<ub2*>(nullptr), static_cast<ub2*>(nullptr), sb4{0}, sb4{0}, sb4{0},
                                      sb4{0}, ub4{0}, static_cast<ub4*>(nullptr), static_cast<OraText*>(nullptr),
                                      sb4{0}, sword{0});
  } else if (lengths) {
    status = api->Call<oci7::obndra>(cda, nameText, sword{-1}, static_cast<ub1*>(buffer),
                                     static_cast<sword>(size), static_cast<sword>(type), sword{-1}, indicator,
                                     lengths, static_cast<ub2*>(nullptr), ub4{0}, static_cast<ub4*>(nullptr),
                                     static_cast<OraText*>(nullptr), sword{-1}, sword{-1});
  } else {
    status = api->Call<oci7::obndrv>(cda, nameText, sword{-1}, static_cast<ub1*>(buffer),
                                     static_cast<sword>(size), static_cast<sword>(type), sword{-1}, indicator,
                                     static_cast<OraText*>(nullptr), sword{-1}, sword{-1});
  }
  Check(status);
  if (!param->IsTable) param->TableLength = 1;
}

// ---------------------------------------------------------------- dynamic binds

TOraParamDesc* TOCICommand::ParamByBindHandle(void* bind) const {
  for (int32_t i = 0; i < Params.Count(); ++i)
    if (GetParam(i)->BindHandle == bind) return GetParam(i);
  return nullptr;
}

sb4 TOCICommand::BindInCallback(void* context, void* bind, ub4 iteration, ub4, void** buffer, ub4* length,
                                ub1* piece, void** indicator) {
  auto* command = static_cast<TOCICommand*>(context);
  TOraParamDesc* param = command->ParamByBindHandle(bind);
  KW_ASSERT(param != nullptr, kOraClassesUnit);
  const int32_t item = param->GetValueCount() > 1 ? static_cast<int32_t>(iteration) : 0;
  TBlob* blob = param->GetItemBlob(item);
  PPieceHeader p = blob ? blob->FirstPiece() : nullptr;
  if (*piece == OCI_FIRST_PIECE) {
    param->PieceCounter = 0;
  } else {
    for (int32_t i = 0; i < param->PieceCounter && p; ++i) p = p->Next;
  }
  if (p) {
    *buffer = TKwBlobData::GetPieceData(p);
    *length = static_cast<ub4>(*TKwBlobData::GetPieceUsedPtr(p));
    *indicator = &param->IndicatorAt(item);
    *piece = p->Next == nullptr ? OCI_LAST_PIECE : param->PieceCounter > 0 ? OCI_NEXT_PIECE : OCI_FIRST_PIECE;
    ++param->PieceCounter;
  } else {
    *buffer = nullptr;
    *length = 0;
    *indicator = nullptr;
    *piece = OCI_LAST_PIECE;
  }
  return OCI_CONTINUE;
}

sb4 TOCICommand::BindOutCallback(void* context, void* bind, ub4 iteration, ub4, void** buffer, ub4** length,
                                 ub1* piece, void** indicator, ub2** returnCode) {
  auto* command = static_cast<TOCICommand*>(context);
  TOraParamDesc* param = command->ParamByBindHandle(bind);
  KW_ASSERT(param != nullptr, kOraClassesUnit);
  const int32_t item = param->GetValueCount() > 1 ? static_cast<int32_t>(iteration) : 0;
  TBlob* blob = param->GetItemBlob(item);
  KW_ASSERT(blob != nullptr, kOraClassesUnit);
  if (*piece == OCI_ONE_PIECE) blob->Clear();
  PPieceHeader p = TBlob::AllocPiece(blob->GetPieceSize());
  blob->AppendPiece(p);
  *buffer = TKwBlobData::GetPieceData(p);
  int32_t* used = TKwBlobData::GetPieceUsedPtr(p);
  *used = blob->GetPieceSize();
  static_assert(sizeof(int32_t) == sizeof(ub4));
  *length = reinterpret_cast<ub4*>(used);
  *indicator = param->IndicatorPtr();
  *piece = OCI_NEXT_PIECE;
  *returnCode = nullptr;
  return OCI_CONTINUE;
}

// ---------------------------------------------------------------- pieces

sword TOCICommand::GetPieceInfo(void*& handle, ub1& piece, ub1& direction) {
  sword status;
  if (CallStyle == kCallStyleOCI73) {
    void* context = nullptr;
    ub4 iteration = 0, index = 0;
    {
      TBindLock lock(OCIConnection);
      status = OCI7()->Call<oci7::ogetpi>(Cursor->GetCda(), &piece, &context, &iteration, &index);
    }
    handle = nullptr;
    direction = 0;
  } else {
    ub4 handleType = 0, iteration = 0, index = 0;
    {
      TBindLock lock(OCIConnection);
      status = OCI8()->Call<oci8::OCIStmtGetPieceInfo>(Cursor->GetOCIStmt(),
                                                       ErrorHandle(), &handle, &handleType, &direction, &iteration,
                                                       &index, &piece);
    }
  }
  Check(status);
  return status;
}

void TOCICommand::SetPieceInfo(void* handle, ub4 handleType, ub1 piece, void* buffer, ub4& length) {
  sword status;
  TBindLock lock(OCIConnection);
  if (CallStyle == kCallStyleOCI73)
    status = OCI7()->Call<oci7::osetpi>(Cursor->GetCda(), piece, buffer, &length);
  else
    status = OCI8()->Call<oci8::OCIStmtSetPieceInfo>(handle, handleType, ErrorHandle(),
                                                     buffer, &length, piece, static_cast<const void*>(nullptr),
                                                     static_cast<ub2*>(nullptr));
  Check(status);
}

void TOCICommand::RunPiecewise(sword& status) {
  uint8_t scratch[101] = {};
  auto sendBlob = [&](void* handle, TBlob* blob, ub1 asked) {
    PPieceHeader p = blob ? blob->FirstPiece() : nullptr;
    if (!p) {
      ub4 zero = 0;
      SetPieceInfo(handle, OCI_HTYPE_BIND, OCI_LAST_PIECE, scratch, zero);
      status = InternalExecute(OCI_DEFAULT, 0);
      return;
    }
    while (p) {
      ub4 len = static_cast<ub4>(*TKwBlobData::GetPieceUsedPtr(p));
      const ub1 piece = p->Next == nullptr ? OCI_LAST_PIECE : asked;
      SetPieceInfo(handle, OCI_HTYPE_BIND, piece, TKwBlobData::GetPieceData(p), len);
      status = InternalExecute(OCI_DEFAULT, 0);
      if (status == OCI_SUCCESS) return;
      p = p->Next;
      if (p) {
        void* h = nullptr;
        ub1 dir = 0;
        GetPieceInfo(h, asked, dir);
        if (asked == OCI_FIRST_PIECE || asked == OCI_ONE_PIECE) return;
      }
    }
  };
  auto receiveBlob = [&](void* handle, TBlob* blob, ub1& asked) {
    blob->Clear();
    for (;;) {
      PPieceHeader p = TBlob::AllocPiece(blob->GetPieceSize());
      ub4 len = static_cast<ub4>(blob->GetPieceSize());
      try {
        SetPieceInfo(handle, OCI_HTYPE_BIND, asked, TKwBlobData::GetPieceData(p), len);
        status = InternalExecute(OCI_DEFAULT, 0);
      } catch (...) {
        blob->AppendPiece(p);
        throw;
      }
      *TKwBlobData::GetPieceUsedPtr(p) = static_cast<int32_t>(len);
      if (static_cast<int32_t>(len) < blob->GetPieceSize()) blob->ReallocPiece(p, static_cast<int32_t>(len));
      blob->AppendPiece(p);
      if (status == OCI_SUCCESS) return;
      void* h = nullptr;
      ub1 dir = 0;
      GetPieceInfo(h, asked, dir);
      if (asked == OCI_FIRST_PIECE || asked == OCI_ONE_PIECE) return;
    }
  };
  if (CallStyle == kCallStyleOCI80) {
    while (status != OCI_SUCCESS) {
      void* handle = nullptr;
      ub1 piece = 0, direction = 0;
      GetPieceInfo(handle, piece, direction);
      TOraParamDesc* param = ParamByBindHandle(handle);
      KW_ASSERT(param != nullptr, kOraClassesUnit);
      TBlob* blob = param->GetItemBlob(0);
      if (direction == 1)
        sendBlob(handle, blob, piece);
      else
        receiveBlob(handle, blob, piece);
    }
    return;
  }
  // OCI 7: the input pieces of every large input value, then the output.
  for (int32_t i = 0; i < Params.Count(); ++i) {
    TOraParamDesc* param = GetParam(i);
    const TDataTypeCode t = param->GetDataType();
    if ((t != dtBlob && t != dtMemo && t != dtWideMemo) ||
        (param->GetParamType() != pdInput && param->GetParamType() != pdInputOutput) || param->GetNull())
      continue;
    if (status != -3129) break;
    void* h = nullptr;
    ub1 piece = 0, dir = 0;
    GetPieceInfo(h, piece, dir);
    sendBlob(nullptr, param->GetItemBlob(0), piece);
    while (status == -3129) {
      ub4 zero = 0;
      SetPieceInfo(nullptr, OCI_HTYPE_BIND, OCI_LAST_PIECE, scratch, zero);
      status = InternalExecute(OCI_DEFAULT, 0);
    }
  }
  for (int32_t i = 0; i < Params.Count(); ++i) {
    TOraParamDesc* param = GetParam(i);
    const TDataTypeCode t = param->GetDataType();
    if ((t != dtBlob && t != dtMemo && t != dtWideMemo) || param->GetParamType() < pdOutput) continue;
    if (status != -3130) break;
    void* h = nullptr;
    ub1 piece = 0, dir = 0;
    GetPieceInfo(h, piece, dir);
    receiveBlob(nullptr, param->GetItemBlob(0), piece);
  }
  while (status == -3130) {
    ub4 len = 100;
    SetPieceInfo(nullptr, OCI_HTYPE_BIND, OCI_NEXT_PIECE, scratch, len);
    status = InternalExecute(OCI_DEFAULT, 0);
  }
  ub4 zero = 0;
  SetPieceInfo(nullptr, OCI_HTYPE_BIND, OCI_LAST_PIECE, nullptr, zero);
}

// ---------------------------------------------------------------- LOB values

namespace {

bool IsLobParam(const TOraParamDesc* p) {
  const TDataTypeCode t = p->GetDataType();
  return t == dtOraBlobObj || t == dtOraClobObj || t == dtOraWideClobObj || t == dtOraNClobObj;
}

}  // namespace

void TOCICommand::WriteLobParams(TOraParamDesc* param, bool beforeExecute) {
  const TParamDirection d = param->GetParamType();
  if (d == pdUnknown || (d == pdInputOutput && !TemporaryLobUpdate)) RaiseError(SLobDirection);
  const int32_t count = std::max(param->GetValueCount(), 1);
  for (int32_t i = 0; i < count; ++i) {
    TOraLob* lob = param->GetItemLob(i);
    if (!lob) continue;
    const bool cached = CacheLobs || d == pdInput;
    lob->SetCacheContents(cached);
    if (cached && lob->IsTemporary() == beforeExecute && !param->GetItemNull(i)) lob->WriteLob();
  }
}

void TOCICommand::LobsBeforeExecute() {
  for (int32_t p = 0; p < Params.Count(); ++p) {
    TOraParamDesc* param = GetParam(p);
    if (!IsLobParam(param)) continue;
    const int32_t count = std::max(param->GetValueCount(), 1);
    if (IsDirect())
      for (int32_t i = 0; i < count; ++i)
        if (TOraLob* lob = param->GetItemLob(i)) {
          lob->CharLength = static_cast<uint8_t>(OCIConnection->MaxCharSize);
          const bool wide = param->GetDataType() == dtOraWideClobObj;
          lob->CharsetId = !wide && OCIConnection->UseUnicode && OCIConnection->CharsetId == 0
                               ? OCIConnection->ComputedCharsetId
                               : OCIConnection->CharsetId;
        }
    const TParamDirection d = param->GetParamType();
    if (d != pdUnknown && d != pdInput && d != pdInputOutput) continue;
    if (TemporaryLobUpdate) {
      const TLobType kind = param->GetDataType() == dtOraBlobObj ? ltBlob
                            : param->GetNational()                ? ltNClob
                                                                  : ltClob;
      for (int32_t i = 0; i < count; ++i)
        if (TOraLob* lob = param->GetItemLob(i); lob && !param->GetItemNull(i)) {
          lob->SetSvcCtx(OCIConnection->GetSvcCtx());
          lob->CreateTemporary(kind);
          lob->WriteLob();
        }
      if (param->GetValueCount() > 1) param->PrepareBuffers();
    } else {
      WriteLobParams(param, true);
    }
  }
}

void TOCICommand::LobsAfterExecute() {
  for (int32_t p = 0; p < Params.Count(); ++p) {
    TOraParamDesc* param = GetParam(p);
    if (!IsLobParam(param)) continue;
    const TParamDirection d = param->GetParamType();
    if (!TemporaryLobUpdate && (d == pdUnknown || d == pdInput || d == pdInputOutput)) WriteLobParams(param, false);
    if (d == pdInput) continue;
    if (d == pdUnknown || (d == pdInputOutput && !TemporaryLobUpdate)) RaiseError(SLobDirection);
    const int32_t count = std::max(param->GetValueCount(), 1);
    for (int32_t i = 0; i < count; ++i) {
      TOraLob* lob = param->GetItemLob(i);
      if (!lob) continue;
      lob->SetCacheContents(CacheLobs);
      if (!CacheLobs) continue;
      if (param->IndicatorAt(i) < 0) {
        lob->FreeLob();
        lob->Clear();
      } else {
        lob->ReadLob();
      }
    }
  }
}

// ---------------------------------------------------------------- object values

namespace {

// The value object of an object parameter's item, checked against the
// parameter's kind: a value of another kind is never sent as this one.
TOraObject* ObjectItem(TOraParamDesc* param, int32_t index) {
  TSharedObject* item = param->GetItemObject(index);
  if (item == nullptr) return nullptr;
  auto* object = dynamic_cast<TOraObject*>(item);
  bool fits = object != nullptr;
  if (fits) {
    switch (param->GetDataType()) {
      case dtReference: fits = dynamic_cast<TOraRef*>(object) != nullptr; break;
      case dtXML: fits = dynamic_cast<TOraXML*>(object) != nullptr; break;
      case dtOraAnyDataObj: fits = dynamic_cast<TOraAnyData*>(object) != nullptr; break;
      default: {
        const TOraType* type = object->GetOraType();
        fits = dynamic_cast<TOraRef*>(object) == nullptr && dynamic_cast<TOraXML*>(object) == nullptr &&
               dynamic_cast<TOraAnyData*>(object) == nullptr && type != nullptr &&
               int(type->DataType) == int(param->GetDataType());
        break;
      }
    }
  }
  if (!fits) throw Exception(Format(SParamObjectKind, {param->GetName()}));
  return object;
}

}  // namespace

void TOCICommand::PrepareObjectParam(TOraParamDesc* param) {
  const TDataTypeCode dataType = param->GetDataType();
  const bool many = param->GetValueCount() > 1;
  const int32_t count = std::max(param->GetValueCount(), 1);
  const bool opaque = dataType == dtXML || dataType == dtOraAnyDataObj;
  objectBinds_ = true;
  for (int32_t i = 0; i < count; ++i) {
    TOraObject* object = ObjectItem(param, i);
    bool null = true;
    void* pointer = nullptr;
    if (object != nullptr && dataType == dtReference) {
      auto* ref = static_cast<TOraRef*>(object);
      if (ref->GetSvcCtx() == nullptr) ref->SetSvcCtx(SvcCtx);
      null = ref->GetIsNull();
      pointer = ref->GetOCIRef();
    } else if (object != nullptr) {
      object->AllocObjectFor(SvcCtx);
      null = object->GetIsNull();
      if (!null) {
        object->WriteLobs();
      } else if (opaque && !IsDirect()) {
        object->FreeObject(true);
        object->AllocObject();
      }
      pointer = object->GetInstance();
    }
    param->IndicatorAt(i) = null ? -1 : 0;
    if (many) std::memcpy(param->ValuePtr(i), &pointer, sizeof pointer);
  }
}

void TOCICommand::BindObjectParam(TOraParamDesc* param, void* bind) {
  TOCI8API* api = OCI8();
  const TDataTypeCode dataType = param->GetDataType();
  auto bindObject = [&](const void* tdo, void** instance, void** indicator) {
    Check(api->Call<oci8::OCIBindObject>(bind, ErrorHandle(), tdo, instance, static_cast<ub4*>(nullptr), indicator,
                                         static_cast<ub4*>(nullptr)));
  };
  if (param->GetValueCount() > 1) {
    // One type for the array, the first value's; every value must be of it.
    const void* tdo = nullptr;
    for (int32_t i = 0; i < param->GetValueCount(); ++i) {
      TOraObject* object = ObjectItem(param, i);
      if (object == nullptr || object->GetOraType() == nullptr) continue;
      if (tdo == nullptr) tdo = object->GetOraType()->TDO;
      if (object->GetOraType()->TDO != tdo) throw Exception(Format(SParamObjectKind, {param->GetName()}));
    }
    if (tdo == nullptr) throw Exception(Format(SParamObjectKind, {param->GetName()}));
    // The indicators are the parameter's array (bound with the values).
    bindObject(tdo, reinterpret_cast<void**>(param->ValueBuffer()), nullptr);
    return;
  }
  TOraObject* object = ObjectItem(param, 0);
  if (object == nullptr) throw Exception(Format(SParamObjectKind, {param->GetName()}));
  const void* tdo = object->GetOraType() != nullptr ? object->GetOraType()->TDO : nullptr;
  if (dataType == dtReference) {
    bindObject(tdo, static_cast<TOraRef*>(object)->GetOCIRefPtr(), nullptr);
  } else if (dataType == dtXML || dataType == dtOraAnyDataObj) {
    // The value's null test decides (its indicator is the parameter's); a
    // value without an instance lends the client a cell of the parameter.
    param->ObjectIndicatorCell = param->IndicatorPtr();
    bindObject(tdo, object->GetInstance() != nullptr ? object->GetInstancePtr() : &param->ObjectScratch,
               &param->ObjectIndicatorCell);
  } else {
    bindObject(tdo, object->GetInstancePtr(), object->GetIndicatorPtr());
  }
}

void TOCICommand::ObjectsAfterExecute(TOraParamDesc* param) {
  const TDataTypeCode dataType = param->GetDataType();
  const int32_t count = std::max(param->GetValueCount(), 1);
  for (int32_t i = 0; i < count; ++i) {
    TOraObject* object = ObjectItem(param, i);
    if (object == nullptr) continue;
    const bool null = param->IndicatorAt(i) < 0;
    if (dataType == dtXML) {
      auto* xml = static_cast<TOraXML*>(object);
      if (param->GetValueCount() <= 1 && param->ObjectScratch != nullptr && !null) {
        xml->TakeFetchedInstance(param->ObjectScratch);
        param->ObjectScratch = nullptr;
      }
      if (null)
        xml->SetIsNull(true);
      else
        xml->ReadXML();
    } else if (dataType == dtOraAnyDataObj) {
      if (null) {
        object->SetIsNull(true);
      } else if (param->GetValueCount() <= 1 && param->ObjectScratch != nullptr) {
        object->TakeFetchedInstance(param->ObjectScratch);
        param->ObjectScratch = nullptr;
      }
      if (!object->GetIsNull()) object->ReadLobs();
    } else if (dataType != dtReference && !object->GetIsNull()) {
      object->ReadLobs();
    }
  }
}

void TOCICommand::ReleaseObjectScratch(bool failed) noexcept {
  if (!objectBinds_) return;
  objectBinds_ = false;
  for (int32_t p = 0; p < Params.Count(); ++p) try {
    TOraParamDesc* param = GetParam(p);
    if (!IsObjectValueType(param->GetDataType())) continue;
    if (failed && param->GetDataType() != dtReference)
      for (int32_t i = 0; i < std::max(param->GetValueCount(), 1); ++i)
        if (auto* object = dynamic_cast<TOraObject*>(param->GetItemObject(i))) object->FreeTemporaryLobs();
    param->ObjectIndicatorCell = nullptr;
    TOCISvcCtx* svc = SvcCtx;
    auto free = [&](void* instance) {
      if (instance == nullptr || svc == nullptr || !svc->OCI8()->IsLinked(oci8::OCIObjectFree)) return;
      svc->OCI8()->Call<oci8::OCIObjectFree>(svc->EnvHandle(), svc->ErrorHandle(), instance,
                                             ub2{OCI_OBJECTFREE_FORCE});
    };
    free(param->ObjectScratch);
    param->ObjectScratch = nullptr;
    // An array's slot that a client filled for a value without an
    // instance; every slot is cleared so that none outlives its value.
    if (param->GetValueCount() > 1 && param->ValueBuffer() != nullptr)
      for (int32_t i = 0; i < param->GetValueCount(); ++i) {
        void* slot = nullptr;
        std::memcpy(&slot, param->ValuePtr(i), sizeof slot);
        void* own = nullptr;
        TSharedObject* item = param->GetItemObject(i);
        if (auto* ref = dynamic_cast<TOraRef*>(item))
          own = ref->GetOCIRef();
        else if (auto* object = dynamic_cast<TOraObject*>(item))
          own = object->GetInstance();
        if (slot != nullptr && slot != own) free(slot);
        std::memset(param->ValuePtr(i), 0, sizeof slot);
      }
  } catch (...) {
    // Freeing is best effort: an error here must not hide the execution's.
  }
}

// ---------------------------------------------------------------- output values

void TOCICommand::TakeOutputValues() {
  LobsAfterExecute();
  for (int32_t i = 0; i < Params.Count(); ++i) {
    TOraParamDesc* param = GetParam(i);
    const TParamDirection d = param->GetParamType();
    const TDataTypeCode t = param->GetDataType();
    const uint16_t sub = param->GetSubDataType();
    if (d != pdInput && !IsLobParam(param)) param->TakeOutputValues();
    if ((d == pdOutput || d == pdInputOutput || d == pdResult) && IsObjectValueType(t)) ObjectsAfterExecute(param);
    if ((d == pdOutput || d == pdInputOutput || d == pdResult) && TrimFixedChar &&
        (t == dtFixedAnsiChar || t == dtFixedWideChar || sub == dtFixedAnsiChar || sub == dtFixedWideChar ||
         sub == dtOraFixedNChar || sub == dtOraFixedWideNChar))
      param->TrimFixedChars();
  }
}

}  // namespace kw
