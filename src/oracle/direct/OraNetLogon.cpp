#include "oracle/direct/OraNetLogon.h"

#include <algorithm>
#include <vector>

#include "base/KwErrors.h"
#include "oracle/direct/OraNetCall.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"

namespace kw {
namespace {

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ') ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// PBKDF2 counts a server may ask for: real servers send 4096 and 3; a
// count of 10^8 kept the client deriving for minutes.
constexpr int64_t kMaxPbkdf2Count = 100000;

// The PBKDF2 counts real servers send, and the fewest a server may ask for.
constexpr int32_t kVgenCount = 4096;
constexpr int32_t kSderCount = 3;

int32_t ParseCount(const TBytes& value, int32_t low, int32_t fallback) {
  constexpr size_t kMaxDigits = 10;
  constexpr int kDecimalBase = 10;
  std::string text(value.begin(), value.end());
  if (text.empty() || text.size() > kMaxDigits) return fallback;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    v = v * kDecimalBase + (c - '0');
  }
  if (v < low || v > kMaxPbkdf2Count) return fallback;
  return int32_t(v);
}

// The hex lengths of the server's key for the DES and 3DES verifiers;
// longer ones are of the SHA-1 and PBKDF2 verifiers.
constexpr size_t kDesKeyTextSize = 16;
constexpr size_t k3DesKeyTextSize = 32;

// The older logon's buffer and key sizes.
constexpr uint32_t kOldLogonBufferSize = 4096;
constexpr uint32_t kOldLogonKeySize = 16;

struct Pair {
  std::string key;
  std::string value;
  uint32_t flag;
};

}  // namespace

uint32_t AuthLogonMode(uint32_t sessionMode) {
  switch (sessionMode) {
    case OCI_SYSDBA: return ttc::logonSysDba;
    case OCI_SYSOPER: return ttc::logonSysOper;
    case OCI_SYSASM: return ttc::logonSysAsm;
    case OCI_SYSBKP: return ttc::logonSysBkp;
    case OCI_SYSDGD: return ttc::logonSysDgd;
    case OCI_SYSKMT: return ttc::logonSysKmt;
    default: return 0;
  }
}

namespace {

// The reply of one logon call, read by the reply dispatcher.
class TNetLogonReply : public TNetCall {
 public:
  TNetLogonReply(TNetServiceContext& context, TNetLogon& logon, uint8_t function)
      : TNetCall(context), logon_(logon), function_(function) {}
  void WriteRequest(TNetTtc&) override {}
  bool ReadMessage(uint8_t code, TNetTtc& r) override {
    if (code != ttc::msgParameter) return false;
    logon_.ReadReturnValues(function_, r);
    return true;
  }
  bool AcceptsEndOfCall() const override { return false; }
  bool AcceptsWarning() const override { return true; }

 private:
  TNetLogon& logon_;
  uint8_t function_;
};

}  // namespace

int32_t TNetLogon::ReadReply(uint8_t function, TNetErrorHandle* error) {
  return TNetLogonReply(context_, *this, function).ReadReply(error);
}

TNetLogon::TNetLogon(TNetServiceContext& context)
    : context_(context), session_(context.GetSession()), ttc_(session_.Ttc()) {}

TBytes TNetLogon::TextBytes(const std::string& text) const { return TBytes(text.begin(), text.end()); }

// ---- legacy ----

std::string TNetLegacyLogon::EncryptPassword(const std::string& user, const std::string& password,
                                             const std::string& newPassword) {
  const std::string& text = newPassword.empty() ? password : newPassword;
  return DesEncryptPassword(ServerKeyText, user, password, TextBytes(StripQuotes(text)));
}

void TNetLegacyLogon::WriteRequest(uint8_t function, const std::string& userIn, const std::string& passwordIn,
                                   const std::string&, uint32_t mode) {
  const std::string user = TrimBlanks(userIn);
  const std::string password = TrimBlanks(passwordIn);
  std::string e = function == ttc::fnLogonPhase2Old ? EncryptPassword(user, password, "") : std::string();
  const TNetClientInfo& ci = session_.ClientInfo();
  TNetTtc& s = ttc_;
  auto pointer = [&](const std::string& v) {
    s.WriteUB1(v.empty() ? 0 : 1);  // present
    s.WriteUB4(uint32_t(v.size()));  // length
  };
  const bool phase1 = function == ttc::fnLogonPhase1Old;
  TNetCall::WriteFunctionHeader(s, ttc::TFunction(function));
  pointer(user);
  pointer(e);  // the sealed password
  s.WriteUB4(0);  // ub4 0
  s.WriteUB4(mode == OCI_SYSDBA ? ttc::oldLogonSysDba : mode == OCI_SYSOPER ? ttc::oldLogonSysOper : 0);  // privilege
  s.WriteUB4(0);  // ub4 0
  s.WriteUB1(0);  // ub1 0
  pointer(ci.Terminal);
  pointer(ci.Machine);
  pointer(ci.OSUser);
  s.WriteUB4(kOldLogonBufferSize);  // the client's buffer size
  pointer(ci.ProcessId);
  pointer(ci.ProgramName);
  s.WriteUB2(0);  // ub2 0
  s.WriteUB4(0);  // ub4 0
  s.WriteUB1(0);  // ub1 0
  s.WriteUB4(0);  // ub4 0
  s.WriteUB1(phase1 ? 1 : 0);  // phase 1: the key is asked for
  s.WriteUB4(kOldLogonKeySize);  // the key's size
  s.WriteUB1(phase1 ? 1 : 0);  // the same again
  s.WriteTextRun(user);
  s.WriteTextRun(e);
  for (const std::string* t : {&ci.Terminal, &ci.Machine, &ci.OSUser, &ci.ProcessId, &ci.ProgramName})
    s.WriteTextRun(*t);
}

void TNetLegacyLogon::ReadReturnValues(uint8_t function, TNetTtc& r) {
  // Phase 1 alone returns the server's key, once.
  if (function != ttc::fnLogonPhase1Old || keySeen_) RaiseUnknownError(ttc::perrBadValue);
  keySeen_ = true;
  TBytes key = r.ReadSizedRun();
  if (key.empty()) RaiseUnknownError(ttc::perrNoServerKey);
  ServerKeyText.assign(key.begin(), key.end());
}

// ---- key/value ----

TNetAuthLogon::TNetAuthLogon(TNetServiceContext& context) : TNetLogon(context) { TNetAuthLogon::Reset(); }

void TNetAuthLogon::Reset() {
  TNetLogon::Reset();
  keys_ = TNetAuthKeys();
  speedyKeyText_.clear();
  ServerResponse.clear();
  std::fill(passwordKey_.begin(), passwordKey_.end(), 0);
  passwordKey_.clear();
  passwordKeyFor_.clear();
}

std::string TNetAuthLogon::EncryptPassword(const std::string& user, const std::string& password,
                                           const std::string& newPassword) {
  const std::string text = StripQuotes(newPassword.empty() ? password : newPassword);
  if (ServerKeyText.size() <= k3DesKeyTextSize) {
    // As with the longer keys, the session key is opened once, with the
    // password of the first encryption: a later change on the same logon
    // (whose old password may be one set since) seals with the same key.
    const bool des = ServerKeyText.size() <= kDesKeyTextSize;
    if (passwordKey_.empty() || passwordKeyFor_ != ServerKeyText) {
      std::fill(passwordKey_.begin(), passwordKey_.end(), 0);
      passwordKey_ = des ? DesPasswordKey(ServerKeyText, user, password)
                         : TripleDesPasswordKey(ServerKeyText, user, password);
      passwordKeyFor_ = ServerKeyText;
    }
    return des ? DesSealPassword(passwordKey_, TextBytes(text)) : TripleDesSealPassword(passwordKey_, TextBytes(text));
  }
  if (!keys_.Derived()) {
    keys_.ServerKeyText = ServerKeyText;
    keys_.ServerCompileCap4 = context_.ServerCompileCaps.size() > ttc::ccapLogonTypes
                                  ? context_.ServerCompileCaps[ttc::ccapLogonTypes]
                                  : 0;
    keys_.Derive(StripQuotes(user), StripQuotes(password));
  }
  return keys_.EncryptPassword(TextBytes(text), &speedyKeyText_);
}

void TNetAuthLogon::WriteRequest(uint8_t function, const std::string& userIn, const std::string& passwordIn,
                                 const std::string& newPasswordIn, uint32_t mode) {
  const std::string user = TrimBlanks(userIn);
  const std::string password = TrimBlanks(passwordIn);
  const std::string newPassword = TrimBlanks(newPasswordIn);
  std::string p, n;
  if (function == ttc::fnAuthPhase2 && !user.empty()) {
    p = EncryptPassword(user, password, "");
    if (!newPassword.empty()) n = EncryptPassword(user, password, newPassword);
  }
  std::vector<Pair> pairs;
  if (function == ttc::fnAuthPhase2) {
    if (!p.empty()) pairs.push_back({"AUTH_PASSWORD", p, 0});
    if (!n.empty()) pairs.push_back({"AUTH_NEWPASSWORD", n, 0});
    if (!keys_.ClientKeyText().empty()) pairs.push_back({"AUTH_SESSKEY", keys_.ClientKeyText(), 1});
    if (!speedyKeyText_.empty()) pairs.push_back({"AUTH_PBKDF2_SPEEDY_KEY", speedyKeyText_, 1});
    if (ServerKeyText.size() > kDesKeyTextSize && !user.empty()) pairs.push_back({"AUTH_ACL", "4400", 1});
  }
  const TNetClientInfo& ci = session_.ClientInfo();
  if (!ci.Terminal.empty()) pairs.push_back({"AUTH_TERMINAL", ci.Terminal, 0});
  if (!ci.ProgramName.empty()) pairs.push_back({"AUTH_PROGRAM_NM", ci.ProgramName, 0});
  if (!ci.Machine.empty()) pairs.push_back({"AUTH_MACHINE", ci.Machine, 0});
  if (!ci.ProcessId.empty()) pairs.push_back({"AUTH_PID", ci.ProcessId, 0});
  if (!ci.OSUser.empty()) pairs.push_back({"AUTH_SID", ci.OSUser, 0});

  uint32_t logonMode = AuthLogonMode(mode);
  if (function == ttc::fnAuthPhase1 || user.empty())
    logonMode |= ttc::logonAuth;
  else
    logonMode |= n.empty() ? ttc::logonPassword | ttc::logonAuth : ttc::logonPassword | ttc::logonPasswordChange;
  TNetTtc& s = ttc_;
  TNetCall::WriteFunctionHeader(s, ttc::TFunction(function));
  s.WriteUB1(user.empty() ? 0 : 1);    // user present
  s.WriteUB4(uint32_t(user.size()));  // user length
  s.WriteUB4(logonMode);
  s.WriteUB1(1);                        // pairs present
  s.WriteUB4(uint32_t(pairs.size()));  // pair count
  s.WriteUB1(1);                        // ub1 1
  s.WriteUB1(1);                        // ub1 1
  s.WriteTextRun(user);
  for (const Pair& pair : pairs) {
    s.WriteUB4(uint32_t(pair.key.size()));
    s.WriteTextRun(pair.key);
    s.WriteUB4(uint32_t(pair.value.size()));
    s.WriteTextRun(pair.value);
    s.WriteUB4(pair.flag);
  }
}

void TNetAuthLogon::ReadReturnValues(uint8_t, TNetTtc& r) {
  uint32_t count = r.ReadUB2();
  for (uint32_t i = 0; i < count; ++i) {
    std::string key = r.ReadCountedText();
    TBytes value = r.ReadSizedRun();
    uint32_t flag = r.ReadUB4();
    if (key == "AUTH_SESSKEY") {
      ServerKeyText.assign(value.begin(), value.end());
    } else if (key == "AUTH_VFR_DATA") {
      keys_.VerifierSaltText.assign(value.begin(), value.end());
      keys_.VerifierType = flag;
    } else if (key == "AUTH_PBKDF2_CSK_SALT") {
      keys_.CskSaltText.assign(value.begin(), value.end());
    } else if (key == "AUTH_PBKDF2_VGEN_COUNT") {
      keys_.VgenCount = ParseCount(value, kVgenCount, kVgenCount);
    } else if (key == "AUTH_PBKDF2_SDER_COUNT") {
      keys_.SderCount = ParseCount(value, kSderCount, kSderCount);
    } else if (key == "AUTH_SVR_RESPONSE") {
      ServerResponse.assign(value.begin(), value.end());
    }
  }
  if (!External && ServerKeyText.empty()) RaiseUnknownError(ttc::perrNoServerKey);
}

int32_t TNetAuthLogon::ReadPhase2(TNetErrorHandle* error) {
  ServerResponse.clear();
  int32_t status = ReadReply(ttc::fnAuthPhase2, error);
  // A server that proves it knows the verifier must prove it correctly; the
  // servers of the SHA-1 and PBKDF2 verifiers always send the proof, so a
  // reply without it fails as a wrong proof does.
  if ((status == 0 || status == 1) && keys_.Derived()) {
    const bool proofRequired = keys_.VerifierType == vtSha1 || keys_.VerifierType == vtPbkdf2;
    if (ServerResponse.empty() ? proofRequired : !keys_.CheckServerResponse(ServerResponse))
      RaiseOraError(oraServerProofWrong);
  }
  return status;
}

}  // namespace kw
