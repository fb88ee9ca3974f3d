// The Direct-mode service context: one server connection, its negotiated
// state, the logon, and the calls that belong to the connection as a whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/KwBytes.h"
#include "base/KwIOHandler.h"
#include "base/KwOptions.h"
#include "base/KwTimeZone.h"
#include "oracle/client/OraTimeZone.h"
#include "oracle/direct/OraNetCall.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw {

class Encoding;
class TNetLogon;
class TNetSession;
class TNetStatement;
class TNetTypeCache;
class TNetTypeDescriptor;

// The fields of an error/status message that belong to a statement.
struct TNetStatementStatus {
  uint32_t RowCount = 0;
  uint32_t CursorId = 0;
  uint16_t ParseErrorOffset = 0;
  uint16_t SqlFunctionCode = 0;
  bool HasRowid = false;  // the message brought Rowid
  uint8_t Rowid[13] = {};
  TBytes ExtraRowid;
};

class TNetServiceContext : public TNetHandle {
 public:
  explicit TNetServiceContext(TNetHandle* env);
  ~TNetServiceContext() override;

  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;

  int32_t Logon(TNetErrorHandle* error, uint32_t credentials, uint32_t mode);
  int32_t Logoff(TNetErrorHandle* error);
  int32_t Commit(TNetErrorHandle* error);
  int32_t Rollback(TNetErrorHandle* error);
  int32_t Break(TNetErrorHandle* error);
  int32_t GetServerVersionText(void* buffer, uint32_t size);
  int32_t ChangePassword(TNetErrorHandle* error, const std::string& user, const std::string& oldPassword,
                         const std::string& newPassword);

  // Exception to error record; -1, or 100 for a no-data marker error.
  int32_t ExceptionToError(const std::exception& e, TNetErrorHandle* error, TNetStatementStatus* statement);

  // The error/status and warning messages of this connection's replies,
  // read by the reply dispatcher (TNetReplyDispatcher::ReadError).
  TNetReplyFormat ReplyFormat() const { return {TtcLevel, UnicodeCharset()}; }
  int32_t ReadErrorEx(TNetErrorHandle* error, int32_t& code, TNetStatementStatus* statement);
  int32_t ReadWarning(TNetErrorHandle* error);

  // Negotiation (run by Connect).
  void WriteProtocolRequest();
  void ReadProtocolReply();
  void WriteDataTypeRequest(uint8_t tzVersion, bool passwordChange);
  void ReadDataTypeReply(uint8_t tzVersion);

  TNetSession& GetSession();
  TNetEnvHandle* GetEnvHandle() const { return env_; }
  bool UnicodeCharset() const;
  // Character sets and their encodings.
  uint16_t GetCharsetId();
  uint16_t GetCallerCharsetId() const;
  const Encoding* GetEncodingForCharset(uint16_t id) const;
  // Looked up once per client charset and protocol version, not per value.
  const Encoding* GetCallerEncoding() const;
  const Encoding* GetClientEncoding() const { return GetEncodingForCharset(ClientCharsetId); }
  const Encoding* GetServerEncoding() const { return GetEncodingForCharset(ServerCharsetId); }
  const Encoding* GetNationalEncoding() const;
  // The encodings an object image's texts are read and written with: the
  // server's and the caller's (UTF-16 when the environment is), looked up
  // once per character sets and mode, not per image.
  struct TImageEncodings {
    const Encoding* Wire = nullptr;
    const Encoding* Caller = nullptr;
    bool Utf16 = false;
  };
  const TImageEncodings& GetImageEncodings() const;
  uint16_t CharsetIdForCodePage(int32_t codePage, uint16_t fallback) const;
  bool UsesNewCallStyle() const { return TtcLevel >= 8; }
  bool UseCombinedQueryCall() const;
  bool UseCombinedDMLCall() const;
  // The server version number; asked of the server when not yet known.
  int32_t GetProductVersion(TNetErrorHandle* error);
  // The session set-up block for the current state ("" when no piece
  // applies), and whether it binds the time zone and the string limit.
  struct TSessionSetup {
    std::string Text;
    bool ClientId = false, TimeZone = false, MaxStrLen = false;
  };
  TSessionSetup BuildSessionSetup() const;
  // The UTC offset text of minutes: +2:00, -5:30.
  static std::string OffsetText(int32_t minutes);
  void QueueCursorClose(uint32_t cursor) { cursorCloses_.push_back(cursor); }
  void QueueTempLobFree(const TBytes& locator);
  void FlushPendingCalls();
  size_t PendingLobFrees() const { return lobFrees_.size(); }

  // The object-type cache: each type loaded once per connection.
  TNetTypeCache& TypeCache();
  TNetTypeDescriptor* GetTypeByName(const std::string& schema, const std::string& name);
  TNetTypeDescriptor* GetTypeByOID(const TBytes& oid);
  void ClearTypeCache();

  // Negotiated state.
  uint8_t TtcLevel = 0;
  uint16_t ProtocolVersion = 0;
  std::string ServerBanner;
  TBytes ServerCompileCaps, ServerRuntimeCaps;
  bool TimeZoneMismatch = false;
  bool ExtraCapability = true;
  bool LoggedOn = false;
  int32_t MaxIdentifierLength = 30;
  int32_t MaxStringSize = 2000;
  int32_t ExtendedStringSize = 2000;
  int32_t ConnectTimeout = 0;
  int32_t ServerVersion = 0;
  uint16_t ServerCharsetId = 0, ServerNCharsetId = 0, ClientCharsetId = 0;
  // Minutes of the database time zone, from the session set-up.
  int32_t DbTimeZoneOffset = 0;
  // Region index (-1 for none) and offset; statements copy it at execute.
  TZoneValue SessionTimeZone{-1, GetUtcOffsetMinutes()};
  // Statements of the PL/SQL LOB path, freed at logoff.
  struct TStatementDeleter {
    void operator()(TNetStatement* statement) const;
  };
  std::unique_ptr<TNetStatement, TStatementDeleter> LobStatements[2];
  TNetServerHandle* Server = nullptr;
  TNetUserSessionHandle* UserSession = nullptr;
  TNetLogon* LogonObject() const { return logon_.get(); }
  TNetSessionRef* SessionRef() const { return sessionRef_; }

 private:
  void Connect(bool passwordChange);
  void Disconnect();
  void VersionCall();
 public:
  // Runs the session set-up block (logon does, after the version call).
  void RunSessionSetup();
  void FreeLobStatements();

 private:

  TNetEnvHandle* env_;
  TNetSessionRef* sessionRef_;
  struct TCallerCache {
    uint16_t ClientCharsetId = 0, ProtocolVersion = 0;
    bool Valid = false;
    uint16_t Id = 0;
    const Encoding* Caller = nullptr;
  };
  mutable TCallerCache caller_;
  struct TImageCache {
    uint16_t ServerCharsetId = 0, ClientCharsetId = 0, ProtocolVersion = 0;
    bool Utf16 = false;
    bool Valid = false;
    TImageEncodings Encodings;
  };
  mutable TImageCache image_;
  std::unique_ptr<TNetLogon> logon_;
  std::vector<uint32_t> cursorCloses_;
  std::vector<TBytes> lobFrees_;
  std::unique_ptr<TNetTypeCache> typeCache_;
};

}  // namespace kw
