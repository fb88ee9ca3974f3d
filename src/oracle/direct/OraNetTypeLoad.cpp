// Loading a type descriptor from the server: sys.dbms_pickler.get_type_shape
// for the images, and the dictionary for names and the member types.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "base/CLRClasses.Encoding.h"
#include "base/KwUtf.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/client/OraOCITypes.h"
#include "oracle/direct/OraNetEntries.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"
#include "oracle/direct/OraNetText.h"
#include "oracle/direct/OraNetTypeDescriptor.h"

namespace kw {

namespace {

constexpr const char* kShapeWithSchema = "begin :1 := sys.dbms_pickler.get_type_shape(:2,:3,:4,:5,:6,:7); end;";
constexpr const char* kShapeCurrentSchema =
    "begin :1 := sys.dbms_pickler.get_type_shape(SYS_CONTEXT('USERENV','CURRENT_SCHEMA'),:3,:4,:5,:6,:7); end;";
constexpr const char* kNamesByOid =
    "SELECT OWNER, TYPE_NAME, SUPERTYPE_OWNER, SUPERTYPE_NAME FROM SYS.ALL_TYPES WHERE TYPE_OID = :1";
constexpr const char* kTypeAttributes =
    "SELECT ATTR_NAME, ATTR_TYPE_OWNER, ATTR_TYPE_NAME, CHARACTER_SET_NAME FROM SYS.ALL_TYPE_ATTRS "
    "WHERE OWNER = :1 AND TYPE_NAME = :2 ORDER BY ATTR_NO";
constexpr const char* kElementType = "SELECT ELEM_TYPE_OWNER, ELEM_TYPE_NAME FROM SYS.ALL_COLL_TYPES "
                                     "WHERE OWNER = :1 AND TYPE_NAME = :2";
constexpr const char* kNationalCharset = "NCHAR_CS";
// Servers from this version take the schema as a bind.
constexpr int32_t kSchemaBindVersion = 10000;
// Pieces of the images get_type_shape returns, and the size announced.
constexpr uint32_t kShapePiece = 32768;
constexpr int32_t kShapeMaxSize = 2147483647;

// A LONG RAW output taken piece by piece through the dynamic callback:
// the image grows by a piece each call, so no size limits it.
struct TLongOutput {
  TBytes Data;
  size_t Used = 0;
  uint32_t PieceLength = 0;
  bool Pending = false;
  int16_t Indicator = -1;

  static int32_t Callback(void* context, void*, uint32_t, uint32_t, void** buffer, uint32_t** length,
                          uint8_t* piece, void** indicator, uint16_t** returnCode) {
    auto* self = static_cast<TLongOutput*>(context);
    self->Settle();
    if (self->Data.size() < self->Used + kShapePiece) self->Data.resize(self->Used + kShapePiece);
    self->PieceLength = kShapePiece;
    self->Pending = true;
    *buffer = self->Data.data() + self->Used;
    *length = &self->PieceLength;
    *piece = OCI_NEXT_PIECE;
    *indicator = &self->Indicator;
    if (returnCode) *returnCode = nullptr;
    return OCI_CONTINUE;
  }
  // The piece the statement wrote counts once it is written.
  void Settle() {
    if (Pending) Used += std::min<uint32_t>(PieceLength, kShapePiece);
    Pending = false;
  }
  TBytes Take() {
    Settle();
    Data.resize(Indicator == 0 ? Used : 0);
    return std::move(Data);
  }
};

// A statement of this connection run for the object layer; every failure
// raises the server's error.
class TInternalStatement {
 public:
  TInternalStatement(TNetServiceContext& context, const std::string& sql)
      : statement_(context.GetEnvHandle()), utf16_(context.GetEnvHandle() != nullptr && context.GetEnvHandle()->Utf16Mode) {
    statement_.SetServiceContext(&context);
    statement_.SetSql(sql);
    CheckDirectStatus(statement_.Prepare(&error_), &error_);
  }
  TNetBindParam* Bind(uint32_t position, void* value, int32_t size, uint16_t type, int16_t* indicator = nullptr,
                      uint16_t* length = nullptr) {
    TNetBindParam* bind = nullptr;
    CheckDirectStatus(statement_.BindByPos(&bind, &error_, position, value, size, type, indicator, length, 0, nullptr),
                      &error_);
    return bind;
  }
  // Text in the caller's form; NULL when empty.
  void BindText(uint32_t position, const std::string& text) {
    texts_.push_back(utf16_ ? Encoding::Unicode()->GetBytes(ConvertAnsiToWide(text)) : TBytes(text.begin(), text.end()));
    nullIndicators_.push_back(text.empty() ? -1 : 0);
    TBytes& bytes = texts_.back();
    TNetBindParam* bind =
        Bind(position, bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()), SQLT_CHR, &nullIndicators_.back());
    if (utf16_ && bind != nullptr) bind->CharsetId = OCI_UTF16ID;  // the text's form, as written above
  }
  void Define(uint32_t position, void* value, int32_t size, uint16_t type, int16_t* indicator, uint16_t* length) {
    TNetDefineParam* define = nullptr;
    CheckDirectStatus(statement_.DefineByPos(&define, &error_, position, value, size, type, indicator, length),
                      &error_);
    // text comes back in the form TTextColumn reads
    if (utf16_ && define != nullptr && type == SQLT_CHR) define->CharsetId = OCI_UTF16ID;
  }
  void Execute(uint32_t iterations) { CheckDirectStatus(statement_.Execute(&error_, iterations, 0, 0), &error_); }
  // False at the end of the rows.
  bool Fetch() {
    const int32_t status = statement_.Fetch(&error_, 1);
    if (status == OCI_NO_DATA) return false;
    CheckDirectStatus(status, &error_);
    return true;
  }
  bool Utf16() const { return utf16_; }

 private:
  TNetErrorHandle error_{nullptr};
  TNetStatement statement_;
  bool utf16_;
  std::vector<TBytes> texts_;
  std::deque<int16_t> nullIndicators_;
};

// A text column of a dictionary query.
struct TTextColumn {
  explicit TTextColumn(size_t size) : Buffer(size) {}
  // A UTF-16 define's length counts units, not bytes.
  std::string Text(bool utf16) const {
    if (Indicator != 0) return {};
    const uint32_t bytes = utf16 ? uint32_t(Length) * sizeof(char16_t) : Length;
    return OCITextLenToString(utf16, Buffer.data(), std::min<uint32_t>(bytes, uint32_t(Buffer.size())));
  }
  TBytes Buffer;
  int16_t Indicator = -1;
  uint16_t Length = 0;
};

size_t IdentifierBuffer(const TNetServiceContext& context, bool utf16) {
  // Characters of up to four bytes, or two UTF-16 units each.
  constexpr size_t kMaxCharBytes = 4, kMaxUtf16Units = 2;
  size_t n = size_t(context.MaxIdentifierLength + 1) * kMaxCharBytes;
  if (utf16) n *= kMaxUtf16Units;
  return n + n % sizeof(char16_t);  // whole UTF-16 units
}

// Text columns 1 to count of a dictionary query, defined into buffers of
// size bytes (the columns keep their places: the statement holds them).
std::vector<TTextColumn> DefineTextColumns(TInternalStatement& st, size_t count, size_t size) {
  std::vector<TTextColumn> columns;
  columns.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TTextColumn& c = columns.emplace_back(size);
    st.Define(uint32_t(i + 1), c.Buffer.data(), int32_t(c.Buffer.size()), SQLT_CHR, &c.Indicator, &c.Length);
  }
  return columns;
}

}  // namespace

void TNetTypeDescriptor::LoadNamesByOID() {
  if (context_ == nullptr) RaiseOraError(oraNotConnected);
  TInternalStatement st(*context_, kNamesByOid);
  TBytes oid = Oid;
  int16_t oidIndicator = oid.empty() ? -1 : 0;
  st.Bind(1, oid.empty() ? nullptr : oid.data(), int32_t(oid.size()), SQLT_BIN, &oidIndicator);
  st.Execute(0);
  enum { colSchema, colName, colSuperSchema, colSuperName, kColumns };
  const auto columns = DefineTextColumns(st, kColumns, IdentifierBuffer(*context_, st.Utf16()));
  if (!st.Fetch()) return;
  Schema = columns[colSchema].Text(st.Utf16());
  Name = columns[colName].Text(st.Utf16());
  SuperSchema = columns[colSuperSchema].Text(st.Utf16());
  SuperName = columns[colSuperName].Text(st.Utf16());
}

void TNetTypeDescriptor::LoadShape() {
  if (context_ == nullptr) RaiseOraError(oraNotConnected);
  bool namesLoaded = false;
  if (Name.empty() && !Oid.empty()) {
    LoadNamesByOID();
    namesLoaded = true;
  }
  const bool withSchema = !Schema.empty() || context_->ServerVersion >= kSchemaBindVersion;
  TInternalStatement st(*context_, withSchema ? kShapeWithSchema : kShapeCurrentSchema);
  int32_t result = 0;
  int32_t version = 0;
  TBytes oid(pickle::kOidSize, 0);
  if (Oid.size() == pickle::kOidSize) oid = Oid;
  uint16_t oidLength = uint16_t(oid.size());
  TLongOutput typeImage, layoutImage;
  uint8_t unused = 0;
  int16_t nullIn = -1;
  uint32_t position = 1;
  st.Bind(position++, &result, sizeof result, SQLT_INT);
  if (withSchema) st.BindText(position++, Schema);
  st.BindText(position++, Name);
  int16_t oidIndicator = 0;
  st.Bind(position++, oid.data(), int32_t(oid.size()), SQLT_BIN, &oidIndicator, &oidLength);
  st.Bind(position++, &version, sizeof version, SQLT_INT);
  for (TLongOutput* out : {&typeImage, &layoutImage}) {
    TNetBindParam* bind = st.Bind(position++, &unused, kShapeMaxSize, SQLT_LBI, &nullIn);
    bind->SetDynamicCallbacks(nullptr, nullptr, out, &TLongOutput::Callback);
  }
  st.Execute(1);
  if (result != 0) throw EDBError(NetOraError(oraTypeMissing).Number, NetOraErrorText(oraTypeMissing, FullName()));
  if (oidIndicator == 0 && oidLength == pickle::kOidSize) Oid = oid;
  Version = uint32_t(version);
  const TBytes typeBytes = typeImage.Take();
  const TBytes layoutBytes = layoutImage.Take();
  ParseTypeImage(typeBytes);
  ParseLayoutImage(layoutBytes);
  if (!namesLoaded) LoadNamesByOID();
}

void TNetTypeDescriptor::LoadMembers() {
  if (TypeCode == OCI_TYPECODE_OBJECT && !Attributes.empty()) {
    TInternalStatement st(*context_, kTypeAttributes);
    uint32_t position = 1;
    st.BindText(position++, Schema);
    st.BindText(position++, Name);
    st.Execute(0);
    enum { colName, colTypeOwner, colTypeName, colCharsetName, kColumns };
    const auto columns = DefineTextColumns(st, kColumns, IdentifierBuffer(*context_, st.Utf16()));
    std::vector<TNetTypeAttributeRow> rows;
    while (rows.size() < Attributes.size() && st.Fetch())
      rows.push_back({columns[colName].Text(st.Utf16()), columns[colTypeOwner].Text(st.Utf16()),
                      columns[colTypeName].Text(st.Utf16()), columns[colCharsetName].Text(st.Utf16())});
    ApplyAttributes(rows);
  } else if (TypeCode == OCI_TYPECODE_NAMEDCOLLECTION && Element && Element->HoldsInstance()) {
    TInternalStatement st(*context_, kElementType);
    uint32_t position = 1;
    st.BindText(position++, Schema);
    st.BindText(position++, Name);
    st.Execute(0);
    enum { colOwner, colName, kColumns };
    const auto columns = DefineTextColumns(st, kColumns, IdentifierBuffer(*context_, st.Utf16()));
    if (st.Fetch()) ApplyElementType(columns[colOwner].Text(st.Utf16()), columns[colName].Text(st.Utf16()));
  }
}

void TNetTypeDescriptor::ApplyAttributes(const std::vector<TNetTypeAttributeRow>& rows) {
  const size_t n = std::min(rows.size(), Attributes.size());
  for (size_t i = 0; i < n; ++i) {
    TNetObjectParam& a = *Attributes[i];
    const TNetTypeAttributeRow& row = rows[i];
    a.Name = row.Name;
    if ((a.HoldsInstance() || a.IsEmbedded()) && !row.TypeName.empty()) {
      if (context_ == nullptr) RaiseOraError(oraNotConnected);
      TNetTypeDescriptor* type = context_->GetTypeByName(row.TypeOwner, row.TypeName);
      a.Type = type;
      a.TypeOid = type->Oid;
      // The attributes of an embedded object are named after its type's.
      if (a.IsEmbedded() && type->Entries.size() == size_t(a.NestedCount)) {
        const size_t at = size_t(std::find_if(Entries.begin(), Entries.end(),
                                              [&](const auto& e) { return e.get() == &a; }) -
                                 Entries.begin());
        for (size_t k = 0; k < type->Entries.size() && at + 1 + k < Entries.size(); ++k) {
          Entries[at + 1 + k]->Name = type->Entries[k]->Name;
          if (Entries[at + 1 + k]->Type == nullptr) {
            Entries[at + 1 + k]->Type = type->Entries[k]->Type;
            Entries[at + 1 + k]->TypeOid = type->Entries[k]->TypeOid;
          }
        }
      }
    }
    if (a.TypeCode == OCI_TYPECODE_CLOB && row.CharsetName == kNationalCharset) a.CharsetForm = SQLCS_NCHAR;
  }
}

void TNetTypeDescriptor::ApplyElementType(const std::string& owner, const std::string& name) {
  if (!Element || context_ == nullptr) return;
  TNetTypeDescriptor* type = context_->GetTypeByName(owner, name);
  Element->Type = type;
  Element->TypeOid = type->Oid;
  // A REF element names the type it refers to and stays a REF.
  if (Element->TypeCode != OCI_TYPECODE_REF) Element->TypeCode = type->TypeCode;
}

}  // namespace kw
