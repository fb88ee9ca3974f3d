// A record store whose one row is the object a REF points to: the row's
// fields are the object's attributes, read and written through the REF's
// pinned object. A NULL REF gives no row.
#pragma once

#include "memdata/MemData.Data.h"

namespace kw {

class TOraObject;
class TOraRef;

class TRefData : public TData {
 public:
  TRefData();
  ~TRefData() override;

  // Keeps one reference to ref (nullptr lets go).
  void SetRef(TOraRef* ref);
  TOraRef* GetRef() const { return ref_; }

  TRecordSetClass GetRecordSetClass() const override;

  void Reopen() override;
  int32_t GetRecordCount() const override;

  void GetRecord(void* recBuf) override;
  void GetNextRecord(void* recBuf) override;
  void GetPriorRecord(void* recBuf) override;
  void PutRecord(void* recBuf) override;
  // The row is the referenced object: nothing is appended, inserted or
  // deleted.
  void AppendRecord(void*) override {}
  void InsertRecord(void* recBuf) override { AppendRecord(recBuf); }
  void DeleteRecord() override {}
  // Edits go to the pinned object; posting marks it changed and flushes it
  // to the server through the client's object cache (which Direct mode
  // does not offer: there posting raises and the edit stays in memory
  // until cancelled).
  void UpdateRecord(void* recBuf) override;
  void EditRecord(void* recBuf) override;
  void PostRecord(void* recBuf) override;
  void CancelRecord(void* recBuf) override;

  void GetBookmark(TRecBookmark&) override {}
  void SetToBookmark(const TRecBookmark* bookmark) override;

  void CreateComplexField(void* recBuf, TFieldDesc* field) override;
  void FreeComplexField(void* recBuf, TFieldDesc* field) override;
  void CopyComplexField(void* source, void* dest, TFieldDesc* field) override;

 protected:
  void InternalPrepare() override;
  void InternalOpen() override;
  void InternalCreateFieldDescs() override;

 private:
  void DropSaved();

  TOraRef* ref_ = nullptr;       // one reference
  TOraObject* saved_ = nullptr;  // the object as it was when an edit began
};

}  // namespace kw
