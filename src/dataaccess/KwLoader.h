// Loading rows into one table, cell by cell; the simple loader inserts the
// rows one at a time through a parameterised INSERT.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwVariant.h"
#include "memdata/MemData.Types.h"

namespace kw {

// Declares a base loader that keeps the column list, the row counters and the checks on incoming
// cells, and an abstract simple loader that turns rows into executions of one command. A derived
// class supplies CreateCommand and may bring its own column type through NewColumn. The calls go
// in this order: fill Columns by hand or with CreateColumns, then Prepare, PutColumnData row by
// row, DoLoad and Finish.
class TKwConnection;
class TKwTransaction;
class TKwCommand;
class TFieldDesc;

// FillColumn sets either Precision and Scale or Size and DataSize, depending on the type; the
// other pair keeps its value.
class TKwLoaderColumn {
 public:
  virtual ~TKwLoaderColumn() = default;
  virtual void SetDataType(int32_t value) { DataType = value; }
  int32_t FieldNo = -1;
  std::string Name;
  int32_t DataType = -1;
  uint16_t SubDataType = 0;
  int32_t Size = 0;
  int32_t DataSize = 0;
  int32_t Precision = 0;
  int32_t Scale = 0;
};

class TKwLoaderColumns {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TKwLoaderColumn* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TKwLoaderColumn* Add(std::unique_ptr<TKwLoaderColumn> c) {
    items_.push_back(std::move(c));
    return items_.back().get();
  }
  void Clear() { items_.clear(); }
  // By name, case-insensitive; "Invalid column name" when absent.
  TKwLoaderColumn* ColumnByName(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<TKwLoaderColumn>> items_;
};

class TKwLoader {
 public:
  TKwLoader();
  virtual ~TKwLoader();
  TKwLoader(const TKwLoader&) = delete;
  TKwLoader& operator=(const TKwLoader&) = delete;

  virtual void SetConnection(TKwConnection* value) { Connection = value; }
  virtual void SetTransaction(TKwTransaction* value) { Transaction = value; }
  virtual void FillColumn(TKwLoaderColumn* column, TFieldDesc* field);
  virtual void InternalPrepare() {}
  virtual void DoPutColumnData(int32_t col, int32_t row, const Variant& value);
  virtual bool IsPutColumnDataAllowed() { return true; }
  virtual bool SetProp(int32_t prop, const Variant& value);
  virtual bool GetProp(int32_t prop, Variant& value);
  // CreateColumns makes its columns here, so a derived loader can return a subclass.
  virtual std::unique_ptr<TKwLoaderColumn> NewColumn() const { return std::make_unique<TKwLoaderColumn>(); }
  virtual void DoPrepare();
  virtual void Prepare() { DoPrepare(); }
  virtual void Reset();
  virtual void DoLoad() {}
  virtual void Finish() {}
  virtual void PutColumnData(int32_t col, int32_t row, const Variant& value);

  // Raises the column and row errors of PutColumnData.
  void CheckPutColumnData(int32_t col, int32_t row);
  // The table's columns, read from the fields of an empty SELECT of it.
  void CreateColumns();

  // Neither the connection nor the transaction is owned; both must outlive their use here.
  TKwConnection* Connection = nullptr;
  TKwTransaction* Transaction = nullptr;
  std::string TableName;
  TKwLoaderColumns Columns;
  // Zero-based index of the row being filled, -1 before the first cell.
  int32_t LastRow = -1;
  int32_t LoadedRows = 0;
  bool SkipReadOnly = true;
  // Set when a parameter holds a counted object, so that FlushRows knows it has references to
  // release.
  bool HoldsSharedValues = false;
  bool QuoteNames = false;
  bool ResetParams = true;
};

class TKwSimpleLoader : public TKwLoader {
 public:
  TKwSimpleLoader() = default;
  // Defined in the source file, where TKwCommand is complete, as unique_ptr needs in order to
  // delete it.
  ~TKwSimpleLoader() override;

  // Called by GetCommand on first use; the loader owns the result.
  virtual std::unique_ptr<TKwCommand> CreateCommand() = 0;
  virtual void FlushRows();
  void InternalPrepare() override;
  bool IsPutColumnDataAllowed() override;
  void PutColumnData(int32_t col, int32_t row, const Variant& value) override;
  void DoPutColumnData(int32_t col, int32_t row, const Variant& value) override;
  void DoLoad() override;
  void Finish() override;
  void Reset() override;
  TKwCommand* GetCommand();

 private:
  std::unique_ptr<TKwCommand> command_;
};

}  // namespace kw
