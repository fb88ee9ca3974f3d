// A TMemData over a fixed field list, with helpers to add and read records.
#pragma once

#include <string>
#include <vector>

#include "StoreFixture.h"
#include "memdata/MemData.MemData.h"

namespace kw::test {

class MemStore : public TMemData {
 public:
  explicit MemStore(std::vector<FieldSpec> defs) : defs_(std::move(defs)) {}
  ~MemStore() override { DestroyStore(); }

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
  void InternalOpen() override { InitFields(); }

  // Appends a record with an int32 field 0 and, when given, a string field 1.
  void AddRow(int32_t id, const char* name = nullptr) {
    void* buf = AllocRecBuf();
    InitRecord(buf);
    CreateComplexFields(buf, true);
    PutField((*Fields)[0], buf, &id, 0);
    if (name && Fields->Count() > 1)
      PutField((*Fields)[1], buf, name, static_cast<uint16_t>(std::strlen(name)));
    AppendRecord(buf);
    FreeRecBuf(buf);
  }
  int32_t IdOf(PItemHeader item) {
    int32_t v = 0;
    uint16_t len;
    bool blank;
    GetField((*Fields)[0], ItemRecord(item), &v, len, blank);
    return blank ? -1 : v;
  }
  // Ids of the visible records in navigation order.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    SetToBegin();
    for (;;) {
      GetNextRecord(nullptr);
      if (GetEOF()) break;
      ids.push_back(IdOf(CurrentItem));
    }
    return ids;
  }

 private:
  std::vector<FieldSpec> defs_;
};

}  // namespace kw::test
