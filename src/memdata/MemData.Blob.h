// Blob values: a TKwBlobData with a Unicode flag, a validity marker and a
// cached mode that keeps a rollback copy of the previous contents.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "memdata/MemData.BlobData.h"

namespace kw {

// Lifetime is by reference count, for the blob and separately for its data object, which several
// blobs may share. Edits made through the methods that check cached_ can be undone; the piece
// methods further down go straight to the data object and take no rollback copy.
class TBlob : public TSharedObject {
 public:
  explicit TBlob(bool isUnicode = false);
  ~TBlob() override;
  const char* ClassName() const override { return "TBlob"; }

  // A subclass must override this to return its own type, or Clone will produce a plain TBlob.
  virtual TBlob* CreateClone() const;
  virtual TKwBlobData* CreateBlobData() const;
  // A hook for values fetched late. It runs before Read, IsEmpty, IsNull, AddCR and RemoveCR look
  // at the data, possibly many times, so an override must cope with repeated calls.
  virtual void LoadIfNeeded() {}
  virtual void EnableRollback();
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);
  virtual void SetIsUnicode(bool value);
  virtual int64_t GetSizeAsAnsi();
  virtual int64_t GetSizeAsUnicode();
  virtual void DoFreeLob() {}
  virtual int64_t Read(int64_t position, int64_t count, void* dest);
  virtual void Write(int64_t position, int64_t count, const void* source);
  virtual void Clear();
  virtual void Truncate(int64_t newSize);
  virtual void Defragment(int64_t minSize);
  virtual void LoadFromStream(std::istream& stream);
  virtual void SaveToStream(std::ostream& stream);
  virtual void Commit();
  virtual void Cancel();

  void CheckValid() const;
  void CheckCached() const;
  // Nothing in this class switches the mode off again. Set it before the first edit that has to be
  // undoable.
  void SetCached() { cached_ = true; }
  bool Cached() const { return cached_; }
  bool IsUnicode() const { return isUnicode_; }
  bool HasRollback() const { return rollbackData_ != nullptr; }
  bool UseRollback() const { return savedData_ != nullptr; }
  void SetUseRollback(bool value);
  TKwBlobData* GetData() const { return data_; }
  void SetData(TKwBlobData* data);
  // A new blob: sharing the rollback (or current) contents, the current
  // contents, or empty.
  TBlob* Clone(bool fromRollback, bool shareData);
  void Assign(TBlob& source);
  bool IsEmpty();
  bool IsNull();
  void AddCR();
  void RemoveCR();
  int64_t AnsiPosToUnicodeOffset(int64_t position);
  int64_t UnicodeOffsetToAnsiPos(int64_t offset);

  std::string GetAsString();
  void SetAsString(const std::string& text);
  std::u16string GetAsWideString();
  void SetAsWideString(const std::u16string& text);
  std::string ReadAsString() { return GetAsString(); }
  void WriteAsString(const std::string& text) { SetAsString(text); }
  std::vector<uint8_t> GetAsBytes();
  void SetAsBytes(const std::vector<uint8_t>& bytes);
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

  // Piece access for LOB readers.
  PPieceHeader FirstPiece() const { return data_->FirstPiece(); }
  // The new piece belongs to the caller until AppendPiece links it into a chain.
  static PPieceHeader AllocPiece(int32_t capacity) { return TKwBlobData::AllocPiece(capacity); }
  // The piece is passed by reference because resizing may move it; other copies of the old pointer
  // are then stale.
  void ReallocPiece(PPieceHeader& piece, int32_t capacity) { data_->ReallocPiece(piece, capacity); }
  void FreePiece(PPieceHeader piece) { data_->FreePiece(piece); }
  void AppendPiece(PPieceHeader piece) { data_->AppendPiece(piece); }
  // Unlinks the piece without freeing it, so the caller owns it afterwards; FreePiece does both.
  void DeletePiece(PPieceHeader piece) { data_->DeletePiece(piece); }
  void CompressPiece(PPieceHeader& piece) { data_->CompressPiece(piece); }
  void CompressPieces() { data_->CompressPieces(); }
  int32_t GetPieceSize() const { return data_->PieceSize(); }
  void SetPieceSize(int32_t v) { data_->SetPieceSize(v); }
  void SetLargePieceSize(int32_t v) { data_->SetLargePieceSize(v); }
  int32_t GetMaxPieceSize() const { return data_->MaxPieceSize(); }

 protected:
  bool isUnicode_;

 private:
  // CheckValid compares marker_ with this value, and the destructor overwrites it, which helps to
  // expose the use of a destroyed blob.
  static constexpr uint8_t kValidMarker = 0xDD;
  TKwBlobData* data_ = nullptr;
  bool cached_ = false;
  // Null until the first edit in cached mode, and again after Commit or Cancel.
  TKwBlobData* rollbackData_ = nullptr;
  // Holds the current data while data_ shows the rollback copy, and is null otherwise.
  TKwBlobData* savedData_ = nullptr;
  uint8_t marker_ = kValidMarker;
};

// The class every record creates for its blob fields.
class TCompressedBlob : public TBlob {
 public:
  using TBlob::TBlob;
  const char* ClassName() const override { return "TCompressedBlob"; }
  // Keeps the class and the Unicode flag; cached mode is not carried over, so a clone starts
  // without it.
  TBlob* CreateClone() const override { return new TCompressedBlob(isUnicode_); }
};

}  // namespace kw
