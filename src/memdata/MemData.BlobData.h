// Blob data: the bytes of a large value held in a doubly linked chain of
// separately allocated pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "memdata/MemData.Shared.h"

namespace kw {

#pragma pack(push, 1)
struct TPieceHeader {
  void* Owner;          // the TKwBlobData the piece is linked into, or nullptr
  int32_t Size;         // capacity in data bytes
  int32_t Used;         // bytes in use from the start of the data
  TPieceHeader* Prev;
  TPieceHeader* Next;
  uint16_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(TPieceHeader) == 34, "piece header is packed");
using PPieceHeader = TPieceHeader*;

class TKwBlobData : public TSharedObject {
 public:
  static constexpr int32_t kDefaultPieceSize = 65536 - 34;         // 65,502
  static constexpr int32_t kDefaultLargePieceSize = 1114112 - 34;  // 1,114,078

  TKwBlobData();
  ~TKwBlobData() override;
  const char* ClassName() const override { return "TKwBlobData"; }

  virtual int64_t GetSize() const;
  virtual void SetSize(int64_t newSize);
  virtual void Clear();
  virtual void Truncate(int64_t newSize);
  virtual int64_t Read(int64_t position, int64_t count, void* dest) const;
  virtual void Write(int64_t position, int64_t count, const void* source);

  // Piece operations.
  static PPieceHeader AllocPiece(int32_t capacity);
  void ReallocPiece(PPieceHeader& piece, int32_t newCapacity);
  void FreePiece(PPieceHeader piece);
  void AppendPiece(PPieceHeader piece);
  void DeletePiece(PPieceHeader piece);
  void CompressPiece(PPieceHeader& piece);
  static uint8_t* GetPieceData(PPieceHeader piece);
  static int32_t* GetPieceUsedPtr(PPieceHeader piece);
  PPieceHeader FirstPiece() const { return firstPiece_; }
  void CompressPieces();
  void Defragment(int64_t minSize);
  // Moves the current chain to other (a rollback copy); keeps one compacted piece.
  void CopyTo(TKwBlobData& other);

  void AddCR();        // 8-bit text: lone LF -> CR LF
  void RemoveCR();     // 8-bit text: CR LF -> LF
  void AddCRWide();    // UTF-16 text
  void RemoveCRWide();

  // Size of UTF-16 contents as UTF-8 text, and of UTF-8 contents as UTF-16 bytes.
  int64_t GetSizeAsAnsi() const;
  int64_t GetSizeAsUnicode() const;
  // Byte offset in UTF-16 contents of 8-bit character position; inverse below.
  int64_t AnsiPosToUnicodeOffset(int64_t position) const;
  int64_t UnicodeOffsetToAnsiPos(int64_t offset) const;

  int32_t PieceSize() const { return pieceSize_; }
  void SetPieceSize(int32_t v) { pieceSize_ = v; }
  int32_t LargePieceSize() const { return largePieceSize_; }
  void SetLargePieceSize(int32_t v) { largePieceSize_ = v; }
  int32_t MaxPieceSize() const { return pieceSize_ > largePieceSize_ ? pieceSize_ : largePieceSize_; }
  bool IsNull() const { return isNull_; }
  void SetIsNull(bool v) { isNull_ = v; }
  bool IsEmpty() const { return !firstPiece_ || firstPiece_->Used == 0; }
  bool IsNullAndEmpty() const { return isNull_ && IsEmpty(); }

  // Whole contents as a contiguous byte string.
  std::string Bytes() const;

 private:
  void ReplaceChain(std::string_view data, int32_t capacity);
  void FreeChain();

  PPieceHeader firstPiece_ = nullptr;
  int32_t pieceSize_ = kDefaultPieceSize;
  int32_t largePieceSize_ = kDefaultLargePieceSize;
  bool isNull_ = true;
};

}  // namespace kw
