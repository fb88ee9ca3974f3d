// A minimal record store over one record buffer, for tests of the field
// value operations that do not need the item list.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "memdata/MemData.Data.h"

namespace kw::test {

struct FieldSpec {
  std::string name;
  TDataTypeCode type;
  uint16_t length = 0;
  int16_t scale = 0;
  bool fixed = false;
  TFieldDescKind kind = fdkData;
};

class FieldStore : public TData {
 public:
  explicit FieldStore(std::vector<FieldSpec> defs) : defs_(std::move(defs)) { InitFields(); }
  ~FieldStore() override { DestroyStore(); }

  void InternalCreateFieldDescs() override {
    for (const auto& s : defs_) {
      auto f = CreateFieldDesc();
      f->Name = s.name;
      f->ActualName = s.name;
      f->SetDataType(s.type);
      f->Length = s.length;
      f->Scale = s.scale;
      f->Fixed = s.fixed;
      f->Kind = s.kind;
      f->Size = GetBufferSize(s.type, s.length);
      f->FieldNo = static_cast<uint16_t>(Fields->Count() + 1);
      Fields->Add(std::move(f));
    }
  }
  void GetRecord(void*) override {}
  void GetNextRecord(void*) override {}
  void GetPriorRecord(void*) override {}
  void PutRecord(void*) override {}
  void AppendRecord(void*) override {}
  void InsertRecord(void*) override {}
  void UpdateRecord(void*) override {}
  void DeleteRecord() override {}

 private:
  std::vector<FieldSpec> defs_;
};

// A record buffer owned by a test, initialised and freed with its values.
struct RecordBuf {
  explicit RecordBuf(TData& d) : data(d), buf(d.AllocRecBuf()) {
    d.InitRecord(buf);
    d.CreateComplexFields(buf, true);
  }
  ~RecordBuf() {
    data.FreeComplexFields(buf, true);
    data.FreeRecBuf(buf);
  }
  TData& data;
  void* buf;
};

}  // namespace kw::test
