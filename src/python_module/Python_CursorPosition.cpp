// The cursor's position in a result (scroll, rownumber), the count of its
// rows (rowcount, with the record-count statement) and its description.
#include <cstdint>
#include <string>

#include "dataaccess/KwCommand.h"
#include "dataaccess/KwRecordSet.h"
#include "dataaccess/NvSQLGenerator.h"
#include "python_module/Python_Cursor.h"
#include "python_module/Python_Description.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

// Makes row index row (0-based) the next one a fetch returns: the record
// set's current item becomes the row before it. False when there is none.
bool PositionBefore(TKwRecordSet& rs, int32_t row) {
  if (row == 0) {
    rs.SetToBegin();
    return true;
  }
  rs.SetRecNo(row);  // record numbers are 1-based: the item of row - 1
  PItemHeader item = rs.GetCurrentItem();
  if (!item || static_cast<int32_t>(item->RecNo) + rs.RecNoOffset != row) return false;
  return rs.SetToItem(item);
}

}  // namespace

int32_t TPythonCursor::GetRowNumber() const { return state_ >= psFetching ? rowNumber_ : 0; }

int32_t TPythonCursor::GetRowCount() {
  if (state_ < psExecuted || rowCountKnown_ || !ReturnsRows()) return rowCount_;
  Variant fetchAll;
  if (recordSet_->GetProp(12, fetchAll) && VarToBoolean(fetchAll)) {
    // Every row is in the store: its count, taken again at every call.
    rowCount_ = recordSet_->GetRecordCount();
    return rowCount_;
  }
  TKwCommand* command = recordSet_->GetCommand();
  const TParsedSQLType t = command->ParsedSQLType;
  if (t != qtUnparsed && t != qtUnknown && t != qtSelect && t != qtCursor && t != qtSelectProc) {
    rowCount_ = -1;
    return rowCount_;
  }
  try {
    std::string sql;
    generator_->GenerateRecCountSQL(sql, true);
    countRecordSet_->SetSQL(sql);
    TParamDescs& from = command->Params;
    TParamDescs& to = countRecordSet_->GetCommand()->Params;
    for (int32_t i = 0; i < from.Count() && i < to.Count(); ++i) {
      to.GetItem(i)->Assign(*from.GetItem(i));
      to.GetItem(i)->SetValue(from.GetItem(i)->GetValue());
    }
    countRecordSet_->Open();
    countRecordSet_->SetToBegin();
    countRecordSet_->GetNextRecord(nullptr);
    rowCount_ = -1;
    if (!countRecordSet_->GetEOF() && countRecordSet_->GetCurrentItem() && countRecordSet_->Fields->Count() > 0) {
      Variant v;
      countRecordSet_->GetFieldAsVariant(countRecordSet_->Fields->Items(0),
                                         countRecordSet_->ItemRecord(countRecordSet_->GetCurrentItem()), v);
      rowCount_ = VarToInt32(v);
    }
  } catch (const std::exception&) {
    rowCount_ = -1;
  }
  try {
    countRecordSet_->Close();
  } catch (const std::exception&) {
  }
  rowCountKnown_ = true;
  return rowCount_;
}

bool TPythonCursor::MoveToRow(int32_t value, TPythonCursorScrollMode mode) {
  TKwRecordSet& rs = *recordSet_;
  const int64_t target = mode == smRelative ? static_cast<int64_t>(rowNumber_) + value : value;
  if (target < 0) return false;
  if (target == 0) {
    rs.SetToBegin();
    rowNumber_ = 0;
    return true;
  }
  if (!rowCountKnown_) GetRowCount();
  if (rowCount_ >= 0) {
    if (target >= rowCount_) return false;
    if (!PositionBefore(rs, static_cast<int32_t>(target))) return false;
    rowNumber_ = static_cast<int32_t>(target);
    return true;
  }
  // No count: walk from the start, and come back when the row is missing.
  const PItemHeader saved = rs.GetCurrentItem();
  const bool savedAtBegin = rs.GetBOF() || !saved;
  rs.SetToBegin();
  int64_t at = 0;
  while (at < target) {
    rs.GetNextRecord(nullptr);
    if (rs.GetEOF() || !rs.GetCurrentItem()) break;
    ++at;
  }
  if (at == target && !rs.GetEOF()) {
    rowNumber_ = static_cast<int32_t>(target);
    return true;
  }
  if (savedAtBegin || !rs.SetToItem(saved)) rs.SetToBegin();
  return false;
}

// ---------------------------------------------------------------- description

namespace {

// An attribute of an object column is named by its path from the column
// (PERSON.HOME.ZIP), an element of a VARRAY by its index (PHONES[2]).
std::string DescriptionName(const TFieldDesc* field) {
  std::string name = field->Name;
  for (const TFieldDesc* p = field->ParentField(); p; p = p->ParentField())
    name = p->Name + (p->DataType() == dtArray ? "" : ".") + name;
  return name;
}

}  // namespace

void TPythonCursor::FillDescription(TFieldDesc* field, PyObject* description) {
  auto* d = reinterpret_cast<TPythonDescriptionRecord*>(description);
  TPythonDescriptionType::SetName(description, field->HasParent() ? DescriptionName(field) : field->Name);
  d->typeCode = field->DBType;
  const TDataTypeCode t = field->DataType();
  if ((t >= dtAnsiString && t <= dtFixedWideChar) || t == dtFixedBytes || t == dtBytesByPointer || t == dtGuid)
    TPythonDescriptionType::SetField(d->displaySize, PyLong_FromLong(field->Length));
  if (t == dtScaledBCD || t == dtDecimalBCD) {
    TPythonDescriptionType::SetField(d->precision, PyLong_FromLong(field->Length));
    TPythonDescriptionType::SetField(d->scale, PyLong_FromLong(field->Scale));
  }
  TPythonDescriptionType::SetField(d->internalSize, PyLong_FromLong(field->Size));
  TPythonDescriptionType::SetField(d->nullOk, PyBool_FromLong(!field->Required));
  if (!d->displaySize || !d->precision || !d->scale || !d->internalSize || !d->nullOk) throw EPythonError();
}

PyObject* TPythonCursor::BuildDescription() {
  TFieldDescs& fields = *recordSet_->Fields;
  PyRef tuple(PyTuple_New(fields.Count()));
  if (!tuple) throw EPythonError();
  const TPythonDescriptionType* type = TPythonModuleType::Instance()->DescriptionType();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    PyObject* d = type->NewDescription();
    if (!d) throw EPythonError();
    PyTuple_SET_ITEM(tuple.get(), i, d);
    FillDescription(fields.Items(i), d);
  }
  return tuple.release();
}

}  // namespace kw
