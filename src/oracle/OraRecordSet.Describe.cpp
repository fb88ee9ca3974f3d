// The Oracle record set's describe: the result columns of the cursor rows
// come from, read through the client interface, become field descriptors
// whose type, sub type, length and scale follow the Oracle type map.
#include <cmath>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwTextUtils.h"
#include <algorithm>
#include "oracle/OraConnection.h"
#include "oracle/OraDataTypeMap.h"
#include "oracle/OraMessages.h"
#include "oracle/OraRecordSet.h"
#include "oracle/OraRecordSetMessages.h"
#include "oracle/OraSQLInfo.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraText.h"
#include "oracle/objects/OraObjectType.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw {

namespace {

// The status odescr gives for a position past the last column. DescribeColumnOCI7 turns it into a
// false return, so it ends the column loop instead of being raised as an error.
constexpr sword kOCI7NoMoreColumns = -303;
// One byte more than the length handed to odescr, so a name that fills the whole room of 50 bytes
// still has a zero after it.
constexpr int kOCI7NameBufferSize = 51;

// OCI 7 type codes of a column describe.
enum : sb2 {
  // These codes are matched only in DescribeColumnOCI7. A code without a case there ends the
  // describe with SDataTypeNotSupported, so a new one needs both an entry here and a case.
  oci7Char = 1,
  oci7Number = 2,
  oci7Long = 8,
  oci7RowId = 11,
  oci7Date = 12,
  oci7Raw = 23,
  oci7LongRaw = 24,
  oci7FixedChar = 96,
  oci7Label = 106,
};

bool IsObjectKind(TDataTypeCode t) {
  return t == dtObject || t == dtReference || t == dtArray || t == dtTable || t == dtXML || t == dtOraAnyDataObj;
}

// The 8-bit text sub types only. DescribeFieldType multiplies a length counted in characters by
// the bytes per character for these, while the wide sub types keep the count in characters.
bool IsAnsiTextSubType(uint16_t t) {
  return t == dtAnsiString || t == dtFixedAnsiChar || t == dtOraFixedNChar || t == dtOraNVarChar;
}

// A range test that leans on the numeric order of the type codes: whatever lies between
// dtAnsiString and dtWideStringRef counts as text, so a code added inside that range becomes a
// text type here.
bool IsTextDataType(TDataTypeCode t) { return t >= dtAnsiString && t <= dtWideStringRef; }

// The connection's lock (when its thread safety is on) for a scope.
class TDescribeLock {
 public:
  // A null connection makes the lock do nothing. The caller passes null when there is no
  // connection or its ThreadSafety is off.
  explicit TDescribeLock(TOCIConnection* c) : c_(c) {
    if (c_) c_->Lock();
  }
  ~TDescribeLock() {
    if (c_) c_->Unlock();
  }
  // Not copyable, because a copy would unlock the connection a second time when it is destroyed.
  TDescribeLock(const TDescribeLock&) = delete;
  TDescribeLock& operator=(const TDescribeLock&) = delete;

 private:
  TOCIConnection* c_;
};

}  // namespace

// Brings the command just far enough for its select list to be readable, builds one descriptor per
// column, links the fields to their tables, and then puts the command's state, cursor and service
// context back as they were. When the statement has no columns to offer yet, the field list stays
// untouched but the restore still runs.
void TOCIRecordSet::InternalCreateFieldDescs() {
  TOCICommand* c = static_cast<TOCICommand*>(GetCommand());
  const TCursorState wasState = c->GetCursorState();
  TOraCursor* savedCursor = c->Cursor;
  TOCISvcCtx* savedSvcCtx = svcCtx_;
  // The extra reference keeps the saved cursor alive while SetCursor may swap in the result cursor
  // below. The restore step gives it up after the cursor is back in place.
  if (savedCursor) savedCursor->AddRef();
  // DescribeColumnOCI8 works through svcCtx_, so it must be the connection's own context during
  // the describe. Without a connection it is null and that method raises SOCINotInitialized.
  svcCtx_ = connection_ ? connection_->GetSvcCtx() : nullptr;

  // Shared by the normal and the failing way out, and to be run exactly once, since it releases
  // the reference taken above.
  auto restore = [&]() {
    svcCtx_ = savedSvcCtx;
    // The cursor is set back only if it really changed. The command's own cursor is restored by
    // passing null rather than the pointer, and nothing is done when the command is already on its
    // own cursor again.
    if (savedCursor != c->Cursor && (savedCursor != c->OwnCursor || !c->IsOwnCursor()))
      c->SetCursor(savedCursor == c->OwnCursor ? nullptr : savedCursor);
    if (savedCursor) savedCursor->Release();
    // If the describe itself woke an inactive command, what it acquired is released again. In the
    // other cases only the state is written back, so a cursor that was open before stays open.
    if (wasState == csInactive && c->GetCursorState() != csInactive)
      c->ReleaseResources();
    else
      c->SetCursorState(wasState);
  };

  try {
    bool describe = true;
    if (c->IsOwnCursor()) {
      if (wasState == csInactive) c->Prepare();
      FindResultCursor();
      if (c->SQLFunctionCode == fcSelect) {
        // OCI 8 needs a describe-only execute before the select list can be read; it runs no query
        // and fetches no rows. Cursor states are compared by their order, so a cursor already at
        // csExecuted or beyond is described as it stands, and parameters are bound only if that
        // has not happened yet.
        if (c->CallStyle == kCallStyleOCI80 && c->GetCursorState() < csExecuted) {
          if (c->GetCursorState() < csBound) c->BindParams();
          c->InternalExecute(OCI_DESCRIBE_ONLY, 0);
        }
      } else if (c->SQLFunctionCode == fcPlsql) {
        // A block is never run only to learn its columns: run at prepare it
        // would work on parameters not yet given, and run again by the
        // execution. Before it ran it has no fields; its REF CURSOR or
        // implicit result is described when the executed block is opened.
        if (c->GetCursorState() >= csExecuted && c->CommandType == ctCursor)
          c->SetCursor(resultCursor_);
        else
          describe = false;
      } else {
        describe = false;
      }
    } else {
      // A cursor that is not the command's own cannot be prepared or executed here, so it has to
      // be open already.
      FindResultCursor();
      c->CheckCursorOpen();
    }

    if (describe) {
      conversionAfterFetch_ = false;
      {
        // Held over the whole column loop, so that with ThreadSafety on no other holder of the
        // connection's lock can come in between two columns.
        TDescribeLock lock(connection_ && connection_->ThreadSafety ? connection_ : nullptr);
        // Positions start at 1 and the end is found by asking: for three columns the fourth call
        // returns false and its unused descriptor is destroyed with owned.
        for (int32_t position = 1;; ++position) {
          std::unique_ptr<TFieldDesc> owned = CreateFieldDesc();
          auto* field = static_cast<TOCIFieldDesc*>(owned.get());
          if (!DescribeColumn(position, field, Option14, Option15)) break;
          field->ActualName = field->Name;
          // FieldNo counts every field in the list, child fields included, while ActualFieldNo is
          // the select list position. If column 1 is an object that adds two child fields, column
          // 2 gets FieldNo 4 and ActualFieldNo 2.
          field->FieldNo = static_cast<uint16_t>(Fields->Count() + 1);
          // The list owns the descriptor from here on; the raw pointer stays usable below because
          // moving the owner does not move the object.
          Fields->Add(std::move(owned));
          conversionAfterFetch_ = conversionAfterFetch_ || field->NeedsConversion;
          if (connection_ && connection_->KeepOCIData && IsObjectKind(field->DataType())) field->ReadOnly = true;
          if (field->DataType() == dtObject || field->DataType() == dtArray) {
            // Taken before InitObjectFields appends the children, so that DescribeChildFields
            // visits just the fields this column added.
            const int32_t firstChild = Fields->Count();
            InitObjectFields(field->ObjectType(), field);
            DescribeChildFields(firstChild);
          }
        }
      }
      // The order matters: the tables are parsed first, AssignFieldTables then matches fields
      // against them and against the same cached text, and the updating table and identity field
      // are looked for once that is done.
      ParseSelectTables();
      GetTablesInfo()->SetCaseSensitive(true);
      AssignFieldTables();
      ResolveUpdatingTable();
      FindIdentityField();
      TFieldTypeSet objectKinds;
      for (TDataTypeCode t : std::initializer_list<TDataTypeCode>{dtObject, dtReference, dtArray, dtTable, dtXML, dtOraAnyDataObj}) objectKinds.set(t);
      hasObjectFields_ = HasFieldOfTypes(objectKinds);
      if (resultCursor_) {
        TFieldTypeSet longKinds;
        for (TDataTypeCode t : std::initializer_list<TDataTypeCode>{dtBlob, dtMemo, dtWideMemo}) longKinds.set(t);
        // The cursor gets the record set's FetchRows only if no field is an object kind, a blob or
        // a memo; a single such field makes it 0.
        resultCursor_->SetFetchRows(!hasObjectFields_ && !HasFieldOfTypes(longKinds) ? FetchRows : 0);
      }
    }
  } catch (...) {
    // A failure while restoring is swallowed, so that the caller sees the error that stopped the
    // describe and not a later one.
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
}

// The database type and scale of the attribute behind each child field
// from index first on (InitObjectFields gives them the attribute's data
// type and length only).
void TOCIRecordSet::DescribeChildFields(int32_t first) {
  // A child whose parent has no object type, or a type without attributes, keeps what
  // InitObjectFields gave it.
  for (int32_t i = first; i < Fields->Count(); ++i) {
    TFieldDesc* f = Fields->Items(i);
    const TFieldDesc* parent = f->ParentField();
    TObjectType* owner = parent ? parent->ObjectType() : nullptr;
    if (!owner || owner->AttributeCount() == 0) continue;
    // The first attribute is the starting choice and, for an array, the final one. For an object
    // or a table it is replaced by the attribute that has the field's name, if there is one.
    TAttribute* attr = owner->GetAttribute(0);
    if (owner->DataType == dtObject || owner->DataType == dtTable)
      for (int32_t a = 0; a < owner->AttributeCount(); ++a)
        if (owner->GetAttribute(a)->Name == f->Name) attr = owner->GetAttribute(a);
    f->DBType = AttributeDBType(*attr);
    f->Scale = attr->Scale;
    // A read-only parent makes its children read-only, but a child that is read-only already is
    // not made writable by its parent.
    f->ReadOnly = f->ReadOnly || parent->ReadOnly;
  }
}

// Works back from an attribute's data type to the database type code. Where several database types
// share one data type, the sub type decides, then Fixed: dtWideString with sub type dtOraNVarChar
// gives oraNVarchar2, or oraNChar if Fixed. A type without a case gives oraUndefined.
uint16_t TOCIRecordSet::AttributeDBType(const TAttribute& attr) {
  const uint16_t sub = attr.SubDataType;
  switch (attr.DataType) {
    case dtAnsiString:
    case dtWideString:
      // Raw bytes can be held as text, and only the sub type tells them from characters, so this
      // test comes before the character types.
      if (sub == dtVarBytes) return oraRaw;
      if (sub == dtOraNVarChar || sub == dtOraWideNVarChar) return attr.Fixed ? oraNChar : oraNVarchar2;
      return attr.Fixed ? oraChar : oraVarchar2;
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
      return oraNumber;
    case dtDouble:
      if (sub == dtOraBinaryFloat) return oraBinaryFloat;
      if (sub == dtOraBinaryDouble) return oraBinaryDouble;
      return oraNumber;
    case dtDateTime: return oraDate;
    case dtOraBlobObj: return oraBlob;
    case dtOraClobObj:
    case dtOraWideClobObj:
      return sub == dtOraNClobObj ? oraNClob : oraClob;
    case dtOraBFileObj: return oraBFile;
    case dtOraCFileObj: return oraCFile;
    case dtOraTimeStampObj: return oraTimeStamp;
    case dtOraTimeStampTZObj: return oraTimeStampTZ;
    case dtOraTimeStampLTZObj: return oraTimeStampLTZ;
    case dtOraIntervalYMObj: return oraIntervalYM;
    case dtOraIntervalDSObj: return oraIntervalDS;
    case dtReference: return oraReference;
    case dtXML: return oraXML;
    case dtOraAnyDataObj: return oraAnyData;
    case dtObject:
    case dtArray:
    case dtTable:
      return oraObject;
    default: return oraUndefined;
  }
}

void TOCIRecordSet::ParseSelectTables() {
  TKwCommand* c = GetCommand();
  TSQLInfo* info = c->GetSQLInfo();
  TKwTablesInfo* tables = GetTablesInfo();
  tables->Clear();
  TSelectParse& cache = selectParse_;
  // The cached tables are reused only for the same parser object, the same case sensitivity and
  // exactly the same SQL text. A re-describe of an unchanged statement then costs no parse.
  if (cache.Valid && cache.Info == info && cache.CaseSensitive == tables->CaseSensitive() && cache.Text == c->FinalSQL) {
    tables->BeginUpdate();
    for (const auto& [name, alias] : cache.Tables) {
      TKwTableInfo* t = tables->Add();
      t->SetTableName(name);
      t->SetTableAlias(alias);
    }
    tables->EndUpdate();
    return;
  }
  // Cleared before the parse and set again as the last step, so an exception in between leaves a
  // cache that is parsed anew and not one half filled.
  cache.Valid = false;
  cache.CaseSensitive = tables->CaseSensitive();
  info->ParseTablesInfo(c->FinalSQL, *tables);
  cache.Tables.clear();
  for (int32_t i = 0; i < tables->Count(); ++i)
    cache.Tables.emplace_back(tables->GetItem(i)->TableName(), tables->GetItem(i)->TableAlias());
  cache.Info = info;
  cache.Text = c->FinalSQL;
  // The column list belongs to the previous text. AssignFieldTables sees the cleared flag and
  // parses the columns of the new one.
  cache.ColumnsValid = false;
  cache.Columns.Clear();
  cache.Labels.clear();
  cache.Valid = true;
}

// The table each field comes from, by its item in the select list: the
// table its qualifier names, or the only table of the FROM list; items
// that are expressions have none.
void TOCIRecordSet::AssignFieldTables() {
  TKwTablesInfo* tables = GetTablesInfo();
  // Cleared first, so that every field for which no table is found below ends with null.
  for (const auto& f : *Fields) static_cast<TKwFieldDesc*>(f.get())->TableInfo = nullptr;
  if (tables->Count() == 0) return;
  TSQLInfo* info = OCICommand()->GetSQLInfo();
  // The select list of the text ParseSelectTables (run just before) took
  // the tables from, parsed once for that text.
  TSelectParse& cache = selectParse_;
  if (!cache.ColumnsValid) {
    cache.Columns.Clear();
    cache.Labels.clear();
    info->ParseColumnsInfo(OCICommand()->FinalSQL, cache.Columns);
    // Each item's label as a field name, normalised once.
    for (int32_t i = 0; i < cache.Columns.Count(); ++i) {
      const TKwColumnInfo* c = cache.Columns.GetItem(i);
      // The alias is what the server reports as the column name: for "e.ename n" the label is n,
      // and without the alias it is ename.
      const std::string& label = c->Alias.empty() ? c->Name : c->Alias;
      const bool usable = !label.empty() && label != "*";
      // Unusable labels are stored too, flagged false, because labels and columns are walked with
      // the same index.
      cache.Labels.emplace_back(usable, usable ? info->NormalizeName(label, false, true) : std::string());
    }
    cache.ColumnsValid = true;
  }
  const TKwColumnsInfo& columns = cache.Columns;
  const auto& labels = cache.Labels;
  // An unqualified item gets a table only if the FROM list has exactly one. A qualifier is tried
  // as an alias before it is tried as a table name: with "emp e, dept d", d finds dept, while an
  // unqualified column finds nothing.
  auto tableOf = [&](const std::string& qualifier) -> TKwTableInfo* {
    if (qualifier.empty()) return tables->Count() == 1 ? tables->GetItem(0) : nullptr;
    const std::string name = info->NormalizeName(qualifier, false, false);
    int32_t i = tables->IndexByAlias(name);
    if (i < 0) i = tables->IndexByName(name);
    return i >= 0 ? tables->GetItem(i) : nullptr;
  };
  const TKwColumnInfo* star = nullptr;
  int32_t stars = 0;
  for (int32_t i = 0; i < columns.Count(); ++i)
    if (columns.GetItem(i)->Name == "*") {
      star = columns.GetItem(i);
      ++stars;
    }
  for (const auto& owned : *Fields) {
    auto* f = static_cast<TKwFieldDesc*>(owned.get());
    if (f->HasParent()) continue;
    const TKwColumnInfo* item = nullptr;
    // The first item with the field's name wins when labels repeat.
    for (int32_t i = 0; i < columns.Count() && !item; ++i)
      if (labels[size_t(i)].first && labels[size_t(i)].second == f->Name) item = columns.GetItem(i);
    // A field that matches an expression keeps its null table and does not fall through to the
    // star, which would credit it to a table it is not a column of.
    if (item) {
      if (item->Expr.empty()) f->TableInfo = tableOf(item->Table);
    } else if (stars == 1) {
      // Fields without a label of their own must come from the star. This is settled only when
      // there is a single one; with "a.*, b.*" the name alone cannot tell which star supplied the
      // field.
      f->TableInfo = tableOf(star->Table);
    }
  }
}

bool TOCIRecordSet::DescribeColumn(int32_t position, TOCIFieldDesc* field, bool keepLongStrings,
                                   bool stringsInRecord) {
  TOCICommand* c = OCICommand();
  switch (c->CallStyle) {
    case kCallStyleOCI73: return DescribeColumnOCI7(position, field, keepLongStrings, stringsInRecord);
    case kCallStyleOCI80: return DescribeColumnOCI8(position, field, keepLongStrings, stringsInRecord);
    default: throw Exception(SOCINotInitialized);
  }
}

// Reads one column through its parameter descriptor: name and raw type first, then a length and
// scale whose meaning depends on the type, then the object type if there is one. DescribeFieldType
// turns these into the field's own type and length. A position past the last column returns false
// before a descriptor is obtained.
bool TOCIRecordSet::DescribeColumnOCI8(int32_t position, TOCIFieldDesc* field, bool keepLongStrings, bool) {
  TOCISvcCtx* s = svcCtx_;
  if (!s) throw Exception(SOCINotInitialized);
  TOCI8API* api = s->OCI8();
  void* err = s->ErrorHandle();
  auto check = [&](sword status) { api->Check(status, s); };
  void* stmt = resultCursor_->GetOCIStmt();
  ub4 count = 0;
  check(api->Call<oci8::OCIAttrGet>(stmt, OCI_HTYPE_STMT, &count, static_cast<ub4*>(nullptr),
                                    OCI_ATTR_PARAM_COUNT, err));
  if (position > static_cast<int32_t>(count)) return false;
  void* param = nullptr;
  check(api->Call<oci8::OCIParamGet>(stmt, OCI_HTYPE_STMT, err, &param,
                                     static_cast<ub4>(position)));
  // Attributes are read into a zeroed cell wider than any of them and
  // taken in their documented size: an implementation that writes more
  // than that writes into the cell, not past a variable.
  auto attrCell = [&](uint64_t (&cell)[2], ub4 attribute, ub4* size) {
    cell[0] = cell[1] = 0;
    check(api->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, static_cast<void*>(cell), size,
                                      attribute, err));
  };
  // Copies only as many bytes as the target has from the start of the cell, so the variable's type
  // must be the one OCI documents for the attribute.
  auto attr = [&](auto* value, ub4 attribute) {
    uint64_t cell[2];
    attrCell(cell, attribute, nullptr);
    std::memcpy(value, cell, sizeof *value);
  };
  // For text attributes OCI returns an address and a length. The text is copied into a string
  // here, before the descriptor it belongs to is freed, and a null address gives an empty string.
  auto text = [&](ub4 attribute) {
    uint64_t cell[2];
    ub4 size = 0;
    attrCell(cell, attribute, &size);
    void* p = nullptr;
    std::memcpy(&p, cell, sizeof p);
    return p ? CountedOCITextToString(p, size, s->UnicodeEnv()) : std::string();
  };
  try {
    const std::string name = text(OCI_ATTR_NAME);
    field->Name = name;
    field->ActualFieldNo = position;
    field->SetSubDataType(0);
    ub2 externalType = 0;
    attr(&externalType, OCI_ATTR_DATA_TYPE);
    bool national = false;
    // Only character types are asked for their charset form; it is what separates NVARCHAR2, NCHAR
    // and NCLOB from their plain counterparts, which share the same external type.
    if (externalType == SQLT_CHR || externalType == SQLT_AFC || externalType == SQLT_CLOB) {
      ub1 form = 0;
      attr(&form, OCI_ATTR_CHARSET_FORM);
      national = form == SQLCS_NCHAR;
    }
    bool charSemantics = false;
    int32_t dbLength = 0, dbScale = 0;
    switch (externalType) {
      case SQLT_CHR:
      case SQLT_AFC: {
        ub2 size = 0;
        // Clients from version 9 on can report the length in characters. If that is missing or 0,
        // the length in bytes is read instead and charSemantics stays false, so DescribeFieldType
        // will not multiply it.
        if (s->Home()->OCIVersion > 8999) {
          attr(&size, OCI_ATTR_CHAR_SIZE);
          charSemantics = size > 0;
        }
        if (size == 0) attr(&size, OCI_ATTR_DATA_SIZE);
        dbLength = size;
        break;
      }
      case SQLT_NUM: {
        sb2 precision = 0;
        sb1 scale = 0;
        attr(&precision, OCI_ATTR_PRECISION);
        attr(&scale, OCI_ATTR_SCALE);
        dbLength = precision;
        dbScale = scale;
        // Scale -127 with a precision marks a FLOAT, whose precision counts binary digits. The
        // factor is log10(2): FLOAT(126) gives 126 * 0.30103 = 37.93, rounded up to 38 decimal
        // digits.
        if (scale == -127 && precision > 0) {
          dbLength = static_cast<int32_t>(std::ceil(precision * 0.30103));
          externalType = SQLT_FLT;
        } else if (precision == 0) {
          // A NUMBER declared without precision gets length 39, one more than the 38 digits a
          // declaration allows. With scale 0 or below the scale becomes 39 as well, and
          // DescribeFieldType recognises the pair 39/39 as a floating number.
          dbLength = 39;
          if (dbScale <= 0) dbScale = 39;
        }
        // Only the size of the scale is kept: NUMBER(5,-2) is described with scale 2.
        dbScale = std::abs(dbScale);
        break;
      }
      case SQLT_TIMESTAMP:
      case SQLT_TIMESTAMP_TZ:
      case SQLT_TIMESTAMP_LTZ: {
        ub1 fs = 0;
        attr(&fs, OCI_ATTR_FSPRECISION);
        dbScale = fs;
        break;
      }
      case SQLT_INTERVAL_YM: {
        sb2 precision = 0;
        attr(&precision, OCI_ATTR_PRECISION);
        dbLength = precision;
        break;
      }
      case SQLT_INTERVAL_DS: {
        sb2 precision = 0;
        sb1 scale = 0;
        attr(&precision, OCI_ATTR_PRECISION);
        attr(&scale, OCI_ATTR_SCALE);
        dbLength = precision;
        dbScale = scale;
        break;
      }
      default: {
        ub2 size = 0;
        attr(&size, OCI_ATTR_DATA_SIZE);
        dbLength = size;
        break;
      }
    }
    TDataTypeCode objectDataType = 0;
    if (externalType == SQLT_NTY || externalType == SQLT_REF) {
      // The column's type from the connection's registry, described on
      // first use.
      const std::string typeName = OCISQLInfo().QuoteIfNeeded(text(OCI_ATTR_SCHEMA_NAME)) + "." +
                                   OCISQLInfo().QuoteIfNeeded(text(OCI_ATTR_TYPE_NAME));
      // A registered type whose descriptor is not the column's was replaced
      // since: it leaves the registry and the type is described anew.
      // (A client library without the attribute skips the check.)
      void* columnTdo = nullptr;
      uint64_t tdoCell[2] = {0, 0};
      if (api->Call<oci8::OCIAttrGet>(param, OCI_DTYPE_PARAM, static_cast<void*>(tdoCell), nullptr, OCI_ATTR_TDO,
                                      err) == OCI_SUCCESS)
        std::memcpy(&columnTdo, tdoCell, sizeof columnTdo);
      TOraType* known = ObjectTypes().FindType(s, typeName);
      if (known != nullptr && columnTdo != nullptr && known->TDO != nullptr && known->TDO != columnTdo) {
        // Only the registry entry is dropped here; clearing known sends the code below down the
        // path that describes the type again.
        ObjectTypes().Forget(known);
        known = nullptr;
      }
      if (known != nullptr) {
        field->SetObjectType(known);
      } else {
        TOraType* made = TOraType::Create(s, typeName);
        field->SetObjectType(made);
        made->Release();
      }
      // Read only after the field has its object type. Both the database type and the field type
      // below depend on it, and it stays 0 for columns that are not objects.
      objectDataType = field->ObjectType()->DataType;
    }
    const uint16_t dbType = TOraConverterManager::GetDBType(externalType, objectDataType, national);
    TDataTypeCode dataType = 0;
    uint16_t subDataType = 0;
    int32_t length = 0, scale = 0;
    bool fixed = false;
    DescribeFieldType(name, dbType, dbLength, dbScale, objectDataType, charSemantics, dataType, subDataType, length,
                      scale, fixed);
    field->DBType = dbType;
    field->DBLength = dbLength;
    field->DBScale = dbScale;
    field->SetDataType(dataType);
    field->SetSubDataType(subDataType);
    // Length is a 16-bit field, so larger values are capped instead of wrapping: 32767 characters
    // of 4 bytes make 131068, stored as 65535. The buffer size below is worked out from the capped
    // value.
    field->Length = static_cast<uint16_t>(std::min<int32_t>(length, 65535));
    field->Scale = static_cast<int16_t>(scale);
    field->Fixed = fixed;
    field->Size = GetBufferSize(dataType, field->Length);
    ub1 nullable = 0;
    attr(&nullable, OCI_ATTR_IS_NULL);
    // ROWID is never null but is supplied by the database, so it must not be demanded from the
    // user as a required value.
    field->Required = nullable == 0 && name != "ROWID";
    (void)keepLongStrings;
  } catch (...) {
    // The descriptor is freed on the failing path too, and the result of the call is ignored so
    // that the first error is the one passed on.
    api->Call<oci8::OCIDescriptorFree>(param, OCI_DTYPE_PARAM);
    throw;
  }
  // Direct mode keeps a statement's column descriptors itself and refuses
  // to free them; nothing is lost then.
  api->Call<oci8::OCIDescriptorFree>(param, OCI_DTYPE_PARAM);
  return true;
}

bool TOCIRecordSet::DescribeColumnOCI7(int32_t position, TOCIFieldDesc* field, bool keepLongStrings,
                                       bool stringsInRecord) {
  TOCICommand* c = OCICommand();
  TOCI7API* api = c->OCI7();
  if (!api) throw Exception(SNeedOCI73);
  // nameLength goes in as the room available and comes back as the length of the name.
  sb4 size = 0, nameLength = kOCI7NameBufferSize - 1, displaySize = 0;
  sb2 type = 0, precision = 0, scale = 0, nullable = 0;
  sb1 name[kOCI7NameBufferSize] = {};
  const sword status =
      api->Call<oci7::odescr>(resultCursor_->GetCda(), static_cast<sword>(position), &size, &type, name,
                              &nameLength, &displaySize, &precision, &scale, &nullable);
  if (status == kOCI7NoMoreColumns) return false;
  if (status != OCI_SUCCESS) {
    c->Check(status);
    return false;
  }
  // The returned length is held within the buffer before it is used to copy, whatever odescr
  // reports.
  nameLength = std::clamp<sb4>(nameLength, 0, kOCI7NameBufferSize - 1);
  field->Name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(nameLength));
  field->ActualFieldNo = position;
  field->SetSubDataType(0);
  field->Required = nullable == 0;
  int32_t length = 0, outScale = 0, outSize = 0;
  TDataTypeCode dataType = 0;
  uint16_t sub = 0;
  bool fixed = false;
  switch (type) {
    case oci7Char:
    case oci7FixedChar:
      length = size;
      fixed = type == oci7FixedChar;
      // Text of 256 bytes or more becomes a memo unless long strings are kept. Shorter text lies
      // in the record below 32 bytes or when stringsInRecord is set, and otherwise on the heap.
      if (size >= 256 && !keepLongStrings) {
        dataType = dtMemo;
        sub = type == oci7FixedChar ? dtFixedAnsiChar : dtAnsiString;
        outSize = 8;
      } else if (size < 32 || stringsInRecord) {
        dataType = dtAnsiString;
        sub = type == oci7FixedChar ? dtFixedAnsiChar : 0;
        // Three bytes beyond the text: its closing zero and the two-byte length word. A CHAR(10)
        // takes 13.
        outSize = size + 3;
      } else {
        dataType = dtAnsiStringRef;
        sub = type == oci7FixedChar ? dtFixedAnsiChar : 0;
        // The record holds an 8-byte address and the two-byte length word; the text itself lies
        // elsewhere.
        outSize = 10;
      }
      break;
    case oci7Number: {
      const int32_t limit = c->NumberLimit(nlInteger);
      sub = dtOraNumberObj;
      // No declared precision: the 39/39 pair marks a floating number, and its scale of 39 also
      // keeps it from being taken as an integer below.
      if (precision == 0) {
        precision = 39;
        if (scale < 1) scale = 39;
        sub = dtOraFloatingNumber;
      }
      length = precision;
      outScale = std::abs(scale);
      if (c->FieldsAsString || c->NumberAsString) {
        dataType = dtAnsiString;
        // Room for sign, point, closing zero and the two-byte length word on top of the digits:
        // NUMBER(10) takes 15.
        outSize = length + 5;
      } else if (connection_ && connection_->EnableIntegers && scale == 0 && precision <= limit) {
        dataType = dtInt32;
        outSize = 4;
      } else {
        dataType = dtDouble;
        outSize = 8;
      }
      break;
    }
    case oci7Long:
      dataType = dtMemo;
      sub = dtMemo;
      outSize = 8;
      break;
    case oci7RowId:
      dataType = dtAnsiString;
      sub = dtOraRowId;
      length = 18;
      outSize = 21;
      break;
    case oci7Date:
      if (c->FieldsAsString) {
        dataType = dtAnsiString;
        std::string format = connection_ ? UpperCase(connection_->GetNlsParameter(nlsDateFormat)) : std::string();
        // The format's own length is the base, and a name can be longer than its format element.
        // MONTH has 5 letters but may need 12, hence 7 more; DAY has 3 and gets 9 more.
        // "DD-MONTH-YYYY" goes from 13 to 20.
        length = static_cast<int32_t>(format.size());
        if (format.find("MONTH") != std::string::npos) length += 7;
        if (format.find("DAY") != std::string::npos) length += 9;
        outSize = length + 3;
      } else {
        dataType = dtDateTime;
        outSize = 7;
      }
      break;
    case oci7Raw:
      if (c->FieldsAsString || c->RawAsString) {
        dataType = dtAnsiString;
        // Bytes shown as text take two hexadecimal digits each: RAW(16) has length 32 and size 35.
        length = size * 2;
        outSize = size * 2 + 3;
      } else {
        dataType = dtVarBytes;
        length = size;
        outSize = size + 2;
      }
      break;
    case oci7LongRaw:
      dataType = dtBlob;
      sub = dtBlob;
      outSize = 8;
      break;
    case oci7Label:
      dataType = dtOraLabel;
      outSize = size;
      break;
    default:
      throw Exception(SDataTypeNotSupported);
  }
  field->SetDataType(dataType);
  field->SetSubDataType(sub);
  field->Length = static_cast<uint16_t>(length);
  field->Scale = static_cast<int16_t>(outScale);
  field->Fixed = fixed;
  field->Size = outSize;
  field->DBLength = size;
  return true;
}

// Decides in steps that build on each other: the sub type from the database type, the data type
// from a converter or the type map, the sub type adapted to wide and national text, the length by
// sub type, and last whether the value leaves the record.
void TOCIRecordSet::DescribeFieldType(const std::string& name, uint16_t dbType, int32_t dbLength, int32_t dbScale,
                                      TDataTypeCode objectDataType, bool charSemantics, TDataTypeCode& dataType,
                                      uint16_t& subDataType, int32_t& length, int32_t& scale, bool& fixed) {
  TOCICommand* c = OCICommand();
  subDataType = c->OraTypeToDataType(dbType);
  fixed = dbType == oraChar || dbType == oraNChar;
  length = 0;
  scale = 0;
  if (dbType == oraNumber && dbLength == 39 && dbScale == 39) subDataType = dtOraFloatingNumber;
  // A converter set for the field goes before the type map, so its fetch type is what all the
  // following steps see.
  if (const TFetchConverter* fetch = GetFieldConverter(name, dbType, dbLength, dbScale))
    dataType = fetch->FetchType;
  else
    dataType = c->GetFieldDataType(dbType, dbLength, dbScale, objectDataType, Option14);
  // The type map names the 8-bit sub type even where the value is fetched as UTF-16, so the sub
  // type is moved to its wide twin to agree with the data type.
  if (dataType == dtWideString || dataType == dtWideMemo) {
    switch (subDataType) {
      case dtAnsiString: subDataType = dtWideString; break;
      case dtFixedAnsiChar: subDataType = dtFixedWideChar; break;
      case dtOraFixedNChar: subDataType = dtOraFixedWideNChar; break;
      case dtOraNVarChar: subDataType = dtOraWideNVarChar; break;
      default: break;
    }
  }
  // Must follow the step above, as it looks for the wide sub types that step produces: an
  // NVARCHAR2 fetched as dtWideString goes from dtAnsiString to dtWideString and then to
  // dtOraWideNVarChar.
  if (dbType == oraNChar || dbType == oraNVarchar2 || dbType == oraNClob) {
    if (dataType == dtAnsiString) {
      if (subDataType == dtAnsiString) subDataType = dtOraNVarChar;
      else if (subDataType == dtFixedAnsiChar) subDataType = dtOraFixedNChar;
    } else if (dataType == dtWideString) {
      if (subDataType == dtWideString) subDataType = dtOraWideNVarChar;
      else if (subDataType == dtFixedWideChar) subDataType = dtOraFixedWideNChar;
    } else if (dataType == dtMemo || dataType == dtWideMemo || dataType == dtOraClobObj ||
               dataType == dtOraWideClobObj) {
      if (subDataType == dtOraClobObj || subDataType == dtOraWideClobObj) subDataType = dtOraNClobObj;
    }
  }
  const bool textType = IsTextDataType(dataType);
  switch (subDataType) {
    case dtAnsiString:
    case dtWideString:
    case dtFixedAnsiChar:
    case dtFixedWideChar:
    case dtOraFixedNChar:
    case dtOraFixedWideNChar:
    case dtOraNVarChar:
    case dtOraWideNVarChar:
      length = dbLength;
      // A length in characters becomes one in bytes: VARCHAR2(10 CHAR) with MaxCharSize 3 gives
      // 30.
      if (charSemantics && IsAnsiTextSubType(subDataType) && connection_ && connection_->MaxCharSize > 1)
        length = dbLength * connection_->MaxCharSize;
      // Line ends may grow when converted, so half the length is added in whole numbers: 30
      // becomes 45, and 5 becomes 7.
      if (connection_ && connection_->ConvertEOL) length = length * 3 / 2;
      break;
    case dtDouble:
    case dtOraNumberObj:
    case dtOraFloatingNumber:
    case dtOraBinaryFloat:
    case dtOraBinaryDouble:
      if (subDataType == dtOraBinaryFloat || subDataType == dtOraBinaryDouble) {
        length = 38;
        scale = 127;
      } else {
        length = dbLength;
        scale = dbScale;
      }
      // A NUMBER as text (UTF-16 text as well) has room for its sign,
      // point and every digit.
      if (textType) {
        // NUMBER(10,2) gives 12 and the 39/39 pair gives 41. A scale above 39 means more decimals
        // than digits, with zeros after the point, so there the scale sets the length.
        if (dbLength == 0)
          length = 132;
        else if (dbScale > 39)
          length = dbScale + 2;
        else
          length = dbLength + 2;
      } else if (dataType == dtScaledBCD) {
        length = std::min(length, 18);
        scale = std::min(scale, 4);
      } else if (dataType == dtDecimalBCD) {
        length = std::min(length, 32);
        // Limited after the length was, so that there are never more decimals than digits.
        scale = std::min(scale, length);
      }
      break;
    case dtDateTime:
      if (textType) length = GetNLSFormatLength(1);
      break;
    case dtVarBytes:
    case dtVarBytesRef:
      length = (dataType == dtAnsiString || dataType == dtWideString) ? dbLength * 2 : dbLength;
      break;
    case dtOraRowId:
      length = 18;
      break;
    case dtOraURowId:
      // A universal rowid is shown in a text form that takes about four characters for three
      // bytes: 16 bytes give 21.44, rounded up to 22. Up to 8 bytes the length of an ordinary
      // rowid is used.
      length = dbLength > 8 ? static_cast<int32_t>(std::ceil(dbLength * 1.34)) : 18;
      break;
    case dtOraTimeStampObj:
    case dtOraTimeStampTZObj:
    case dtOraTimeStampLTZObj:
    case dtOraIntervalYMObj:
    case dtOraIntervalDSObj:
      if (!textType) {
        length = dbLength;
        if (dataType != dtOraIntervalYMObj) scale = dbScale;
      } else if (subDataType == dtOraTimeStampObj || subDataType == dtOraTimeStampLTZObj) {
        length = GetNLSFormatLength(3);
      } else if (subDataType == dtOraTimeStampTZObj) {
        length = GetNLSFormatLength(4);
      } else if (subDataType == dtOraIntervalYMObj) {
        // Sign, hyphen and two digits of months besides the years: a year precision of 2 gives 6,
        // as in "+01-06".
        length = dbLength + 4;
      } else {
        // Sign, blank, eight characters of time and the point make 11: day precision 2 and second
        // precision 6 give 19, as in "+01 02:03:04.000000".
        length = dbScale + dbLength + 11;
      }
      break;
    default:
      break;
  }
  // Done last, because the length is final only here and the cases above test for the in-record
  // types. With Option15 off, a length of 31 stays in the record and 32 goes to the heap.
  if (!Option15 && length >= 32) {
    if (dataType == dtAnsiString)
      dataType = dtAnsiStringRef;
    else if (dataType == dtWideString)
      dataType = dtWideStringRef;
    else if (dataType == dtVarBytes)
      dataType = dtVarBytesRef;
  }
}

// Estimates the longest text a session format can produce: the format's own length plus extra room
// for elements that print longer than they are written. Index 1 takes the date format, 3 the
// timestamp format and any other value the one with time zone. Without a connection the result is
// 0.
int32_t TOCIRecordSet::GetNLSFormatLength(int index) {
  if (!connection_) return 0;
  const TNlsParamType type = index == 1 ? nlsDateFormat : index == 3 ? nlsTimeStampFormat : nlsTimeStampTZFormat;
  // Upper-cased, because format elements may be written in either case and the searches below are
  // exact.
  const std::string format = UpperCase(connection_->GetNlsParameter(type));
  auto has = [&](const char* part) { return format.find(part) != std::string::npos; };
  // "DD-MON-YYYY" has 11 characters and gets 3 more for MON, 14 in all. The long element is tested
  // before the short one it contains, so that only one of the two is added.
  int32_t result = static_cast<int32_t>(format.size());
  if (has("MONTH"))
    result += 7;
  else if (has("MON"))
    result += 3;
  if (has("DAY"))
    result += 9;
  else if (has("DY"))
    result += 3;
  if (has("DDSPTH")) result += 14;
  // SSXFF has 5 characters, but seconds, point and six decimals need 9: "HH24:MI:SSXFF" goes from
  // 13 to 17.
  if ((index == 3 || index == 4) && has("SSXFF")) result += 4;
  return result;
}

}  // namespace kw
