// The work of the service context that runs statements: the session
// set-up block after logon and the product version query.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/KwTimeZone.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw {
namespace {

// Each piece is a nested block with its own exception handler, so a failure in one does not keep
// the others from running.
const char kClientIdPiece[] =
    " BEGIN   DBMS_SESSION.SET_IDENTIFIER(:ClientId);  EXCEPTION   WHEN OTHERS THEN    NULL;  END; ";
const char kDbTimeZonePiece[] =
    " BEGIN   SELECT TZ_OFFSET(DBTIMEZONE) INTO :TimeZone FROM SYS.DUAL;  EXCEPTION   WHEN OTHERS THEN "
    "   :TimeZone := '+00:00';  END; ";
// RPAD cuts its result to the longest VARCHAR2 the database allows, so the length is 32767 with
// extended strings and 4000 without. On an error the bind stays null.
const char kMaxStrLenPiece[] =
    " BEGIN   SELECT LENGTH(RPAD('X', 32767, 'X')) INTO :MaxStrLen FROM DUAL;  EXCEPTION   WHEN OTHERS THEN "
    "   NULL;  END; ";
const char kProductVersionBlock[] =
    "begin   SELECT Product, Version INTO :Product, :Version     FROM SYS.PRODUCT_COMPONENT_VERSION     WHERE "
    "Upper(Product) LIKE '%ORACLE%'; end;";

constexpr int32_t kMinutesPerHour = 60;
constexpr int kDecimalBase = 10;
// An offset has two digits of hours (at most 14) and two of minutes.
constexpr int kOffsetDigits = 2;
constexpr int kMaxOffsetHours = 14;
// Server versions as four digits: 9.0.0.0 is 9000.
constexpr int32_t kServer9i = 9000;
constexpr int32_t kServer81 = 8100;
constexpr int32_t kServer121 = 12100;
// Buffers of the set-up and version binds (a zero byte more).
constexpr int32_t kZoneSize = 30;
constexpr int32_t kVersionTextSize = 4000;
// Parts of a version text are numbers of fewer digits than this.
constexpr size_t kMaxVersionPartDigits = 9;

// Status 1 is OCI_SUCCESS_WITH_INFO: the call worked and carries a warning. Any other nonzero
// status raises with the code and message held in error.
void Raise(int32_t status, const TNetErrorHandle& error) {
  if (status == 0 || status == 1) return;
  RaiseDBError(error.LastCode, error.LastMessage);
}

// "+05:30" and the like as minutes; 0 when the text is no offset.
int32_t ParseOffset(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) sign = text[i++] == '-' ? -1 : 1;
  int hours = 0, minutes = 0, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < kOffsetDigits)
    hours = hours * kDecimalBase + (text[i++] - '0'), ++digits;
  // The sign is optional and one digit of hours is enough, so "5:30" and "+05:30" both give 330.
  if (digits == 0 || i >= text.size() || text[i] != ':') return 0;
  ++i;
  digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < kOffsetDigits)
    minutes = minutes * kDecimalBase + (text[i++] - '0'), ++digits;
  // Minutes need both digits, so "+5:3" gives 0. "-05:30" becomes -(5 * 60 + 30) = -330, and
  // whatever follows the minutes is ignored.
  if (digits != kOffsetDigits || hours > kMaxOffsetHours || minutes >= kMinutesPerHour) return 0;
  return sign * (hours * kMinutesPerHour + minutes);
}

}  // namespace

// Defined here because delete needs the complete TNetStatement type to run its destructor.
void TNetServiceContext::TStatementDeleter::operator()(TNetStatement* statement) const { delete statement; }

void TNetServiceContext::FreeLobStatements() {
  LobStatements[0].reset();
  LobStatements[1].reset();
}

// This call has to be switched on by its option, while UseCombinedDMLCall holds unless its option
// switches it off. Both need level101 or higher.
bool TNetServiceContext::UseCombinedQueryCall() const {
  return DirectOptions().UseCombinedQueryCall && TtcLevel >= ttc::level101;
}

bool TNetServiceContext::UseCombinedDMLCall() const { return !DirectOptions().NoCombinedDMLCall && TtcLevel >= ttc::level101; }

// The sign is split off first so that the remainder is never negative: -90 gives "-1:30" and 5
// gives "+0:05". Hours are not padded.
std::string TNetServiceContext::OffsetText(int32_t minutes) {
  const int32_t a = minutes < 0 ? -minutes : minutes;
  const int32_t m = a % kMinutesPerHour;
  return std::string(minutes < 0 ? "-" : "+") + std::to_string(a / kMinutesPerHour) + ":" +
         (m < kDecimalBase ? "0" : "") + std::to_string(m);
}

// The flags in the result must match the placeholders in Text, since RunSessionSetup binds a name
// only when its flag is set and an unbound placeholder makes the execution fail. With no piece
// chosen, Text stays empty and nothing is sent.
TNetServiceContext::TSessionSetup TNetServiceContext::BuildSessionSetup() const {
  TSessionSetup r;
  std::string pieces;
  if (UserSession != nullptr && !UserSession->ClientIdentifier.empty() && ServerVersion >= kServer9i) {
    // The identifier travels as a bind value, never as part of the text.
    pieces += kClientIdPiece;
    r.ClientId = true;
  }
  if (ServerVersion >= kServer81) {
    std::string offset;
    try {
      offset = OffsetText(GetUtcOffsetMinutes());
    } catch (...) {
      offset = "+0:00";
    }
    // The doubled quotes become single ones inside the literal, so the server runs TIME_ZONE =
    // '+5:30' for an offset of 330 minutes.
    pieces += " BEGIN   EXECUTE IMMEDIATE 'alter session set TIME_ZONE = ''" + offset +
              "''';  EXCEPTION   WHEN OTHERS THEN    NULL;  END; ";
  }
  if (TtcLevel >= ttc::level92) {
    pieces += kDbTimeZonePiece;
    r.TimeZone = true;
  }
  // From level181Ext1 on the server is not asked, because RunSessionSetup takes ExtendedStringSize
  // instead.
  if (TtcLevel >= ttc::level121 && TtcLevel <= ttc::level181 && ServerVersion >= kServer121) {
    pieces += kMaxStrLenPiece;
    r.MaxStrLen = true;
  }
  if (!pieces.empty()) r.Text = "BEGIN " + pieces + " END;";
  return r;
}

void TNetServiceContext::RunSessionSetup() {
  TNetErrorHandle error(env_);
  // Has to precede BuildSessionSetup, which picks pieces by ServerVersion. A version of 0 leaves
  // out the pieces that depend on it.
  ServerVersion = GetProductVersion(&error);
  if (TtcLevel >= ttc::level181Ext1) MaxStringSize = ExtendedStringSize;
  const TSessionSetup setup = BuildSessionSetup();
  if (setup.Text.empty()) return;

  TNetStatement st(env_);
  st.SetServiceContext(this);
  st.SetSql(setup.Text);
  Raise(st.Prepare(&error), error);

  std::string clientId = setup.ClientId ? UserSession->ClientIdentifier : std::string();
  // Execute fills zone, maxStrLen and their indicators through the addresses bound below, so these
  // locals must stay in place until the results are read.
  char zone[kZoneSize + 1] = {};
  uint16_t zoneLength = 0;
  // Starting as null keeps an output that was never written from being read as a value.
  int16_t zoneIndicator = OCI_IND_NULL;
  int32_t maxStrLen = 0;
  int16_t maxIndicator = OCI_IND_NULL;
  if (setup.ClientId)
    Raise(st.BindByName(nullptr, &error, "ClientId", clientId.data(), int32_t(clientId.size()), SQLT_CHR, nullptr,
                        nullptr, 0, nullptr),
          error);
  if (setup.TimeZone)
    Raise(st.BindByName(nullptr, &error, "TimeZone", zone, kZoneSize, SQLT_VCS, &zoneIndicator, &zoneLength, 0,
                        nullptr),
          error);
  if (setup.MaxStrLen)
    Raise(st.BindByName(nullptr, &error, "MaxStrLen", &maxStrLen, sizeof maxStrLen, SQLT_INT, &maxIndicator, nullptr,
                        0, nullptr),
          error);
  Raise(st.Execute(&error, 1, 0, 0), error);

  // A null zone counts as offset 0. The length is capped at the buffer size before the text is
  // built.
  if (setup.TimeZone)
    DbTimeZoneOffset = zoneIndicator == 0 ? ParseOffset(std::string(zone, std::min<size_t>(zoneLength, kZoneSize))) : 0;
  // A null length leaves MaxStringSize as it was; any other is forced into the range between the
  // two limits.
  if (setup.MaxStrLen && maxIndicator == 0)
    MaxStringSize = std::clamp<int32_t>(maxStrLen, ttc::kMaxString, ttc::kMaxStringExtended);
}

// A nonzero ServerVersion is returned without asking the server. A result of 0 is stored too, but
// the next call then queries again.
int32_t TNetServiceContext::GetProductVersion(TNetErrorHandle* error) {
  if (ServerVersion != 0) return ServerVersion;
  TNetErrorHandle scratch(env_);
  // Callers may pass null; errors then go through the local handle and are still raised.
  TNetErrorHandle& e = error != nullptr ? *error : scratch;
  TNetStatement st(env_);
  st.SetServiceContext(this);
  st.SetSql(kProductVersionBlock);
  Raise(st.Prepare(&e), e);
  char product[kVersionTextSize + 1] = {}, version[kVersionTextSize + 1] = {};
  uint16_t productLength = 0, versionLength = 0;
  int16_t productIndicator = OCI_IND_NULL, versionIndicator = OCI_IND_NULL;
  Raise(st.BindByName(nullptr, &e, "Product", product, kVersionTextSize, SQLT_VCS, &productIndicator, &productLength,
                      0, nullptr),
        e);
  Raise(st.BindByName(nullptr, &e, "Version", version, kVersionTextSize, SQLT_VCS, &versionIndicator, &versionLength,
                      0, nullptr),
        e);
  Raise(st.Execute(&e, 1, 0, 0), e);
  const std::string text =
      versionIndicator == 0 ? std::string(version, std::min<size_t>(versionLength, kVersionTextSize)) : "";
  int32_t result = 0;
  std::string part;
  // A part is added only when its dot is reached, so the last one is left out: "19.3.0.0.0" goes
  // 19, 193, 1930, 19300. Text without a dot gives 0.
  for (char c : text) {
    if (c != '.') {
      part.push_back(c);
      continue;
    }
    // The length limit keeps the value within what atoi can return as an int; an empty or
    // non-numeric part makes the whole version 0.
    bool digits = !part.empty() && part.size() < kMaxVersionPartDigits;
    for (char d : part) digits = digits && d >= '0' && d <= '9';
    if (!digits) {
      result = 0;
      break;
    }
    result = result * kDecimalBase + std::atoi(part.c_str());
    part.clear();
  }
  ServerVersion = result;
  return result;
}

}  // namespace kw
