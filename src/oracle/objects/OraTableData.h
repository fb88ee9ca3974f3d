// A record store over the elements of a VARRAY or nested table: one row an
// element, fetched one element at a time as navigation moves past the
// last one. Each record carries its element's index, so rows keep their
// elements when others of a nested table are deleted.
#pragma once

#include <cstdint>

#include "memdata/MemData.MemData.h"

namespace kw {

class TOraArray;

class TTableData : public TMemData {
 public:
  TTableData();
  ~TTableData() override;

  // Keeps one reference to table (nullptr lets go).
  void SetTable(TOraArray* table);
  TOraArray* GetTable() const { return table_; }

  TRecordSetClass GetRecordSetClass() const override;

  void Reopen() override;
  void InitFields() override;
  int32_t GetIndicatorsSize() const override { return TMemData::GetIndicatorsSize() + 4; }
  // The index of the last element fetched plus one: after deletions from a
  // nested table this is more than the rows fetched.
  int32_t GetRecordCount() const override { return lastIndex_ + 1; }

  bool Fetch(bool fetchBack) override;
  void SetToEnd() override;
  void GetRecord(void* recBuf) override;
  void GetNextRecord(void* recBuf) override;
  void PutRecord(void* recBuf) override;
  // Appends the record as a new last element.
  void InsertRecord(void* recBuf) override;
  void DoDeleteRecord() override;
  void DoUpdateRecord() override {}
  void CancelRecord(void* recBuf) override;

  void CreateComplexField(void* recBuf, TFieldDesc* field) override;
  void FreeComplexField(void* recBuf, TFieldDesc* field) override;
  void CopyComplexField(void* source, void* dest, TFieldDesc* field) override;

  // The element index a record holds.
  int32_t RecordIndex(const void* recBuf) const;

 protected:
  void InternalOpen() override;
  void InternalCreateFieldDescs() override;

 private:
  int ElementType() const;
  void SetRecordIndex(void* recBuf, int32_t index) const;
  // The element's value into the record, and the record's value into the
  // element.
  void ReadElement(void* recBuf, int32_t index);
  void WriteElement(void* recBuf, int32_t index);
  // The collection's value object of the element (object, REF, XMLTYPE or
  // ANYDATA).
  TSharedObject* ElementValue(int32_t index);
  // The record's object slot takes the collection's value object of the
  // element (one reference), letting go of what it held.
  void BindElementObject(void* recBuf, int32_t index);

  TOraArray* table_ = nullptr;  // one reference
  int32_t indexOffset_ = 0;
  int32_t lastIndex_ = -1;
};

}  // namespace kw
