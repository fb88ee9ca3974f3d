// TOraLob: an Oracle BLOB, CLOB or NCLOB. A blob of the record store whose
// bytes are read from and written to the server through an OCI LOB
// locator, at fetch time, on first access or (contents not cached) on
// every read.
#pragma once

#include <cstdint>

#include "memdata/MemData.Blob.h"
#include "oracle/OraValueCalls.h"

namespace kw {

enum TLobType : uint8_t { ltBlob = 0, ltClob = 1, ltNClob = 2 };

class TOraLob : public TCompressedBlob {
 public:
  explicit TOraLob(TOCISvcCtx* svcCtx);
  ~TOraLob() override;
  const char* ClassName() const override { return "TOraLob"; }

  // The blob's operations over the server value.
  void Disconnect() override { FreeLob(); }
  TBlob* CreateClone() const override;
  void LoadIfNeeded() override;
  int64_t GetSize() override;
  int64_t GetSizeAsAnsi() override;
  int64_t GetSizeAsUnicode() override;
  void DoFreeLob() override;
  int64_t Read(int64_t position, int64_t count, void* dest) override;
  void Write(int64_t position, int64_t count, const void* source) override;
  void Clear() override;
  void Truncate(int64_t newSize) override;
  // Bytes per character of the blob's text (2 when Unicode).
  virtual int CharSize() const;
  // Allocates the locator when none is held.
  virtual void AllocLob();

  TOCISvcCtx* SvcCtx() const { return svcCtx_; }
  void SetSvcCtx(TOCISvcCtx* svcCtx) { svcCtx_ = svcCtx; }
  void FreeLob() { DoFreeLob(); }

  void* GetOCILobLocator();
  void** GetOCILobLocatorPtr();
  // Takes a locator owned elsewhere.
  void SetOCILobLocator(void* locator);
  bool OwnsLocator() const { return ownsLocator_; }

  bool IsTemporary();
  bool IsInit();
  // The length on the server: characters for a CLOB, bytes for a BLOB.
  uint32_t GetLength();
  void ReadCharsetForm();
  void CreateTemporary(TLobType lobType);
  // Reads the whole server value into the pieces. buffer: an optional
  // piece offered as the first read buffer (taken over, and the variable
  // cleared, when it is used); prefetchSize: the LOB prefetch size when
  // prefetch is on for this value, else -1.
  void ReadLobData(PPieceHeader& buffer, int32_t prefetchSize);
  void ReadLob();
  // Writes the pieces to the server value.
  void WriteLob();
  bool CacheContents() const { return cacheContents_; }
  void SetCacheContents(bool value);

  uint16_t CharsetId = 0;
  uint8_t CharsetForm = 0;
  TLobType LobType = ltBlob;
  uint8_t CharLength = 1;
  bool LoadPending = false;

 protected:
  TOCI8API& API() const { return *svcCtx_->OCI8(); }
  void CheckLocator() const;
  void CheckSvcCtx() const;
  void CheckStatus(sword status) const;
  uint16_t ClientVersion() const { return svcCtx_->Home()->OCIVersion; }
  // Sets the cell (allocating or freeing nothing).
  void SetLocatorCell(void* locator, bool owned) {
    locator_ = locator;
    ownsLocator_ = owned;
  }
  void* Locator() const { return locator_; }
  void DropPieces();

 private:
  TOCISvcCtx* svcCtx_;
  void* locator_ = nullptr;
  bool ownsLocator_ = false;
  bool cacheContents_ = true;
};

// Piece size of a LOB write: the pieces are regrouped into pieces of at
// most this many bytes.
inline constexpr int32_t kLobWritePieceSize = 61440;

}  // namespace kw
