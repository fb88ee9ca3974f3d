// The `cursor` type: runs statements through a record set of its
// connection's internal connection, converts parameters, fetches rows as
// tuples, scrolls and reports rowcount and description.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/KwVariant.h"
#include "memdata/MemData.Types.h"
#include "oracle/objects/OraObject.h"
#include "python_module/Python_StoredValue.h"
#include "python_module/Python_Types.h"

namespace kw {

class TPythonConnection;
class TPythonCursor;
class TKwRecordSet;
class TKwConnection;
class TAttributeChain;
class TFieldDesc;
class TKwFieldDesc;
class TParamDesc;
class TParamDescs;
class TNvSQLGenerator;
class TSQLGeneratorService;
class TBlob;

struct TPythonCursorRecord {
  PyObject_HEAD
  PyObject* description;
  TPythonCursor* impl;
  PyObject* connection;  // one reference held: the connection outlives its cursors
  int32_t arraysize;
  char closed;
};

enum TPythonCursorState : uint8_t {
  psNew,
  psPrepared,
  psParamsSet,
  psExecuted,
  psFetching,
  psFetched,
  psClosing,
  psClosed,
};
const char* CursorStateName(TPythonCursorState state);

enum TPythonCursorFetchMode : uint8_t { fmOne, fmMany, fmAll };
enum TPythonCursorScrollMode : uint8_t { smRelative, smAbsolute };

// One value of one parameter in one row.
struct TPythonValueInfo {
  PyObject* Value = nullptr;  // borrowed: the parameters object keeps it alive
  TPythonType Kind = ptUnknown;
  int64_t Size = 0;           // UTF-8 bytes of a str, length of bytes and binary
};

// One parameter: kind and size from the input sizes, and its values.
struct TPythonParamInfo {
  TPythonType Kind = ptUnknown;
  int64_t Size = 0;
  std::vector<TPythonValueInfo> Values;
};

struct TPythonParamInfoRec {
  int32_t Count = 1;
  bool HasParams = false;  // parameters were given
  std::vector<TPythonParamInfo> Params;
};

// The fields of a date, time or date-time value as the module moves them:
// microseconds, and the offset of an aware value.
struct TPythonTimeStamp {
  int Year = 1, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  int Microsecond = 0;
  bool HasOffset = false;
  int OffsetMinutes = 0;
};

// How one field of the current result is read (made once per fetch call,
// not per value).
struct TPythonFieldPlan {
  TFieldDesc* Field = nullptr;
  TKwFieldDesc* KwField = nullptr;  // with a cast's conversion, else nullptr
  uint16_t DataType = 0;                  // the type the value arrives in
  TPythonType Kind = ptUnknown;
  bool External = false;                  // dtDate, dtTime, dtDateTime: read in the external form
  bool Trim = false;                      // fixed-length text whose padding goes
  bool WideInteger = false;               // an attribute NUMBER(p) with p above 15, held as a double
  // An attribute of an object column: its path from the column, resolved
  // once on the column's type (nullptr where it does not resolve), and
  // the column's offset in the record.
  std::string Path;
  std::shared_ptr<TAttributeChain> Chain;
  int32_t ObjectOffset = 0;
  // A scalar attribute read in place through the chain (Scalar.Leaf
  // nullptr: read by the general attribute read).
  TOraObject::TScalarPlan Scalar;
  // Read first through Scalar by the row walk itself (an attribute with
  // no cast, no LOB and a plan); the general read serves what it leaves.
  bool InPlace = false;
  // A text read in place that the row's image reads (Direct mode): its
  // place in the cursor's image texts, -1 for none.
  int32_t TextIndex = -1;
  // An object column: None in its own place, its attributes follow.
  bool ObjectColumn = false;
  // A value read straight from the record: its converter, the offset of
  // its indicator word (-1: NULL), of the value and of its length (-1:
  // none). Stored is nullptr where the record set reads the value.
  TPythonStoredConvert Stored = nullptr;
  int32_t NullOffset = -1;
  int32_t ValueOffset = 0;
  int32_t LengthOffset = -1;
};

// A column of a row whose every value is read straight from the record:
// what the row walk needs of its plan, side by side. A column without a
// length word reads its indicator word in its place (its converter takes
// no length).
struct TPythonStoredColumn {
  TPythonStoredConvert Convert = nullptr;
  int32_t NullOffset = 0;
  int32_t ValueOffset = 0;
  int32_t LengthOffset = 0;
};

class TPythonCursor : public TPythonDbObject {
 public:
  TPythonCursor();
  ~TPythonCursor() override;

  // Cast rules of the main record set.
  void AddTypeCast(uint16_t dbType, uint16_t fieldType, int32_t fieldLength) override;
  void AddTypeCastByName(const std::string& fieldName, uint16_t fieldType, int32_t fieldLength) override;
  void ClearTypeCast() override;

  // Class getters: the record set of the internal connection's class and
  // the generator of the record-count statement.
  virtual std::unique_ptr<TKwRecordSet> NewRecordSet();
  virtual std::unique_ptr<TNvSQLGenerator> NewSQLGenerator();
  virtual void InitRecordSet(TKwRecordSet& recordSet);
  virtual void InitCountRecordSet(TKwRecordSet& recordSet);
  virtual void FillDescription(TFieldDesc* field, PyObject* description);

  // Parameters (the Python values of one execution).
  virtual void GetInputSize(Py_ssize_t index, TPythonParamInfo& info);
  virtual void GetValueInfo(TPythonValueInfo& info, PyObject* value);
  // The data type a parameter gets for its values (info, nullptr: none)
  // where the module's type of their kind is dataType.
  virtual uint16_t BindDataType(TParamDesc*, uint16_t dataType, const TPythonParamInfo*) { return dataType; }
  virtual void SetParamDataType(TParamDesc* param, uint16_t dataType, uint16_t subDataType);
  virtual void SetParamSize(TParamDesc* param, uint16_t dataType, int64_t size);
  // After a parameter was set NULL for new values (a REF CURSOR parameter
  // gets its cursor here).
  virtual void ResetParam(TParamDesc*) {}
  // Drops the value objects an earlier execution left in a parameter before
  // its new values (info, nullptr: none) are set; fresh: its value array was
  // made for this execution.
  virtual void FreeParamObjects(TParamDesc* param, const TPythonParamInfo* info, bool fresh);
  // The data type a value of a kind is written in before it is converted
  // into its parameter's type.
  virtual uint16_t ValueDataType(TPythonType kind);
  // Item index of param := value of kind (None: NULL).
  virtual void SetParamValue(TParamDesc* param, int32_t index, PyObject* value, TPythonType kind);
  // The values of rows first..last into param (valueCount: the items it
  // holds; 1: the row's value goes to item 0); a row without a value is
  // NULL.
  virtual void SetParamValues(TParamDesc* param, const TPythonParamInfo& info, int32_t first, int32_t last,
                              int32_t valueCount);
  // The raw value of a Python value in a data type's layout; small values
  // go to buffer, texts and bytes are pointed at in place.
  virtual const void* PythonToValue(PyObject* value, TPythonType kind, uint16_t dataType, void* buffer,
                                    int32_t& length);
  virtual Variant ValueToVariant(const void* value, int32_t length, uint16_t dataType);
  // Item index of param := a raw value in the parameter's own data type.
  virtual void StoreParamValue(TParamDesc* param, int32_t index, const void* value, int32_t length,
                               uint16_t dataType);

  // Field values (the values of one fetched row). Each gives a new
  // reference, or nullptr with a Python error set.
  virtual PyObject* ValueToPython(const void* value, TPythonType kind, uint16_t dataType, uint16_t subDataType,
                                  int32_t length);
  virtual PyObject* TextToPython(const char* text, Py_ssize_t length);
  virtual PyObject* MemoToPython(TBlob* blob);
  PyObject* UTF16ToPython(const char16_t* chars, Py_ssize_t count);
  PyObject* WideMemoToPython(TBlob* blob);
  PyObject* BlobToBytes(TBlob* blob);
  PyObject* BytesToBinary(const void* bytes, Py_ssize_t length);
  PyObject* BlobToBinary(TBlob* blob);

  virtual PyObject* GetLastRowId();
  // Closes the record sets and leaves the connection's list.
  virtual void Close();
  virtual void SetSQL(const std::string& text);

  // ---- life cycle and the statement path
  void Init(PyObject* cursorRecord, TPythonConnection* connection, const std::string& name);
  // The guard of every method: raises and gives False when the state does
  // not allow the action.
  bool CheckState(TPythonCursorState action);
  bool ReturnsRows();
  void KeepOrDropColumns(TParamDescs& params);
  void NoteDescribedParams(TParamDescs& params);
  void Prepare(std::string_view text, bool& transactionStarted);
  // True when the statement gives rows (its result is open).
  bool Execute(TPythonParamInfoRec& rec);
  // The execute worker of execute, executemany and callproc: a new
  // reference (the cursor, or the parameters of a procedure call), or
  // nullptr with the error set.
  PyObject* RunStatement(std::string_view text, bool procedureCall, PyObject* params, bool many);
  virtual std::string GetProcCallText(const std::string& name);
  virtual PyObject* GetOutParams();

  // ---- parameters
  void SetParameters(TPythonParamInfoRec& rec, PyObject* params, bool many);
  void AssignParams(TParamDescs& params, int32_t count, std::vector<TPythonParamInfo>& infos, int32_t rowIndex);
  // setinputsizes(): nullptr clears them (steals).
  void SetInputSizes(PyObject* sizes);

  // ---- fetching
  // fetchone: a row tuple or None; fetchmany/fetchall: a list (new ref).
  PyObject* FetchRows(TPythonCursorFetchMode mode, int32_t count);
  bool MoveToRow(int32_t value, TPythonCursorScrollMode mode);
  int32_t GetRowCount();
  int32_t GetRowNumber() const;
  // The tuple of description objects of the current result (new ref).
  PyObject* BuildDescription();

  TPythonCursorState State() const { return state_; }
  TPythonConnection* Connection() const { return connection_; }
  TKwRecordSet* RecordSet() const { return recordSet_.get(); }
  const std::string& Name() const { return name_; }
  const std::string& SQL() const { return sql_; }

 protected:
  TKwConnection* InternalConnection() const;
  // The service through which the generator asks for the statement text.
  std::function<std::unique_ptr<TSQLGeneratorService>()> GeneratorServiceClass();
  // True while a procedure call runs (its parameters were described).
  bool ProcedureCall() const { return procedureCall_; }
  bool IsOutputParam(const TParamDesc* param) const;
  // The conversion buffer, grown to at least size bytes.
  uint8_t* Buffer(size_t size);
  // The time stamp of a date, time or datetime; an aware value is moved
  // to the session's zone (TimeKind: the local zone or UTC) unless
  // keepOffset, when it keeps its own offset.
  TPythonTimeStamp TimeStampOf(PyObject* value, TPythonType kind, bool keepOffset);
  PyObject* DateTimeToPython(TPythonType kind, const TPythonTimeStamp& ts);
  // Plans a plain field (no cast, no parent, no trimming) to be read
  // straight from the record where the record set's layout allows it.
  virtual void PlanStoredValue(TPythonFieldPlan&) {}
  // An integer attribute of an object column with more digits than a
  // double holds (plan.WideInteger), every digit kept; nullptr where the
  // record set's objects cannot give the number itself.
  virtual PyObject* WideIntegerToPython(TFieldDesc*, void*) { return nullptr; }

 private:
  void MakeFieldPlans();
  PyObject* FieldToPython(const TPythonFieldPlan& plan, void* record);
  // The values of a row whose columns are all read straight from the
  // record into the new tuple row.
  void StoredRowToPython(const TPythonStoredColumn* columns, Py_ssize_t n, const uint8_t* record, PyObject* row);
  // A planned scalar attribute read in place; false where the general read
  // must take it (result untouched).
  bool PlannedAttributeToPython(const TPythonFieldPlan& plan, void* record, PyObject*& result);
  void FreeRecordSets();

  PyObject* record_ = nullptr;  // the Python record (borrowed)
  TPythonConnection* connection_ = nullptr;
  std::unique_ptr<TKwRecordSet> recordSet_;
  std::unique_ptr<TKwRecordSet> countRecordSet_;
  std::unique_ptr<TNvSQLGenerator> generator_;
  PyRef description_;  // tuple of description objects, or empty
  PyRef inputSizes_;   // tuple given to setinputsizes, or empty
  std::string name_;
  TPythonCursorState state_ = psNew;
  std::string sql_;
  bool locksRows_ = false;  // sql_ is a query with FOR UPDATE
  // The parameter lists of the last execution, emptied: the next one fills
  // them again without allocating.
  TPythonParamInfoRec spareParams_;
  std::vector<uint8_t> buffer_;
  std::vector<TPythonFieldPlan> plans_;
  // The plans' columns when every one is read straight from the record,
  // else empty.
  std::vector<TPythonStoredColumn> storedColumns_;
  // The object column value of the row being converted whose image the
  // planned attribute reads use (reset for every row).
  const TSharedObject* imageObject_ = nullptr;
  TOraObject::TImageBase image_;
  bool imageOk_ = false;
  // The texts read with the image of the first object column read in place
  // (at imageTextsOffset_ in the record; -1: none).
  std::vector<ociobj::TImageText> imageTexts_;
  int32_t imageTextsOffset_ = -1;
  // The plans hold while the record set's fields (and their layout), the
  // casts and the trimming of fixed text do: a query run again fetches
  // with the plans of its last run.
  bool plansValid_ = false;
  bool fieldsChanged_ = false;  // the record set made its fields during the execute
  bool plansTrim_ = false;
  uint64_t plansCasts_ = 0;
  int32_t rowCount_ = -1;
  bool rowCountKnown_ = false;
  int32_t rowNumber_ = 0;
  bool procedureCall_ = false;
  // The types and sizes of the parameters the query's columns were
  // described with: a query run again with parameters of other types is
  // described again.
  std::vector<std::pair<uint16_t, int32_t>> describedFor_;
  // The type casts (the connection's and the cursor's) they were described
  // under: a change describes them again.
  uint32_t castVersion_ = 0;
  uint64_t describedCasts_ = 0;
  uint64_t CastState() const;
};

class TPythonCursorType : public TPythonObjectType {
 public:
  using TPythonObjectType::TPythonObjectType;
  // A new implementing object of this type's cursor class.
  virtual std::unique_ptr<TPythonCursor> NewCursor() const;

 protected:
  void Register() override;
  // Methods a subclass adds before the base methods (callproc).
  virtual void RegisterOwnMethods() {}
};

}  // namespace kw
