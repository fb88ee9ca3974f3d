#include "oracle/direct/OraNetServiceContext.h"

#include <cstring>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwTimeZone.h"
#include "base/KwUtf.h"
#include "base/CLRClasses.Encoding.h"
#include "base/KwVio.h"
#include "oracle/direct/OraNetAddress.h"
#include "oracle/direct/OraNetAno.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetLogon.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetSession.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/direct/OraNetText.h"

namespace kw {
namespace {

const uint8_t kProtocolVersions[7] = {6, 5, 4, 3, 2, 1, 0};
const char kClientName[] = "NET_TTC-8.1.0";
const uint8_t kCompileCaps[38] = {0, 0, 0, 0, 15, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0,
                                  0, 0, 0, 0, 1, 0, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 26};
const uint8_t kRuntimeCaps[7] = {2, 1, 0, 0, 0, 0, 6};

struct DataType {
  uint16_t type, conversion, representation;
};

const DataType kDataTypes[] = {
    {1, 1, 1}, {2, 2, 10}, {8, 8, 1}, {12, 12, 10}, {23, 23, 1}, {24, 24, 1}, {25, 25, 1}, {26, 26, 1},
    {27, 27, 1}, {28, 28, 1}, {29, 29, 1}, {30, 30, 1}, {31, 31, 1}, {32, 32, 1}, {33, 33, 1}, {10, 10, 1},
    {11, 11, 1}, {40, 40, 1}, {41, 41, 1}, {117, 117, 1}, {120, 120, 1}, {290, 290, 1}, {291, 291, 1}, {292, 292, 1},
    {293, 293, 1}, {294, 294, 1}, {298, 298, 1}, {299, 299, 1}, {300, 300, 1}, {301, 301, 1}, {302, 302, 1}, {303, 303, 1},
    {304, 304, 1}, {305, 305, 1}, {306, 306, 1}, {307, 307, 1}, {308, 308, 1}, {309, 309, 1}, {310, 310, 1}, {311, 311, 1},
    {312, 312, 1}, {313, 313, 1}, {315, 315, 1}, {316, 316, 1}, {317, 317, 1}, {318, 318, 1}, {319, 319, 1}, {320, 320, 1},
    {321, 321, 1}, {322, 322, 1}, {323, 323, 1}, {327, 327, 1}, {328, 328, 1}, {329, 329, 1}, {331, 331, 1}, {333, 333, 1},
    {334, 334, 1}, {335, 335, 1}, {336, 336, 1}, {337, 337, 1}, {338, 338, 1}, {339, 339, 1}, {340, 340, 1}, {341, 341, 1},
    {342, 342, 1}, {343, 343, 1}, {344, 344, 1}, {345, 345, 1}, {346, 346, 1}, {348, 348, 1}, {349, 349, 1}, {354, 354, 1},
    {355, 355, 1}, {359, 359, 1}, {363, 363, 1}, {380, 380, 1}, {381, 381, 1}, {382, 382, 1}, {383, 383, 1}, {384, 384, 1},
    {385, 385, 1}, {386, 386, 1}, {387, 387, 1}, {388, 388, 1}, {389, 389, 1}, {390, 390, 1}, {391, 391, 1}, {393, 393, 1},
    {394, 394, 1}, {395, 395, 1}, {396, 396, 1}, {397, 397, 1}, {398, 398, 1}, {399, 399, 1}, {400, 400, 1}, {401, 401, 1},
    {404, 404, 1}, {405, 405, 1}, {406, 406, 1}, {407, 407, 1}, {413, 413, 1}, {414, 414, 1}, {415, 415, 1}, {416, 416, 1},
    {417, 417, 1}, {418, 418, 1}, {419, 419, 1}, {420, 420, 1}, {421, 421, 1}, {422, 422, 1}, {423, 423, 1}, {424, 424, 1},
    {425, 425, 1}, {426, 426, 1}, {427, 427, 1}, {429, 429, 1}, {430, 430, 1}, {431, 431, 1}, {432, 432, 1}, {433, 433, 1},
    {449, 449, 1}, {450, 450, 1}, {454, 454, 1}, {455, 455, 1}, {456, 456, 1}, {457, 457, 1}, {458, 458, 1}, {459, 459, 1},
    {460, 460, 1}, {461, 461, 1}, {462, 462, 1}, {463, 463, 1}, {466, 466, 1}, {467, 467, 1}, {468, 468, 1}, {469, 469, 1},
    {470, 470, 1}, {471, 471, 1}, {472, 472, 1}, {473, 473, 1}, {474, 474, 1}, {475, 475, 1}, {476, 476, 1}, {477, 477, 1},
    {478, 478, 1}, {479, 479, 1}, {480, 480, 1}, {481, 481, 1}, {482, 482, 1}, {483, 483, 1}, {484, 484, 1}, {485, 485, 1},
    {486, 486, 1}, {490, 490, 1}, {491, 491, 1}, {492, 492, 1}, {493, 493, 1}, {494, 494, 1}, {495, 495, 1}, {496, 496, 1},
    {498, 498, 1}, {499, 499, 1}, {500, 500, 1}, {501, 501, 1}, {502, 502, 1}, {509, 509, 1}, {510, 510, 1}, {513, 513, 1},
    {514, 514, 1}, {516, 516, 1}, {517, 517, 1}, {518, 518, 1}, {519, 519, 1}, {520, 520, 1}, {521, 521, 1}, {522, 522, 1},
    {523, 523, 1}, {524, 524, 1}, {525, 525, 1}, {526, 526, 1}, {527, 527, 1}, {528, 528, 1}, {529, 529, 1}, {530, 530, 1},
    {531, 531, 1}, {532, 532, 1}, {533, 533, 1}, {534, 534, 1}, {535, 535, 1}, {536, 536, 1}, {537, 537, 1}, {538, 538, 1},
    {539, 539, 1}, {540, 540, 1}, {541, 541, 1}, {542, 542, 1}, {543, 543, 1}, {560, 560, 1}, {565, 565, 1}, {572, 572, 1},
    {573, 573, 1}, {574, 574, 1}, {575, 575, 1}, {576, 576, 1}, {578, 578, 1}, {580, 580, 1}, {581, 581, 1}, {582, 582, 1},
    {583, 583, 1}, {584, 584, 1}, {585, 585, 1}, {3, 2, 10}, {4, 2, 10}, {5, 1, 1}, {6, 2, 10}, {7, 2, 10},
    {9, 1, 1}, {13, 0, 0}, {14, 0, 0}, {15, 23, 1}, {16, 0, 0}, {17, 0, 0}, {18, 0, 0}, {19, 0, 0},
    {20, 0, 0}, {21, 0, 0}, {22, 0, 0}, {39, 120, 1}, {58, 0, 0}, {68, 2, 10}, {69, 0, 0}, {70, 0, 0},
    {74, 0, 0}, {76, 0, 0}, {91, 2, 10}, {94, 1, 1}, {95, 23, 1}, {96, 96, 1}, {97, 96, 1}, {100, 100, 1},
    {101, 101, 1}, {102, 102, 1}, {104, 11, 1}, {105, 0, 0}, {106, 106, 1}, {108, 109, 1}, {109, 109, 1}, {110, 111, 1},
    {111, 111, 1}, {112, 112, 1}, {113, 113, 1}, {114, 114, 1}, {115, 115, 1}, {116, 102, 1}, {118, 0, 0}, {119, 0, 0},
    {121, 0, 0}, {122, 0, 0}, {123, 0, 0}, {136, 0, 0}, {146, 146, 1}, {147, 0, 0}, {152, 2, 10}, {153, 2, 10},
    {154, 2, 10}, {155, 1, 1}, {156, 12, 10}, {172, 2, 10}, {178, 178, 1}, {179, 179, 1}, {180, 180, 1}, {181, 181, 1},
    {182, 182, 1}, {183, 183, 1}, {184, 12, 10}, {185, 185, 1}, {186, 186, 1}, {187, 187, 1}, {188, 188, 1}, {189, 189, 1},
    {190, 190, 1}, {191, 0, 0}, {192, 0, 0}, {195, 112, 1}, {196, 113, 1}, {197, 114, 1}, {208, 208, 1}, {209, 0, 0},
    {231, 231, 1}, {232, 231, 1}, {233, 233, 1}, {241, 109, 1}, {515, 0, 0}, {590, 590, 1}, {591, 591, 1}, {592, 592, 1},
    {613, 613, 1}, {614, 614, 1}, {615, 615, 1}, {616, 616, 1}, {611, 611, 1}, {593, 593, 1}, {594, 594, 1}, {595, 595, 1},
    {596, 596, 1}, {597, 597, 1}, {598, 598, 1}, {599, 599, 1}, {600, 600, 1}, {601, 601, 1}, {602, 602, 1}, {603, 603, 1},
    {604, 604, 1}, {605, 605, 1}, {622, 622, 1}, {623, 623, 1}, {624, 624, 1}, {625, 625, 1}, {626, 626, 1}, {627, 627, 1},
    {628, 628, 1}, {629, 629, 1}, {630, 630, 1}, {631, 631, 1}, {632, 632, 1},
};

const char* kNotLoggedOn = "Direct service context is not logged on";

}  // namespace

TNetServiceContext::TNetServiceContext(TNetHandle* env)
    : TNetHandle(env),
      env_(EnvOf(env)),
      sessionRef_(new TNetSessionRef(std::make_unique<TNetSession>())) {
  ExtraCapability = !DirectOptions().NoExtraCapability;
}

TNetServiceContext::~TNetServiceContext() {
  logon_.reset();
  sessionRef_->Close();
}

TNetSession& TNetServiceContext::GetSession() {
  if (!sessionRef_->HasSession()) RaiseDBError(12571, net_msg::sPacketWriterFailure);
  return *sessionRef_->Session();
}

bool TNetServiceContext::UnicodeCharset() const { return IsUnicodeCharsetId(ClientCharsetId); }

namespace {
// The process code page; this platform has none.
constexpr int32_t kProcessCodePage = 0;
}  // namespace

uint16_t TNetServiceContext::GetCharsetId() {
  if (ClientCharsetId == 0) ClientCharsetId = GetCallerCharsetId();
  return ClientCharsetId;
}

uint16_t TNetServiceContext::GetCallerCharsetId() const {
  return CharsetIdForCodePage(kProcessCodePage, ClientCharsetId);
}

uint16_t TNetServiceContext::CharsetIdForCodePage(int32_t codePage, uint16_t fallback) const {
  int id = CodePageToCharsetId(codePage, ProtocolVersion);
  return id != 0 ? uint16_t(id) : fallback;
}

const Encoding* TNetServiceContext::GetEncodingForCharset(uint16_t id) const {
  if (IsUnicodeCharsetId(id)) return Encoding::UTF8();
  if (id == ClientCharsetId) return Encoding::Default();
  if (id == 1000) return Encoding::Unicode();
  if (id == 2000) return Encoding::BigEndianUnicode();
  return Encoding::GetEncoding(CharsetIdToCodePage(id));
}

const Encoding* TNetServiceContext::GetNationalEncoding() const {
  if (TtcLevel >= 13) return Encoding::BigEndianUnicode();
  if (TtcLevel >= 8) return GetEncodingForCharset(ServerNCharsetId);
  return GetClientEncoding();
}

int32_t TNetServiceContext::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  switch (attribute) {
    case 5:
      if (value) *static_cast<void**>(value) = env_ ? env_->GetHandle() : nullptr;
      return 0;
    case 31:
      if (value) *static_cast<uint16_t*>(value) = ClientCharsetId;
      return 0;
    default:
      return TNetHandle::AttrGet(value, size, attribute, error);
  }
}

int32_t TNetServiceContext::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  TNetSession& s = GetSession();
  switch (attribute) {
    case 6: Server = static_cast<TNetServerHandle*>(value); return 0;
    case 7: UserSession = static_cast<TNetUserSessionHandle*>(value); return 0;
    case 20: {
      std::string name(static_cast<const char*>(value), value ? size : 0);
      size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
      name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
      int32_t id = 0;
      if (!FindCharsetByName(name, id)) throw Exception(net_msg::sUnknownCharset);
      if (IsUnicodeCharsetId(id)) id = DefaultUnicodeCharsetId(ProtocolVersion);
      ClientCharsetId = uint16_t(id);
      return 0;
    }
    case 31: {
      uint16_t id = value ? *static_cast<uint16_t*>(value) : 0;
      if (IsUnicodeCharsetId(id) || id == 1000) id = uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
      ClientCharsetId = id;
      return 0;
    }
    case 10001: ConnectTimeout = value ? *static_cast<int32_t*>(value) : 0; return 0;
    case 10002: s.IPVersion = TIPVersion(value ? *static_cast<uint8_t*>(value) : 0); return 0;
    case 10004: s.IOHandler = static_cast<TKwIOHandler*>(value); return 0;
    case 10005: s.SSLOptions = static_cast<TSSLOptions*>(value); return 0;
    case 10007: s.HttpOptions = static_cast<THttpOptions*>(value); return 0;
    case 10008: s.ProxyOptions = static_cast<const TProxyOptions*>(value); return 0;
    default: return TNetHandle::AttrSet(value, size, attribute, error);
  }
}

// ---- exceptions to error records ----

int32_t TNetServiceContext::ExceptionToError(const std::exception& e, TNetErrorHandle* error,
                                             TNetStatementStatus* statement) {
  if (dynamic_cast<const ENetMarkerError*>(&e) != nullptr) {
    int32_t code = 0;
    try {
      ReadErrorEx(error, code, statement);
    } catch (const std::exception& inner) {
      if (error) {
        error->LastCode = -1;
        error->LastMessage = std::string("NET: ") + inner.what();
      }
      return -1;
    }
    return code == 1403 ? 100 : -1;
  }
  if (error == nullptr) return -1;
  error->LastCode = -1;
  if (const auto* db = dynamic_cast<const EDBError*>(&e)) {
    error->LastCode = db->ErrorCode();
    error->LastMessage = db->Message();
  } else if (const auto* se = dynamic_cast<const SocketException*>(&e)) {
    std::string m = se->Message();
    int32_t number = 0;
    size_t p = m.find("(1");
    if (p != std::string::npos) {
      size_t q = m.find(')', p);
      std::string digits = m.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
      bool ok = !digits.empty() && digits.size() < 10;
      for (char c : digits) ok = ok && c >= '0' && c <= '9';
      if (ok) number = std::stoi(digits);
    }
    std::string text;
    switch (number) {
      case 0: text = "NET: Network error (" + m + ")"; break;
      case 111: text = "NET: Service unavailable"; break;
      case 10049: text = "NET: Invalid host"; break;
      case 10054:
        error->LastCode = 3113;
        text = net_msg::sEndOfFile;
        break;
      case 10060: text = "NET: Connection timed out"; break;
      default: text = "NET: Network error (" + std::to_string(number - 10000) + ")"; break;
    }
    std::string hosts = sessionRef_->HasSession() ? sessionRef_->Session()->AddressListText() : std::string();
    error->LastMessage = text + "\r<Host = " + hosts + "> ";
  } else if (const auto* ne = dynamic_cast<const ENetError*>(&e)) {
    if (ne->ErrorCode() == 0) {
      error->LastCode = 12571;
      error->LastMessage = net_msg::sPacketWriterFailure;
    } else {
      error->LastMessage = "NET: " + ne->Message();
    }
  } else {
    error->LastMessage = std::string("NET: ") + e.what();
  }
  return -1;
}

// ---- error and warning replies ----

int32_t TNetServiceContext::ReadErrorEx(TNetErrorHandle* error, int32_t& code, TNetStatementStatus* st) {
  TNetSession& s = GetSession();
  uint32_t rowCount = s.ReadUB4();
  code = s.ReadUB2();
  s.ReadUB2();
  s.ReadUB2();
  uint32_t cursor = s.ReadUB2();
  uint16_t parseOffset = s.ReadUB2();
  uint8_t function = s.ReadUB1();
  s.ReadUB1();
  s.ReadUB2();
  s.ReadUB2();
  s.ReadUB1();
  uint8_t warnings = s.ReadUB1();
  TBytes rowid = s.ReadRowid();
  s.ReadUB4();
  s.ReadUB1();
  s.ReadUB1();
  s.ReadUB2();
  s.ReadUB4();
  TBytes extraRowid;
  std::vector<uint32_t> codes, offsets;
  std::vector<std::string> messages;
  auto readList = [&](uint32_t n, std::vector<uint32_t>& list, bool wide) {
    if (n == 0) return;
    if (s.PeekUB1() != 0xFE) {
      list.push_back(wide ? s.ReadUB4() : s.ReadUB2());
      return;
    }
    s.ReadUB1();
    while (s.PeekUB1() != 0) list.push_back(wide ? s.ReadUB4() : s.ReadUB2());
    s.ReadUB1();
  };
  if (TtcLevel >= 6) {
    int kind = 0;
    TBytes run = s.ReadRowidRun(kind);
    if (kind == 1)
      rowid = run;
    else if (kind == 2)
      extraRowid = run;
    readList(s.ReadUB2(), codes, false);
    readList(s.ReadUB4(), offsets, true);
    uint32_t k = s.ReadUB2();
    if (k > 0) {
      s.ReadUB1();
      for (uint32_t i = 0; i < k; ++i) {
        TBytes t = s.ReadCountedRun();
        messages.push_back(DecodeServerText(UnicodeCharset(), false, t.data(), t.size()));
        s.ReadUB1();
        s.ReadUB1();
      }
    }
  }
  if (st != nullptr) {
    st->RowCount = rowCount;
    if (st->CursorId == 0) st->CursorId = cursor;
    st->ParseErrorOffset = parseOffset;
    st->SqlFunctionCode = function;
    st->Rowid = rowid;
    if (!extraRowid.empty()) st->ExtraRowid = extraRowid;
  }
  if (error != nullptr) {
    error->Entries.clear();
    error->LastCode = code;
    for (size_t i = 0; i < messages.size(); ++i) {
      TNetErrorEntry entry;
      entry.Code = offsets.size() > i ? int32_t(i) : 0;
      entry.RowOffset = codes.size() > i ? int32_t(i) : 0;
      entry.Message = messages[i];
      error->Entries.push_back(entry);
    }
  }
  if (code != 0) {
    TBytes text = s.ReadRun();
    if (error != nullptr) error->LastMessage = DecodeServerText(UnicodeCharset(), false, text.data(), text.size());
    return -1;
  }
  if ((warnings & 0x21) == 0x21) {
    if (error != nullptr) {
      error->LastCode = 24344;
      error->LastMessage = "ORA-24344: success with compilation error\n";
    }
    return 1;
  }
  if (error != nullptr) error->LastMessage.clear();
  return 0;
}

int32_t TNetServiceContext::ReadSimpleReply(TNetErrorHandle* error) {
  uint8_t code = GetSession().ReadUB1();
  if (code == 4) return ReadError(error, nullptr);
  if (code == 9) return 0;
  RaiseUnknownError(1);
}

int32_t TNetServiceContext::ReadWarning(TNetErrorHandle* error) {
  TNetSession& s = GetSession();
  uint16_t code = s.ReadUB2();
  s.ReadUB2();
  s.ReadUB2();
  int32_t status = 0;
  if (code != 0) {
    TBytes text = s.ReadRun();
    if (error != nullptr) {
      error->LastCode = code;
      error->LastMessage = DecodeServerText(UnicodeCharset(), false, text.data(), text.size());
    }
    status = 1;
  } else if (error != nullptr) {
    error->LastCode = 0;
  }
  s.SkipReceived();
  return status;
}

// ---- protocol and data-type negotiation ----

void TNetServiceContext::WriteProtocolRequest() {
  TNetSession& s = GetSession();
  s.WriteUB1(1);
  s.WriteBytes(kProtocolVersions, sizeof kProtocolVersions);
  s.WriteBytes(reinterpret_cast<const uint8_t*>(kClientName), sizeof kClientName);
}

void TNetServiceContext::ReadProtocolReply() {
  TNetSession& s = GetSession();
  if (s.ReadUB1() != 1) RaiseUnknownError(1);
  uint8_t version = s.ReadUB1();
  s.ReadUB1();
  s.ReadZeroTerminated(50);
  switch (version) {
    case 4: ProtocolVersion = 7230; break;
    case 5: ProtocolVersion = 8030; break;
    case 6: ProtocolVersion = 8100; break;
    default: RaiseUnknownError(444);
  }
  ServerCharsetId = s.ReadUB2();
  s.ReadUB1();
  uint32_t n = s.ReadUB2();
  if (n > 0) s.Skip(size_t(n) * 5);
  if (version >= 5) {
    uint32_t len = uint32_t(s.ReadUB1()) << 8;
    len |= s.ReadUB1();
    TBytes fdo = s.ReadBytesToArray(len);
    if (fdo.size() >= 7) {
      size_t at = size_t(fdo[5]) + fdo[6] + 9;
      if (at + 1 < fdo.size()) ServerNCharsetId = uint16_t(fdo[at] << 8 | fdo[at + 1]);
    }
  }
  TtcLevel = version;
  if (version >= 6) {
    ServerCompileCaps = s.ReadBytesToArray(s.ReadUB1());
    ServerRuntimeCaps = s.ReadBytesToArray(s.ReadUB1());
    uint8_t f = ServerCompileCaps.size() >= 8 ? std::min<uint8_t>(ServerCompileCaps[7], 15) : 0;
    TtcLevel = uint8_t(version + f);
    static const uint16_t versions[16] = {0,     8200,  9020,  10100, 10200, 11100, 11200, 12000,
                                          12100, 12200, 12200, 18000, 19000, 19000, 19000, 20000};
    if (f > 0) ProtocolVersion = versions[f];
  }
  s.SetTtcLevel(TtcLevel);
}

void TNetServiceContext::WriteDataTypeRequest(uint8_t tzVersion, bool passwordChange) {
  TNetSession& s = GetSession();
  // Servers below TTC level 13 need the fixed data-type tables, which this
  // client does not carry.
  if (TtcLevel < 13) RaiseNotSupported();
  s.WriteUB1(2);
  s.WriteUB2(ClientCharsetId);
  s.WriteUB2(ClientCharsetId);
  s.SetRunMode(2);
  s.WriteUB1(2);
  TBytes ct(kCompileCaps, kCompileCaps + 38), rt(kRuntimeCaps, kRuntimeCaps + 7);
  if (TtcLevel >= 9) ct[23] |= 0x02;
  if (TtcLevel >= 11) ct[23] |= 0x40;
  if (ServerCompileCaps.size() >= 5) {
    ct[4] = DirectOptions().LimitCompileCaps ? (passwordChange ? 5 : 15) : 47;
    ct[4] &= ServerCompileCaps[4];
  }
  if (ExtraCapability) ct[15] = 40;
  s.WriteUB1(uint8_t(ct.size()));
  s.WriteBytes(ct.data(), ct.size());
  s.WriteUB1(uint8_t(rt.size()));
  s.WriteBytes(rt.data(), rt.size());
  uint8_t tz[15] = {};
  tz[0] = 0x80;
  int32_t o = GetUtcOffsetMinutes();
  tz[4] = uint8_t(-o / 60 + 60);
  tz[5] = uint8_t(-o % 60 + 60);
  tz[7] = 0x80;
  tz[14] = tzVersion;
  s.WriteBytes(tz, 15);
  const uint8_t trailer[2] = {0xD0, 0x07};
  s.WriteBytes(trailer, 2);
  const uint8_t* rep = s.IntegerRep();
  uint8_t saved[4] = {rep[0], rep[1], rep[2], rep[3]};
  s.SetIntegerRep(0, 0, 1, 1);
  for (const DataType& d : kDataTypes) {
    s.WriteUB2(d.type);
    s.WriteUB2(d.conversion);
    if (d.conversion != 0) {
      s.WriteUB2(d.representation);
      s.WriteUB2(0);
    }
  }
  s.WriteUB2(0);
  s.SetIntegerRep(saved[0], saved[1], saved[2], saved[3]);
}

void TNetServiceContext::ReadDataTypeReply(uint8_t tzVersion) {
  TNetSession& s = GetSession();
  if (s.ReadUB1() != 2) RaiseUnknownError(1);
  TimeZoneMismatch = false;
  if (TtcLevel >= 13) {
    uint8_t tz[15];
    s.ReadBytes(tz, 15);
    TimeZoneMismatch = tz[14] != tzVersion;
  }
  s.SetIntegerRep(0, 0, 1, 1);
  int zeros = 0;
  while (zeros < 2) {
    uint32_t v = TtcLevel >= 13 ? s.ReadUB2() : s.ReadUB1();
    zeros = v == 0 ? zeros + 1 : 0;
  }
  s.SetIntegerRep(0, 1, 1, 1);
}

// ---- connect, logon, calls ----

void TNetServiceContext::Connect(bool passwordChange) {
  TNetSession& s = GetSession();
  TNetAddressList addresses;
  BuildAddressList(Server ? Server->ServerText : std::string(), addresses);
  s.ResetIntegerRep();
  s.SetRunMode(0);
  const bool noUser = UserSession == nullptr || UserSession->UserName.empty();
  s.Connect(addresses, ConnectTimeout, noUser);
  s.SetIntegerRep(s.IntegerRep()[0], 2, 1, s.IntegerRep()[3]);
  WriteProtocolRequest();
  ReadProtocolReply();
  if (ClientCharsetId == 0) ClientCharsetId = uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
  if (IsUnicodeCharsetId(ClientCharsetId))
    ClientCharsetId = (ServerCharsetId == 871 || ServerCharsetId == 873) ? ServerCharsetId
                                                                        : uint16_t(DefaultUnicodeCharsetId(ProtocolVersion));
  MaxIdentifierLength = TtcLevel >= 15 ? 128 : 30;
  MaxStringSize = TtcLevel >= 5 ? 4000 : 2000;
  ExtendedStringSize = TtcLevel >= 15 ? 32767 : MaxStringSize;
  uint8_t tzVersion = 0;
  if (TtcLevel >= 13)
    tzVersion = ServerCompileCaps.size() < 42 ? 18 : TtcLevel == 18 ? 32 : TtcLevel == 17 ? 31 : 26;
  WriteDataTypeRequest(tzVersion, passwordChange);
  ReadDataTypeReply(tzVersion);
}

void TNetServiceContext::Disconnect() {
  try {
    if (sessionRef_->HasSession()) sessionRef_->Session()->Close();
  } catch (...) {
  }
  LoggedOn = false;
  cursorCloses_.clear();
  lobFrees_.clear();
  logon_.reset();
}

void TNetServiceContext::VersionCall() {
  TNetSession& s = GetSession();
  s.WriteUB1(3);
  s.WriteUB1(59);
  s.WriteUB1(0);
  s.WriteUB1(1);
  s.WriteUB4(256);
  s.WriteUB1(1);
  s.WriteUB1(1);
  uint8_t code = s.ReadUB1();
  if (code == 4) {
    TNetErrorHandle scratch(nullptr);
    ReadError(&scratch, nullptr);
    RaiseDBError(scratch.LastCode, scratch.LastMessage);
  }
  if (code != 8) RaiseUnknownError(1);
  ServerBanner = s.ReadCountedText();
  uint32_t v = s.ReadUB4();
  ServerVersion = int32_t((v >> 24) * 1000 + ((v >> 20) & 15) * 100 + ((v >> 12) & 15) * 10 + ((v >> 8) & 15));
  // The call ends with end-of-call (9), or a status message from servers
  // that send one instead.
  code = s.ReadUB1();
  if (code == 4) ReadError(nullptr, nullptr);
}

int32_t TNetServiceContext::Logon(TNetErrorHandle* error, uint32_t, uint32_t mode) {
  if (LoggedOn) return -1;
  try {
    Connect(false);
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
  try {
    const std::string user = UserSession ? UserSession->UserName : std::string();
    const std::string password = UserSession ? UserSession->Password : std::string();
    if (!user.empty() && password.empty()) RaiseDBError(1005, net_msg::sNullPassword);
    logon_.reset();
    if (TtcLevel < 5)
      logon_ = std::make_unique<TNetLegacyLogon>(*this);
    else
      logon_ = std::make_unique<TNetAuthLogon>(*this);
    int32_t status;
    if (TtcLevel >= 6 && user.empty()) {
      auto* auth = static_cast<TNetAuthLogon*>(logon_.get());
      auth->WriteExternal();
      status = auth->ReadExternal(error);
    } else {
      logon_->WritePhase1(user, mode);
      status = logon_->ReadPhase1(error);
      if (status == 0 || status == 1) {
        logon_->WritePhase2(user, password, mode);
        status = logon_->ReadPhase2(error);
      }
    }
    // A refused logon leaves the connection open, not logged on.
    if (status != 0 && status != 1) return status;
    TNetAnoNegotiator& ano = GetSession().Negotiator();
    TBytes key = logon_->CombinedKey();
    if (ano.Active() && TtcLevel >= 5 && !key.empty()) ano.Rekey(key);
    VersionCall();
    LoggedOn = true;
    return status;
  } catch (const std::exception& e) {
    int32_t status = ExceptionToError(e, error, nullptr);
    Disconnect();
    return status;
  }
}

int32_t TNetServiceContext::Logoff(TNetErrorHandle*) {
  if (!LoggedOn) return -1;
  try {
    TNetSession& s = GetSession();
    s.WriteUB1(3);
    s.WriteUB1(9);
    s.WriteUB1(0);
    ReadSimpleReply(nullptr);
  } catch (...) {
  }
  Disconnect();
  return 0;
}

int32_t TNetServiceContext::Commit(TNetErrorHandle* error) {
  try {
    if (!LoggedOn) throw Exception(kNotLoggedOn);
    FlushPendingCalls();
    TNetSession& s = GetSession();
    s.WriteUB1(3);
    s.WriteUB1(14);
    s.WriteUB1(0);
    return ReadSimpleReply(error);
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetServiceContext::Rollback(TNetErrorHandle* error) {
  try {
    if (!LoggedOn) throw Exception(kNotLoggedOn);
    FlushPendingCalls();
    TNetSession& s = GetSession();
    s.WriteUB1(3);
    s.WriteUB1(15);
    s.WriteUB1(0);
    return ReadSimpleReply(error);
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetServiceContext::Break(TNetErrorHandle* error) {
  try {
    GetSession().SendBreak();
    return 0;
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

int32_t TNetServiceContext::GetServerVersionText(void* buffer, uint32_t size) {
  const std::string text = ProtocolVersion < 8001 ? std::string("Oracle7") : ServerBanner;
  StringToOCIBuffer(text, buffer, size, env_ != nullptr && env_->Utf16Mode);
  return 0;
}

int32_t TNetServiceContext::ChangePassword(TNetErrorHandle* error, const std::string& user,
                                           const std::string& oldPassword, const std::string& newPassword) {
  try {
    if (!LoggedOn) {
      try {
        Connect(true);
        if (TtcLevel < 5) RaiseNotSupported();
        logon_ = std::make_unique<TNetAuthLogon>(*this);
        logon_->WritePhase1(user, 0);
        int32_t status = logon_->ReadPhase1(error);
        if (status != 0 && status != 1) return status;
      } catch (...) {
        Disconnect();
        throw;
      }
    }
    auto* auth = dynamic_cast<TNetAuthLogon*>(logon_.get());
    if (auth == nullptr) RaiseNotSupported();
    auth->WritePasswordChange(user, oldPassword, newPassword, 0);
    int32_t status = auth->ReadPasswordChange(error);
    if (status == 0 || status == 1) LoggedOn = true;
    return status;
  } catch (const std::exception& e) {
    return ExceptionToError(e, error, nullptr);
  }
}

void TNetServiceContext::QueueTempLobFree(const TBytes& locator) {
  if (locator.size() < 2) return;
  size_t n = size_t(locator[0] << 8 | locator[1]) + 2;
  if (locator.size() < n) return;
  lobFrees_.emplace_back(locator.begin(), locator.begin() + long(n));
}

void TNetServiceContext::FlushPendingCalls() {
  TNetSession& s = GetSession();
  for (size_t start = 0; start < lobFrees_.size(); start += 25000) {
    size_t end = std::min(lobFrees_.size(), start + 25000);
    uint32_t total = 0;
    for (size_t i = start; i < end; ++i) total += uint32_t(lobFrees_[i].size());
    s.WriteUB1(17);
    s.WriteUB1(96);
    s.WriteUB1(0);
    s.WriteUB1(1);
    s.WriteUB4(total);
    s.WriteUB1(0);
    s.WriteUB4(0);
    s.WriteUB4(0);
    s.WriteUB4(0);
    s.WriteUB1(0);
    s.WriteUB1(0);
    s.WriteUB1(0);
    s.WriteUB4(524561);
    s.WriteUB1(0);
    s.WriteUB4(0);
    s.WriteUB4(0);
    s.WriteUB4(0);
    s.WriteUB1(0);
    s.WriteUB1(0);
    s.WriteUB2(0);
    s.WriteUB1(0);
    s.WriteUB2(0);
    s.WriteUB1(0);
    s.WriteUB2(0);
    for (size_t i = start; i < end; ++i) s.WriteArrayBytes(lobFrees_[i]);
  }
  lobFrees_.clear();
  if (!cursorCloses_.empty()) {
    s.WriteUB1(17);
    s.WriteUB1(105);
    s.WriteUB1(0);
    s.WriteUB1(1);
    s.WriteUB4(uint32_t(cursorCloses_.size()));
    s.WriteUB4Array(cursorCloses_);
    cursorCloses_.clear();
  }
}

}  // namespace kw
