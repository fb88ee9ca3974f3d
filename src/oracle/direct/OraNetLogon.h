// The logon exchanges: the legacy two phases (functions 82 and 81) below
// TTC level 5, else the key/value logon (118 and 115) that also serves
// password change and external authentication.
#pragma once

#include <cstdint>
#include <string>

#include "base/KwBytes.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetPassword.h"

namespace kw {

class TNetServiceContext;
class TNetSession;
class TNetTtc;
class TNetErrorHandle;

class TNetLogon {
 public:
  explicit TNetLogon(TNetServiceContext& context);
  virtual ~TNetLogon() = default;
  virtual std::string EncryptPassword(const std::string& user, const std::string& password,
                                      const std::string& newPassword) = 0;
  virtual void WriteRequest(uint8_t function, const std::string& user, const std::string& password,
                            const std::string& newPassword, uint32_t mode) = 0;
  // The reply of a logon call: return values (8), then an error/status
  // message or a warning.
  int32_t ReadReply(uint8_t function, TNetErrorHandle* error);
  // The body of the reply's return values.
  virtual void ReadReturnValues(uint8_t function, TNetTtc& r) = 0;
  virtual void Reset() { ServerKeyText.clear(); }
  virtual void WritePhase1(const std::string& user, uint32_t mode) = 0;
  virtual int32_t ReadPhase1(TNetErrorHandle* error) = 0;
  virtual void WritePhase2(const std::string& user, const std::string& password, uint32_t mode) = 0;
  virtual int32_t ReadPhase2(TNetErrorHandle* error) = 0;
  // The key that re-keys native encryption after the logon (may be empty).
  virtual TBytes CombinedKey() const { return TBytes(); }

  std::string ServerKeyText;

 protected:
  TBytes TextBytes(const std::string& text) const;
  TNetServiceContext& context_;
  TNetSession& session_;
  TNetTtc& ttc_;
};

class TNetLegacyLogon : public TNetLogon {
 public:
  using TNetLogon::TNetLogon;
  std::string EncryptPassword(const std::string& user, const std::string& password,
                              const std::string& newPassword) override;
  void WriteRequest(uint8_t function, const std::string& user, const std::string& password,
                    const std::string& newPassword, uint32_t mode) override;
  void ReadReturnValues(uint8_t function, TNetTtc& r) override;
  void WritePhase1(const std::string& user, uint32_t mode) override {
    WriteRequest(ttc::fnLogonPhase1Old, user, "", "", mode);
  }
  int32_t ReadPhase1(TNetErrorHandle* error) override {
    keySeen_ = false;
    return ReadReply(ttc::fnLogonPhase1Old, error);
  }
  void WritePhase2(const std::string& user, const std::string& password, uint32_t mode) override {
    WriteRequest(ttc::fnLogonPhase2Old, user, password, "", mode);
  }
  int32_t ReadPhase2(TNetErrorHandle* error) override { return ReadReply(ttc::fnLogonPhase2Old, error); }

 private:
  bool keySeen_ = false;
};

class TNetAuthLogon : public TNetLogon {
 public:
  explicit TNetAuthLogon(TNetServiceContext& context);
  std::string EncryptPassword(const std::string& user, const std::string& password,
                              const std::string& newPassword) override;
  void WriteRequest(uint8_t function, const std::string& user, const std::string& password,
                    const std::string& newPassword, uint32_t mode) override;
  void ReadReturnValues(uint8_t function, TNetTtc& r) override;
  void Reset() override;
  void WritePhase1(const std::string& user, uint32_t mode) override {
    WriteRequest(ttc::fnAuthPhase1, user, "", "", mode);
  }
  int32_t ReadPhase1(TNetErrorHandle* error) override { return ReadReply(ttc::fnAuthPhase1, error); }
  void WritePhase2(const std::string& user, const std::string& password, uint32_t mode) override {
    WriteRequest(ttc::fnAuthPhase2, user, password, "", mode);
  }
  int32_t ReadPhase2(TNetErrorHandle* error) override;
  void WritePasswordChange(const std::string& user, const std::string& oldPassword,
                           const std::string& newPassword, uint32_t mode) {
    WriteRequest(ttc::fnAuthPhase2, user, oldPassword, newPassword, mode);
  }
  int32_t ReadPasswordChange(TNetErrorHandle* error) { return ReadPhase2(error); }
  void WriteExternal() {
    External = true;
    WriteRequest(ttc::fnAuthPhase2, "", "", "", 0);
  }
  int32_t ReadExternal(TNetErrorHandle* error) { return ReadReply(ttc::fnAuthPhase2, error); }
  TBytes CombinedKey() const override { return keys_.CombinedKey(); }
  const TNetAuthKeys& Keys() const { return keys_; }

  bool External = false;
  std::string ServerResponse;  // AUTH_SVR_RESPONSE, when the server sent one

 private:
  TNetAuthKeys keys_;
  std::string speedyKeyText_;
  // The DES or 3DES key a short server session key opened to at the first
  // encryption, and the key text it came from.
  TBytes passwordKey_;
  std::string passwordKeyFor_;
};

// Logon mode bits of the key/value logon for a session mode.
uint32_t AuthLogonMode(uint32_t sessionMode);

}  // namespace kw
