// The Oracle cursor: the cursor over an Oracle record set, with the Oracle
// parameter rules (LOB types from the target column, national character
// flags, sizes), the Oracle value kinds (LOBs, TIMESTAMP values with their
// microseconds and zones) and callproc.
#pragma once

#include "oracle/OraSQLGenerator.h"
#include "python_module/Python_Cursor.h"

namespace kw {

class TOraParamDesc;
class TOraTimeStamp;

class TPythonOracleCursor : public TPythonCursor {
 public:
  std::unique_ptr<TKwRecordSet> NewRecordSet() override;
  std::unique_ptr<TNvSQLGenerator> NewSQLGenerator() override;
  void InitRecordSet(TKwRecordSet& recordSet) override;
  void InitCountRecordSet(TKwRecordSet& recordSet) override;
  void SetSQL(const std::string& text) override;
  // A character column's display size is its declared length (characters
  // where the column counts characters), not its buffer's bytes.
  void FillDescription(TFieldDesc* field, PyObject* description) override;

  // A cursor object of this module as a value marks a REF CURSOR output.
  void GetValueInfo(TPythonValueInfo& info, PyObject* value) override;
  // Date-times bound to a query or DML statement in Direct mode travel as
  // the server's TIMESTAMP image, written from their fields.
  uint16_t BindDataType(TParamDesc* param, uint16_t dataType, const TPythonParamInfo* info) override;
  void SetParamDataType(TParamDesc* param, uint16_t dataType, uint16_t subDataType) override;
  void SetParamSize(TParamDesc* param, uint16_t dataType, int64_t size) override;
  void ResetParam(TParamDesc* param) override;
  // The date-time objects of an input parameter stay for its dates and
  // date-times, which are constructed whole into them: one descriptor per
  // value slot, made once, not once per value and execution.
  void FreeParamObjects(TParamDesc* param, const TPythonParamInfo* info, bool fresh) override;
  uint16_t ValueDataType(TPythonType kind) override;
  void SetParamValue(TParamDesc* param, int32_t index, PyObject* value, TPythonType kind) override;
  // The values of an array of a parameter's own type (32-bit integers,
  // doubles, text within its buffers, naive dates and date-times as
  // TIMESTAMP images) are written straight into its buffers; any other
  // value, and any the setters would refuse or change, as SetParamValue
  // writes it.
  void SetParamValues(TParamDesc* param, const TPythonParamInfo& info, int32_t first, int32_t last,
                      int32_t valueCount) override;
  // Text, 32-bit integers and doubles go straight into the parameter's
  // buffer (what their variants would set there).
  void StoreParamValue(TParamDesc* param, int32_t index, const void* value, int32_t length,
                       uint16_t dataType) override;
  // A float travels as a NUMBER: NaN, the infinities and magnitudes from
  // 1e126 on are refused before anything is sent.
  const void* PythonToValue(PyObject* value, TPythonType kind, uint16_t dataType, void* buffer,
                            int32_t& length) override;

  PyObject* ValueToPython(const void* value, TPythonType kind, uint16_t dataType, uint16_t subDataType,
                          int32_t length) override;
  std::string GetProcCallText(const std::string& name) override;
  // Plain values of the Oracle record (its indicator words, its 7-byte
  // DATE form) are read in place.
  void PlanStoredValue(TPythonFieldPlan& plan) override;
  // Read from the attribute's NUMBER bytes.
  PyObject* WideIntegerToPython(TFieldDesc* field, void* record) override;
  // The tuple of every parameter's value after a procedure call.
  PyObject* GetOutParams() override;
  // One parameter's value (item 0) as a Python object.
  PyObject* ParamToPython(TOraParamDesc* param);

 private:
  PyObject* TimeStampToPython(TOraTimeStamp* timeStamp, TPythonType kind);

  TOraParamDataTypeDetector detector_;
};

class TPythonOracleCursorType : public TPythonCursorType {
 public:
  using TPythonCursorType::TPythonCursorType;
  std::unique_ptr<TPythonCursor> NewCursor() const override;

 protected:
  void RegisterOwnMethods() override;
};

}  // namespace kw
