// LOB and BFILE locators (descriptors 50 and 56) and the LOB operations:
// the LOB call (TTC function 96) or, with UseTTCLobCalls off, PL/SQL blocks
// over the server's DBMS_LOB package.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/CLRClasses.Encoding.h"
#include "base/KwBytes.h"
#include "oracle/direct/OraNetCall.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw {

class TNetServiceContext;
class TNetTtc;

// The length of a LOB and, when it was prefetched whole, its bytes as the
// server sent them.
struct TNetLobPrefetch {
  uint32_t Length = 0;
  uint16_t CharsetId = 0;
  uint8_t CharsetForm = 0;
  bool HasValue = false;  // Value holds the whole LOB
  TBytes Value;
};

// Reads the prefetched part of a LOB column (length, chunk size and, with a
// prefetch size, the bytes) that precedes its locator in the row data.
std::unique_ptr<TNetLobPrefetch> ReadLobPrefetch(TNetTtc& r, uint16_t lobType, uint32_t prefetchSize);

class TNetLobLocator : public TNetDescriptor {
 public:
  TNetLobLocator(TNetHandle* owner, uint16_t typeCode, bool ownedByInstance = false);
  ~TNetLobLocator() override;
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;
  bool FreedByCaller() const override { return !OwnedByInstance; }

  // Character data: CLOBs and CFILEs.
  bool IsCharacter() const { return TypeCode == SQLT_CLOB || TypeCode == SQLT_CFILE; }
  bool IsFile() const { return TypeCode == SQLT_BFILE || TypeCode == SQLT_CFILE; }
  // Takes what a fetch or an output bind delivered.
  void Assign(uint16_t typeCode, uint8_t charsetForm, const TBytes& bytes, std::unique_ptr<TNetLobPrefetch> prefetch);

  // The operations of the LOB entry points; each returns a client-interface
  // status.
  int32_t GetLength(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& length);
  int32_t Read(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount, uint32_t offset,
               void* buffer, uint32_t bufferSize, uint16_t charsetId, uint8_t charsetForm);
  int32_t Write(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount, uint32_t offset,
                const void* data, uint32_t dataSize, uint16_t charsetId, uint8_t charsetForm);
  // One read of up to amount characters (bytes of a BLOB) from offset; the
  // amount becomes what the buffer got (in units of its characters) and the
  // offset moves past what the server delivered.
  int32_t ReadAt(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount, uint32_t& offset,
                 void* buffer, uint32_t bufferSize, uint16_t charsetId);
  int32_t Trim(TNetServiceContext& context, TNetErrorHandle* error, uint32_t newLength);
  int32_t CreateTemporary(TNetServiceContext& context, TNetErrorHandle* error, uint16_t charsetId,
                          uint8_t charsetForm, uint8_t lobKind, bool cache, uint16_t duration);
  int32_t FreeTemporary(TNetServiceContext& context, TNetErrorHandle* error);
  // -1 (OCILobIsTemporary's true) or 0.
  int32_t IsTemporary() const { return Temporary ? -1 : 0; }
  bool IsInitialized() const { return !Bytes.empty(); }

  // BFILEs.
  int32_t FileExists(TNetServiceContext& context, TNetErrorHandle* error, bool& exists);
  int32_t FileOpen(TNetServiceContext& context, TNetErrorHandle* error);
  int32_t FileClose(TNetServiceContext& context, TNetErrorHandle* error);
  int32_t FileIsOpen(bool& open) const;
  // Directory alias and file name; a null text keeps the current one.
  int32_t FileSetName(const std::string* alias, const std::string* name);
  int32_t FileGetName(std::string& alias, std::string& name) const;

  TBytes Bytes;  // the server's locator, as received
  uint16_t TypeCode;
  uint32_t LobEmpty = 0;
  uint32_t StreamPosition = 0;
  bool Temporary = false;
  uint16_t Duration = 0;
  bool CacheRequested = false;
  bool OwnedByInstance;
  uint8_t CharsetForm = 0;
  uint32_t TotalLength = 0;
  std::unique_ptr<TNetLobPrefetch> Prefetch;
  bool FileIsOpenFlag = false;

 private:
  int32_t ReadPiece(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount, uint32_t& offset,
                    void* buffer, uint32_t bufferSize, uint16_t charsetId);
  int32_t ReadInline(uint32_t& amount, uint32_t offset, void* buffer, uint32_t bufferSize) const;
  uint32_t ReadPrefetched(TNetServiceContext& context, uint32_t amount, uint32_t offset, void* buffer,
                          uint32_t bufferSize, uint16_t charsetId);
  // The PL/SQL form of create, free, read and write.
  int32_t CreateTemporaryPlsql(TNetServiceContext& context, TNetErrorHandle* error, uint8_t lobKind, bool cache);
  int32_t FreeTemporaryPlsql(TNetServiceContext& context, TNetErrorHandle* error);
  int32_t ReadPlsql(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount, uint32_t& offset,
                    void* buffer, uint32_t bufferSize, uint16_t charsetId);
  int32_t WritePlsql(TNetServiceContext& context, TNetErrorHandle* error, uint32_t& amount, uint32_t offset,
                     const void* data, uint32_t dataSize, uint16_t charsetId);
  bool HasInlineValue() const;
};

// The encoding in which a CLOB's characters travel for a read or a write,
// and the charset id sent with the call.
struct TNetLobEncoding {
  const Encoding* Lob;
  uint16_t CharsetId;
};
TNetLobEncoding GetLobEncoding(const TNetLobLocator& locator, TNetServiceContext& context, bool write,
                               uint8_t charsetForm);

// One LOB operation (TTC function 96) and its reply.
class TNetLobRequest : public TNetCall {
 public:
  TNetLobRequest(TNetServiceContext& context, uint32_t operation, TBytes* source);
  void WriteRequest(TNetTtc& w) override;
  bool ReadMessage(uint8_t code, TNetTtc& r) override;
  // The data of a write, after the call: a LOB data message.
  void WriteData(TNetTtc& w, const uint8_t* data, size_t count);
  // Bytes the reply stored into Buffer.
  uint32_t StoredBytes() const { return stored_; }

  bool FlagWanted = false;
  bool AmountWanted = false;
  uint16_t CharsetId = 0;
  TBytes Destination;
  uint32_t DestinationOffset = 0;
  uint32_t DestinationLength = 0;
  uint16_t Flag = 0;
  uint64_t Amount = 0;
  uint32_t Operation;
  TBytes Extra;
  TBytes* Source;  // the locator, read back in place
  uint32_t SourceOffset = 0;
  uint8_t* Buffer = nullptr;  // where received data goes, when given
  uint32_t BufferSize = 0;    // its size; after the call the bytes stored
  TBytes Received;            // received data without a buffer

 private:
  uint32_t stored_ = 0;
};

// The UTF-16 code units of old servers' CLOB data, one to three bytes each
// (1 c; 2 hi lo; 0 for U+0000).
class OracleIntArrayEncoding : public Encoding {
 public:
  static const OracleIntArrayEncoding* Instance();
  using Encoding::GetBytes;
  using Encoding::GetString;
  using Encoding::GetWideString;
  TBytes GetBytes(const std::string& s) const override;
  int32_t GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(const std::u16string& w) const override;
  int32_t GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  std::string GetString(const TBytes& bytes) const override;
  std::string GetString(const TBytes& bytes, int32_t index, int32_t count) const override;
  std::u16string GetWideString(const TBytes& bytes) const override;
  std::u16string GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
  int32_t GetMaxByteCount(int32_t charCount) const override { return charCount == 0 ? 3 : 3 * charCount; }
  int32_t GetMaxCharCount(int32_t byteCount) const override { return byteCount / 2 + byteCount % 2; }
};

}  // namespace kw
