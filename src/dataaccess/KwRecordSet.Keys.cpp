// Key fields, data fields and the updating table of a record set.
#include "base/KwFormat.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwRecordSet.h"

namespace kw {

// Both slots are emptied together because either may be stale. A slot's flag, not an empty list,
// says whether it is filled, since an empty key list is a result worth keeping.
void TKwRecordSet::ClearKeyCaches() {
  for (int i = 0; i < 2; ++i) {
    keyCache_[i].clear();
    keyCacheValid_[i] = false;
  }
}

void TKwRecordSet::ClearAllCaches() {
  ClearKeyCaches();
  for (int i = 0; i < 2; ++i) {
    dataCache_[i].clear();
    dataCacheValid_[i] = false;
  }
}

// Turns UpdatingTable into UpdatingTableIndex. With tables listed, an empty name picks table 0,
// and another name is tried as table name, then alias, then through FindTableIndex; a miss throws
// with the old index still in place. With no tables, a given name becomes entry 0 and
// UpdatingTableAdded records that it was put there here.
void TKwRecordSet::ResolveUpdatingTable() {
  TKwCommand* c = GetCommand();
  const std::string name = c->GetSQLInfo()->NormalizeName(UpdatingTable, false, false);
  UpdatingTableAdded = false;
  TKwTablesInfo* tables = GetTablesInfo();
  if (tables->Count() > 0) {
    if (name.empty()) {
      UpdatingTableIndex = 0;
      return;
    }
    int32_t i = tables->IndexByName(name);
    if (i < 0) i = tables->IndexByAlias(name);
    if (i < 0) i = FindTableIndex(name);
    if (i < 0) throw Exception(Format(SWrongUpdatingTable, {name}));
    UpdatingTableIndex = i;
  } else if (!name.empty()) {
    TKwTableInfo* t = tables->Add();
    t->SetTableName(name);
    UpdatingTableIndex = 0;
    UpdatingTableAdded = true;
  } else {
    UpdatingTableIndex = -1;
  }
}

// Null means that no updating table is resolved, which includes an index of -1 or one past a list
// that has since shrunk.
TKwTableInfo* TKwRecordSet::GetUpdatingTableInfo() {
  TKwTablesInfo* tables = GetTablesInfo();
  if (tables->Count() == 0 || UpdatingTableIndex < 0 || UpdatingTableIndex >= tables->Count()) return nullptr;
  return tables->GetItem(UpdatingTableIndex);
}

// Fields come out in the order of the names, and a name given twice yields its field twice. A
// field that is not a TKwFieldDesc counts as missing.
void TKwRecordSet::FieldNamesToFields(TKwFieldDescList& fields, const std::string& names, bool raiseIfMissing) {
  fields.clear();
  TSQLInfo* info = GetCommand()->GetSQLInfo();
  size_t pos = 0;
  while (pos < names.size()) {
    const std::string part = NextListItem(names, pos);
    if (part.empty()) continue;
    const std::string name = info->NormalizeName(part, false, true);
    auto* f = dynamic_cast<TKwFieldDesc*>(FindField(name));
    if (!f) {
      if (raiseIfMissing) throw Exception(Format(SFieldNotFound, {name}));
      continue;
    }
    fields.push_back(f);
  }
}

void TKwRecordSet::DetectKeyFieldNames(TKwFieldDescList& fields, bool) {
  fields.clear();
  TKwTableInfo* table = GetUpdatingTableInfo();
  if (!table) return;
  KW_ASSERT(static_cast<bool>(OnGetKeyFieldNames), kAccessUnit);
  // Key columns that have no field in this record set are skipped here, while a wrong name in
  // KeyFields throws.
  FieldNamesToFields(fields, OnGetKeyFieldNames(table->TableName()), false);
}

void TKwRecordSet::GetKeyFieldDescs(TKwFieldDescList& fields, bool forAll) {
  const int i = (forAll && IsKeyFieldsForAll()) ? 1 : 0;
  if (keyCacheValid_[i]) {
    fields = keyCache_[i];
    return;
  }
  // An explicit KeyFields list wins, then an identity field that may serve as key, then the
  // handler's answer. A throw on the way leaves the slot invalid, so the next call tries again.
  if (!KeyFields.empty())
    FieldNamesToFields(fields, KeyFields, true);
  else if (!IdentityField || IdentityNotKey)
    DetectKeyFieldNames(fields, i == 1);
  else
    fields = {IdentityField};
  keyCache_[i] = fields;
  keyCacheValid_[i] = true;
}

void TKwRecordSet::GetDataFieldDescs(TKwFieldDescList& fields, bool forAll) {
  fields.clear();
  TKwTableInfo* table = GetUpdatingTableInfo();
  auto passes = [&](TKwFieldDesc* f) {
    if (f->HasParent() || f->Kind != fdkData) return false;
    if (!forAll && f->TableInfo != table) return false;
    if (f == IdentityField && !IncludeIdentityField()) return false;
    if (f->ReadOnly) return false;
    return true;
  };
  for (int32_t i = 0; i < Fields->Count(); ++i) {
    auto* f = dynamic_cast<TKwFieldDesc*>(Fields->Items(i));
    if (!f) continue;
    // A nested field stands for its topmost parent. The parent is compared with the last one
    // pushed, so adjacent children a.x and a.y add their parent once.
    if (f->HasParent()) {
      TFieldDesc* top = f;
      while (top->ParentField()) top = top->ParentField();
      auto* parent = dynamic_cast<TKwFieldDesc*>(top);
      if (parent && f->IsDataField && passes(parent) && (fields.empty() || fields.back() != parent))
        fields.push_back(parent);
    } else if ((f->IsDataField || f->DataType() == 38) && passes(f)) {
      fields.push_back(f);
    }
  }
}

// The cache is keyed by forAll alone, so a change of updating table must go through
// ClearAllCaches, as SetProp does.
void TKwRecordSet::GetDataFieldsCached(TKwFieldDescList& fields, bool forAll) {
  const int i = forAll ? 1 : 0;
  if (!dataCacheValid_[i]) {
    GetDataFieldDescs(dataCache_[i], forAll);
    dataCacheValid_[i] = true;
  }
  fields = dataCache_[i];
}

void TKwRecordSet::GetKeyAndDataFields(TKwFieldDescList& keyFields, TKwFieldDescList& dataFields, bool forAll) {
  GetKeyFieldDescs(keyFields, forAll);
  GetDataFieldsCached(dataFields, forAll);
}

}  // namespace kw
