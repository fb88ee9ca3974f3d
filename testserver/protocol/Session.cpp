#include "protocol/Session.h"

#include "dialect/SessionCatalog.h"
#include "protocol/Crypto.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace tsrv {

namespace {

uint16_t BE16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t BE32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void Put16(Bytes& b, size_t at, uint32_t v) { b[at] = (v >> 8) & 0xff; b[at + 1] = v & 0xff; }
void Put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = v >> 24; b[at + 1] = (v >> 16) & 0xff; b[at + 2] = (v >> 8) & 0xff; b[at + 3] = v & 0xff;
}

// Value of KEY= in a connect descriptor, case-insensitive; empty when absent.
std::string DescriptorValue(const std::string& text, const std::string& key) {
    std::string up;
    for (char c : text) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    size_t p = 0;
    while ((p = up.find(key, p)) != std::string::npos) {
        bool boundary = p == 0 || up[p - 1] == '(' || up[p - 1] == ' ';
        size_t q = p + key.size();
        while (q < up.size() && up[q] == ' ') ++q;
        if (boundary && q < up.size() && up[q] == '=') {
            size_t e = up.find(')', q);
            std::string v = text.substr(q + 1, (e == std::string::npos ? up.size() : e) - q - 1);
            size_t a = v.find_first_not_of(' '), z = v.find_last_not_of(' ');
            return a == std::string::npos ? "" : v.substr(a, z - a + 1);
        }
        p = q;
    }
    return "";
}

// A name of an application context or of its attribute: letters, digits,
// "_", "$" and "#", at most 128 of them.
bool ContextName(const std::string& s) {
    if (s.empty() || s.size() > 128) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '_' && c != '$' && c != '#') return false;
    return true;
}

}  // namespace

Session::Session(int fd, const Config& cfg, Database& db, int id)
    : fd_(fd), cfg_(cfg), db_(db), id_(id), ch_(fd, cfg.dumpPackets, "conn " + std::to_string(id)),
      in_([this](Bytes& b) { Refill(b); }), lobs_(static_cast<uint32_t>(id)) {
    db_.SessionStarted(id_);
    lobWriter_ = [this](const SqlValue& v, const ColumnType& t, size_t column, TtcWriter& w) {
        if (t.oraType == kCursor) {  // a nested cursor: one of the session's now
            WriteCursorValue(v.s, w);
            return;
        }
        if (lobCursor_) {
            auto at = lobCursor_->lobWhere.find(column);
            if (at != lobCursor_->lobWhere.end()) {
                LobRow row{at->second.first, at->second.second, lobCtid_, lobCursor_->plan.forUpdate};
                WriteLobColumn(v, t, w, &row);
                return;
            }
        }
        WriteLobColumn(v, t, w);
    };
    objLobs_.make = [this](uint8_t type, uint8_t csfrm, std::string data) {
        LobEntry e;
        e.type = type;
        e.csfrm = type == kClob ? (csfrm == 2 ? 2 : 1) : 0;
        e.data = std::move(data);
        return lobs_.Add(std::move(e));
    };
    objLobs_.find = [this](const Bytes& locator, std::string& data) {
        const LobEntry* e = lobs_.Find(locator);
        if (!e) return false;
        data = e->data;
        return true;
    };
    objLobs_.typeByOid = [this](const Bytes& typeOid) -> ObjShapePtr {
        try {
            return objectTypes_.ByTypeOid(dbs_->Pg(), typeOid, db_.DdlEpoch(), db_.TypeIds());
        } catch (const PgFailure&) {
            return nullptr;
        }
    };
}

Session::~Session() {
    TpcAbandon();
    db_.SessionEnded(id_);
    cursors_.clear();
    catalog_.reset();
    dml_.reset();
    plsql_.reset();
    dbs_.reset();
    ::close(fd_);
}

void Session::Run() {
    try {
        if (!ConnectExchange()) return;
        Serve();
    } catch (const ClientGone&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "testserver: connection %d ended: %s\n", id_, e.what());
    } catch (...) {
        std::fprintf(stderr, "testserver: connection %d ended\n", id_);
    }
}

bool Session::ConnectExchange() {
    Packet p;
    ch_.largeLengths = false;
    ch_.readLimit = 65535;
    if (!ch_.Read(p)) return false;
    if (p.type != kConnect) throw ProtocolError("first packet is not CONNECT");
    const Bytes& b = p.bytes;
    if (b.size() < 34) throw ProtocolError("CONNECT too short");
    version_ = BE16(b, 8);
    uint32_t sdu = BE16(b, 14);
    size_t dataLen = BE16(b, 24), dataOff = BE16(b, 26);
    if (version_ < 300) throw ProtocolError("TNS version below 300 is not served");
    if (b.size() >= 62) sdu = BE32(b, 58);
    std::string connectData;
    if (dataLen > 0 && dataOff + dataLen <= b.size()) {
        connectData.assign(b.begin() + static_cast<long>(dataOff), b.begin() + static_cast<long>(dataOff + dataLen));
    } else if (dataLen > 0) {
        Packet d;
        if (!ch_.Read(d)) return false;
        if (d.type != kData || d.bytes.size() < 10 + dataLen) throw ProtocolError("connect data missing");
        connectData.assign(d.bytes.begin() + 10, d.bytes.begin() + 10 + static_cast<long>(dataLen));
    }
    std::string service = DescriptorValue(connectData, "SERVICE_NAME");
    std::string sid = DescriptorValue(connectData, "SID");
    service_ = service;
    if (!cfg_.redirectAddress.empty()) {
        // the address, a zero byte, then the connect data to send there
        size_t colon = cfg_.redirectAddress.rfind(':');
        std::string text = "(ADDRESS=(PROTOCOL=TCP)(HOST=" + cfg_.redirectAddress.substr(0, colon) + ")(PORT=" +
                           cfg_.redirectAddress.substr(colon + 1) + "))";
        text.push_back('\0');
        text += connectData;
        // the REDIRECT carries the length; the text follows in a DATA packet
        TtcWriter head;
        head.U16BE(static_cast<uint16_t>(text.size()));
        ch_.Write(kRedirect, 0, head.buf);
        TtcWriter data;
        data.U16BE(0);
        data.Raw(text.data(), text.size());
        ch_.Write(kData, 0, data.buf);
        return false;
    }
    bool known = (!service.empty() && cfg_.KnowsService(service)) || (service.empty() && !sid.empty() && cfg_.KnowsSid(sid));
    // native encryption: the client asks for it in its connect flags
    bool clientAno = (b[32] & 0x04) == 0 && (b[32] & 0x01) != 0;
    bool serverRequires = cfg_.ano.encryption == AnoLevel::Required || cfg_.ano.integrity == AnoLevel::Required;
    anoOffered_ = clientAno && !(cfg_.ano.encryption == AnoLevel::Rejected && cfg_.ano.integrity == AnoLevel::Rejected);
    int refuse = cfg_.refuseError;
    if (known && refuse == 0 && serverRequires && !anoOffered_) refuse = 12660;
    if (!known || refuse != 0) {
        int err = refuse != 0 ? refuse : service.empty() && !sid.empty() ? 12505 : 12514;
        std::string text = "(DESCRIPTION=(TMP=)(VSNNUM=318767104)(ERR=" + std::to_string(err) +
                           ")(ERROR_STACK=(ERROR=(CODE=" + std::to_string(err) + ")(EMFI=4))))";
        TtcWriter body;  // user reason, system reason, text length, text
        body.UB1(1);
        body.UB1(0);
        body.U16BE(static_cast<uint16_t>(text.size()));
        body.Raw(text.data(), text.size());
        ch_.Write(kRefuse, 0, body.buf);
        return false;
    }
    if (version_ < 315) {
        // version 314: 2-byte lengths everywhere, SDU and TDU at most 32767
        sdu = std::max<uint32_t>(512, std::min<uint32_t>(sdu, 32767));
        Bytes acc(32 - 8, 0);
        auto at = [](size_t off) { return off - 8; };
        Put16(acc, at(8), version_);
        Put16(acc, at(12), sdu);
        Put16(acc, at(14), 32767);
        Put16(acc, at(16), 1);
        Put16(acc, at(20), 32);
        acc[at(22)] = anoOffered_ ? 0x01 : 0x04;  // native encryption negotiation or none
        ch_.Write(kAccept, 0, acc);
        ch_.largeLengths = false;
        ch_.sdu = sdu;
        ch_.readLimit = 32767;
        return NegotiateAno();
    }
    sdu = std::max<uint32_t>(512, std::min<uint32_t>(sdu, 2097152));
    uint16_t v = std::min<uint16_t>(version_, 319);
    // from 319 on the ACCEPT also carries a 16-byte database id at offset 45
    size_t accLen = v >= 319 ? 61 : (v >= 318 ? 45 : 40);
    Bytes acc(accLen - 8, 0);
    auto at = [](size_t off) { return off - 8; };
    Put16(acc, at(8), v);
    Put16(acc, at(10), 0);
    Put16(acc, at(12), std::min<uint32_t>(sdu, 65535));
    Put16(acc, at(14), std::min<uint32_t>(sdu, 65535));
    Put16(acc, at(16), 1);
    Put16(acc, at(20), static_cast<uint32_t>(accLen));
    acc[at(22)] = anoOffered_ ? 0x01 : 0x04;
    acc[at(23)] = anoOffered_ ? 0x00 : 0x04;
    Put32(acc, at(32), sdu);
    Put32(acc, at(36), sdu);
    if (accLen == 61) {
        Bytes uuid = RandomBytes(16);
        std::copy(uuid.begin(), uuid.end(), acc.begin() + static_cast<long>(at(45)));
    }
    ch_.Write(kAccept, 0, acc);
    ch_.largeLengths = true;
    ch_.sdu = sdu;
    ch_.readLimit = std::max<size_t>(sdu, 65535);
    return NegotiateAno();
}

bool Session::NegotiateAno() {
    if (!anoOffered_) return true;
    auto nextPayload = [this](Bytes& out) -> bool {
        for (;;) {
            Packet p;
            if (!ch_.Read(p)) return false;
            if (p.type != kData || p.bytes.size() < 10) throw ProtocolError("DATA packet expected");
            if (p.bytes.size() == 10) continue;
            out.assign(p.bytes.begin() + 10, p.bytes.end());
            return true;
        }
    };
    Bytes request;
    if (!nextPayload(request)) return false;
    bool isNa = request.size() >= 13 && request[0] == 0xDE && request[1] == 0xAD && request[2] == 0xBE && request[3] == 0xEF;
    if (!isNa) {
        // the client went straight to TTC
        if (cfg_.ano.encryption == AnoLevel::Required || cfg_.ano.integrity == AnoLevel::Required)
            throw ProtocolError("native encryption required but not negotiated");
        firstPayload_ = std::move(request);
        return true;
    }
    ano_ = std::make_unique<AnoSession>(cfg_.ano);
    bool needKey = false, failed = false;
    Bytes reply = ano_->Negotiate(request, version_ < 315, needKey, failed);
    ch_.SendData(reply);
    if (failed) return false;
    if (needKey) {
        Bytes second;
        if (!nextPayload(second)) return false;
        ano_->ReceiveClientKey(second);
    }
    if (ano_->Active()) ch_.ano = ano_.get();
    return true;
}

void Session::Refill(Bytes& out) {
    if (!firstPayload_.empty()) {
        out = std::move(firstPayload_);
        firstPayload_.clear();
        return;
    }
    for (int guard = 0; guard < 1000000; ++guard) {
        Packet p;
        if (!ch_.Read(p)) throw ClientGone{};
        const Bytes& b = p.bytes;
        if (p.type == kData) {
            if (b.size() < 10) throw ProtocolError("DATA packet too short");
            if (BE16(b, 8) & 0x40) throw ClientGone{};
            if (b.size() == 10) continue;
            out.assign(b.begin() + 10, b.end());
            return;
        }
        if (p.type == kMarker) {
            if (b.size() >= 11 && (b[10] == kMarkerBreak || b[10] == kMarkerInterrupt)) throw BreakReceived{};
            continue;
        }
        throw ProtocolError("unexpected packet type");
    }
    throw ProtocolError("too many empty packets");
}

void Session::Reply(const TtcWriter& w) {
    // A transaction that holds nothing of Oracle's ends before the client
    // hears the reply: the next session the client talks to must not meet
    // its locks (DDL waits for no lock).
    if (dbs_ && passedPortals_.empty()) {
        try {
            dbs_->EndOfCall(AnyCursorOpen());
        } catch (...) {
        }
    }
    ch_.SendData(w.buf);
}

void Session::WriteError(TtcWriter& w, int code, const std::string& text, uint32_t cursorId, uint64_t rowcount, int pos,
                         const RowidParts* lastRowid, const std::vector<BatchError>* batch, uint32_t successIters) {
    w.UB1(kMsgError);
    if (eocs_) {
        w.UB4(InTransactionNow() ? 2 : 0);             // end-of-call status
        w.UB2(0);                                     // end-to-end sequence
    }
    w.UB4(static_cast<uint32_t>(rowcount));       // current row
    w.UB2(static_cast<uint16_t>(code));           // error number
    w.UB2(0);
    w.UB2(0);
    w.UB2(static_cast<uint16_t>(cursorId));
    w.SB4(pos);                                   // error position
    w.UB1(sqlType_);                              // SQL command code
    w.UB1(0); w.UB1(0); w.UB1(0); w.UB1(0);       // fatal, flags, user cursor options, UPI parameter
    w.UB1(code == 0 ? warningFlags_ : 0);         // warnings of a call that succeeded
    warningFlags_ = 0;
    RowidParts r;  // the ROWID of the last row inserted, or zeros
    if (lastRowid) r = *lastRowid;
    w.UB4(r.object); w.UB2(r.file); w.UB1(0); w.UB4(r.block); w.UB2(r.row);
    w.UB4(0);                                     // OS error
    w.UB1(0);                                     // statement number
    w.UB1(callSeq_);                              // call number: the request's sequence
    w.UB2(0);
    w.UB4(successIters);                          // iterations done before an array DML failed
    if (legacy_) {  // below TTC level 6 the status ends here
        if (code != 0) w.Run(text);
        return;
    }
    w.UB4(0);                                     // logical rowid
    if (batch && !batch->empty()) WriteBatchErrors(w, *batch);
    else { w.UB2(0); w.UB4(0); w.UB2(0); }        // batch error codes, offsets, messages
    if (fieldVersion_ >= 8 || eocs_) {  // the extended error number and row count
        w.UB4(static_cast<uint32_t>(code));
        w.UB8(rowcount);
    }
    if (fieldVersion_ >= 14) { w.UB4(0); w.UB4(0); }
    if (code != 0) w.Run(text);
}

void Session::SendError(const SqlError& e, uint32_t cursorId, uint64_t rowcount) {
    TtcWriter w;
    WriteError(w, e.code, e.what(), cursorId, rowcount, e.offset);
    Reply(w);
}

void Session::SendOk(uint32_t cursorId, uint64_t rowcount) {
    TtcWriter w;
    WriteError(w, 0, "", cursorId, rowcount);
    Reply(w);
}

void Session::Serve() {
    for (;;) {
        in_.Reset({});
        try {
            uint8_t mt = in_.UB1();
            db_.CountRoundTrip(id_);
            db_.SetTempLobs(id_, lobs_.TempCount());
            for (int n = 0;; ++n) {
                if (n > 64) throw ProtocolError("too many piggy-backed messages");
                if (mt == kMsgPiggyback) { OnPiggyback(); mt = in_.UB1(); continue; }
                if (mt == kMsgProtocol) OnProtocol();
                else if (mt == kMsgDataTypes) OnDataTypes();
                else if (mt == kMsgFunction) OnFunction();
                else throw ProtocolError("unknown TTC message type");
                break;
            }
        } catch (const BreakReceived&) {
            AnswerBreak();
        }
    }
}

// The protocol answer's start: the version byte, the banner and the
// character set (AL32UTF8) without elements.
void Session::WriteProtocolHead(TtcWriter& w, uint8_t version) {
    w.UB1(kMsgProtocol);
    w.UB1(version);
    w.UB1(0);
    std::string banner = "x86_64/Linux 2.4.xx";
    w.Raw(banner.data(), banner.size());
    w.UB1(0);
    w.U16LE(873);  // AL32UTF8
    w.UB1(0);
    w.U16LE(0);
}

void Session::OnProtocol() {
    in_.UB1();                  // client's protocol version
    for (int i = 0; i < 64 && in_.UB1() != 0; ++i) {}
    in_.NullTerminated(256);    // driver name
    TtcWriter w;
    if (cfg_.legacyLogon) {
        WriteLegacyProtocol(w);
        Reply(w);
        return;
    }
    WriteProtocolHead(w, 6);
    // FDO: only the national character set id (bytes 9-10) is read.
    Bytes fdo(11, 0);
    fdo[9] = 2000 >> 8;
    fdo[10] = 2000 & 0xff;
    w.U16BE(static_cast<uint16_t>(fdo.size()));
    w.Raw(fdo);
    Bytes ccaps(55, 0);
    ccaps[0] = 6; ccaps[1] = 1; ccaps[4] = 0xFF & (8 | 2 | 32 | 64 | 0x80);
    ccaps[7] = fieldVersion_;   // 19c
    // 15: end-of-call status; 16 bit 0x01: the end-to-end sequence follows it
    ccaps[8] = 1; ccaps[15] = 0x20 | 0x01 | 0x08; ccaps[16] = 0x01; ccaps[17] = 3; ccaps[18] = 7; ccaps[19] = 3; ccaps[21] = 1;
    ccaps[27] = 1; ccaps[37] = 0x10 | 0x20 | 0x80 | 0x08;
    w.Run(ccaps);
    Bytes rcaps{2, 0, 0, 0, 0, 0, 0x01 | 0x04};
    w.Run(rcaps);
    Reply(w);
}

void Session::OnDataTypes() {
    if (legacy_) { OnLegacyDataTypes(); return; }
    in_.U16LE();
    in_.U16LE();
    // without the conversion-length flag, plain character strings travel
    // without a length byte
    convLength_ = (in_.UB1() & 0x02) != 0;
    Bytes ccaps = in_.Run();
    Bytes rcaps = in_.Run();
    if (ccaps.size() > 7) fieldVersion_ = std::min<uint8_t>(ccaps[7], 13);
    eocs_ = ccaps.size() > 15 && (ccaps[15] & 0x01) != 0;
    o5Logon_ = ccaps.size() > 4 && (ccaps[4] & 0x08) != 0;
    lobCaps_ = ccaps.size() > 23 ? ccaps[23] : 0;
    sessionSync_ = ccaps.size() > kCcapOci3 && (ccaps[kCcapOci3] & kCcapOci3SessionSync) != 0;
    TtcWriter w;
    w.UB1(kMsgDataTypes);
    // a client whose run-time capabilities announce the time-zone block sends
    // it and gets it back: 11 bytes, plus a 4-byte time-zone version when
    // compile-time capability 37 has bit 0x02; then (some clients always)
    // the national character set id, low byte first
    bool firstRead = false;
    uint16_t first = 0;
    if (rcaps.size() > 1 && (rcaps[1] & 0x01)) {
        Bytes tz = in_.Raw(11);
        if (ccaps.size() > 37 && (ccaps[37] & 0x02)) {
            Bytes version = in_.Raw(4);
            tz.insert(tz.end(), version.begin(), version.end());
        }
        w.Raw(tz);
    }
    first = in_.U16BE();
    if (first == 0xD007 || first == 0x6903) first = in_.U16BE();  // 2000 or 873, not a data type
    firstRead = true;
    for (int n = 0;; ++n) {
        if (n > 2000) throw ProtocolError("data type list too long");
        uint16_t dt = firstRead ? first : in_.U16BE();
        firstRead = false;
        if (dt == 0) break;
        uint16_t conv = in_.U16BE();
        uint16_t rep = 0;
        if (conv != 0) {  // a type without conversion has no representation
            rep = in_.U16BE();
            in_.U16BE();
        }
        if (dt == kSb1) sb1Universal_ = conv != 0 && rep == 1;  // how SB1 fields travel
        w.U16BE(dt);
        w.U16BE(conv);
        if (conv != 0) { w.U16BE(rep); w.U16BE(0); }
    }
    w.U16BE(0);
    Reply(w);
}

void Session::OnPiggyback() {
    uint8_t func = in_.UB1();
    in_.UB1();  // sequence
    if (func == kFnCloseCursors) {
        in_.UB1();
        uint32_t n = in_.UB4();
        if (n > 65535) throw ProtocolError("too many cursors to close");
        for (uint32_t i = 0; i < n; ++i) cursors_.erase(in_.UB4());
    } else if (func == kFnCancelFetches) {  // the same layout
        in_.UB1();
        uint32_t n = in_.UB4();
        if (n > 65535) throw ProtocolError("too many cursors to cancel");
        for (uint32_t i = 0; i < n; ++i) {
            auto it = cursors_.find(in_.UB4());
            if (it == cursors_.end()) continue;
            it->second->CloseQuery();
            it->second->pending.clear();
            it->second->FailQuery();
        }
    } else if (func == kFnLob) {  // frees of temporary LOBs
        OnLobPiggyback();
    } else if (func == kFnSessionState) {
        in_.UB8();
    } else if (func == kFnEndToEnd) {
        OnEndToEndPiggyback();
    } else if (func == kFnSetSchema) {
        in_.UB1();  // pointer
        in_.UB4();  // length, again before the text
        const Bytes name = in_.Run();
        if (!loggedOn_ || !dbs_) throw ProtocolError("schema set before logon");
        // as ALTER SESSION SET CURRENT_SCHEMA; a schema that does not exist
        // leaves the current one (the call the piggy-back came with goes on)
        try {
            dbs_->AlterSession("CURRENT_SCHEMA", std::string(name.begin(), name.end()));
        } catch (const SqlError&) {
        }
    } else {
        throw ProtocolError("unknown piggy-backed call");
    }
}

// The end-to-end attributes: nine (pointer, length) heads, then the texts
// of the attributes the flags name, in head order.
void Session::OnEndToEndPiggyback() {
    in_.UB1();  // pointers of the name and serial
    in_.UB1();
    const uint32_t flags = in_.UB4();
    struct Head { uint32_t flag; const char* setting; uint32_t length; };
    Head heads[] = {{kEndToEndClientId, "CLIENT_IDENTIFIER", 0}, {kEndToEndModule, "MODULE", 0},
                    {kEndToEndAction, "ACTION", 0},          {0, nullptr, 0},
                    {0, nullptr, 0},                         {kEndToEndClientInfo, "CLIENT_INFO", 0},
                    {0, nullptr, 0},                         {0, nullptr, 0},
                    {kEndToEndDbop, "DBOP", 0}};
    for (auto& h : heads) {
        in_.UB1();
        h.length = in_.UB4();
    }
    std::vector<std::pair<std::string, std::string>> set;
    for (const auto& h : heads) {
        if (!h.setting || !(flags & h.flag)) continue;
        std::string value;
        if (h.length > 0) {
            const Bytes text = in_.Run();
            value.assign(text.begin(), text.end());
        } else if (in_.Peek() == 0) {
            in_.UB1();  // an empty text: its zero length (no message type is 0)
        }
        set.emplace_back(h.setting, std::move(value));
    }
    if (set.empty()) return;
    if (!loggedOn_ || !dbs_) throw ProtocolError("end-to-end attributes before logon");
    dbs_->SetAttributes(set);
}

void Session::OnFunction() {
    uint8_t func = in_.UB1();
    callSeq_ = in_.UB1();
    sqlType_ = 0;
    if (func == kFnAuthPhaseOne || func == kFnAuthPhaseTwo) { OnAuth(func); return; }
    if (legacy_ && (func == kFnLegacyLogonUser || func == kFnLegacyLogonPassword)) { OnLegacyLogon(func); return; }
    if (!loggedOn_) throw ProtocolError("call before logon");
    if (db_.SessionKilled(id_)) {
        // killed from another session: this call gets ORA-00028, and the
        // session ends (its work rolled back)
        SendError(OraErr(28, "your session has been killed"));
        throw ClientGone{};
    }
    if (dbs_ && !passedPortals_.empty()) ClosePassedCursors();  // left by a call that failed
    Dispatch(func);
    // a transaction holding nothing of Oracle's ends between calls
    if (dbs_) {
        if (!passedPortals_.empty()) ClosePassedCursors();
        try {
            dbs_->EndOfCall(AnyCursorOpen());
        } catch (...) {
        }
    }
}

void Session::Dispatch(uint8_t func) {
    // LOBs written through their locators reach their rows before anything
    // else of the session runs
    if (func != kFnLob && dbs_) {
        try {
            FlushLobs();
        } catch (const SqlError&) {
        }
    }
    try {
        switch (func) {
            case kFnExecute: OnExecute(); return;
            case kFnLob: OnLobOp(); return;
            case kFnDescribeAny: OnDescribeAny(); return;
            case kFnExecuteLegacy: OnExecuteLegacy(); return;
            case kFnDescribe: OnDescribe(); return;
            case kFnDescribeBatch: OnDescribeBatch(); return;
            case kFnReexecute: case kFnReexecuteFetch: OnReexecute(func); return;
            case kFnFetch: OnFetch(); return;
            case kFnCommit: dbs_->Commit(); SendOk(); return;
            case kFnRollback: dbs_->Rollback(); SendOk(); return;
            case kFnPing: SendOk(); return;
            case kFnAqEnqueue: OnAqEnqueue(); return;
            case kFnAqDequeue: OnAqDequeue(); return;
            case kFnAqArray: OnAqArray(); return;
            case kFnDirectPathPrepare: OnDirectPathPrepare(); return;
            case kFnDirectPathStream: OnDirectPathStream(); return;
            case kFnDirectPathOp: OnDirectPathOp(); return;
            case kFnOpenCursor: {
                in_.UB1();
                in_.UB4();
                auto c = std::make_unique<Cursor>();
                c->db = dbs_.get();
                c->id = NewCursorId();
                TtcWriter w;
                w.UB1(kMsgParameter);
                w.UB4(c->id);
                cursors_[c->id] = std::move(c);
                if (eocs_) WriteError(w, 0, "");
                else w.UB1(kMsgEndOfCall);
                Reply(w);
                return;
            }
            case kFnCloseCursor: {
                cursors_.erase(in_.UB4());
                TtcWriter w;
                if (eocs_) WriteError(w, 0, "");
                else w.UB1(kMsgEndOfCall);
                Reply(w);
                return;
            }
            case kFnVersion: {
                in_.UB1();
                in_.UB2();
                in_.UB1();
                in_.UB1();
                std::string banner = "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\nVersion 19.3.0.0.0";
                TtcWriter w;
                w.UB1(kMsgParameter);
                w.UB2(static_cast<uint16_t>(banner.size()));
                if (convLength_) w.Run(banner); else w.Raw(banner.data(), banner.size());
                w.UB4(19u << 24 | 3u << 20);
                if (eocs_) WriteError(w, 0, "");
                else w.UB1(kMsgEndOfCall);
                Reply(w);
                return;
            }
            case kFnTpcSwitch: OnTpcSwitch(); return;
            case kFnTpcChangeState: OnTpcChangeState(); return;
            case kFnLogoff:
                cursors_.clear();
                TpcAbandon();
                dbs_->Rollback();
                SendOk();
                loggedOn_ = false;
                return;
            default:
                SendError(OraErr(3115, "unsupported network datatype or representation"));
        }
    } catch (const SqlError& e) {
        if (breakSeen_) {
            AnswerBreak();
        } else if (db_.SessionKilled(id_)) {
            // killed from another session during the call (its backend
            // ended under it): the call gets ORA-00028 and the session ends
            SendError(OraErr(28, "your session has been killed"));
            throw ClientGone{};
        } else {
            SendError(e);
        }
    }
}

void Session::OnAuth(uint8_t func) {
    uint8_t hasUser = in_.UB1();
    uint32_t userLen = in_.UB4();
    in_.UB4();  // mode
    in_.UB1();
    uint32_t n = in_.UB4();
    in_.UB1();
    in_.UB1();
    if (userLen > 1024 || n > 256) throw ProtocolError("logon values too large");
    std::string user;
    if (hasUser && userLen > 0) {
        if (convLength_) {
            user = in_.Str();
        } else {
            Bytes raw = in_.Raw(userLen);
            user.assign(raw.begin(), raw.end());
        }
    }
    std::map<std::string, std::string> kv;
    // application context entries come as namespace, attribute, value triples
    std::vector<std::pair<std::string, std::string>> appContext;
    std::string ctxNamespace, ctxAttribute, edition, proxyClient;
    for (uint32_t i = 0; i < n; ++i) {
        std::string k = in_.StrWithLength();
        std::string v = in_.StrWithLength();
        in_.UB4();
        // (these keys end in a NUL)
        const std::string_view key(k.data(), k.size() - (!k.empty() && k.back() == '\0' ? 1 : 0));
        if (key == "AUTH_APPCTX_NSPACE") ctxNamespace = v;
        else if (key == "AUTH_APPCTX_ATTR") ctxAttribute = v;
        else if (key == "AUTH_APPCTX_VALUE" && ContextName(ctxNamespace) && ContextName(ctxAttribute) && v.size() <= 4000)
            appContext.emplace_back("ctx." + ctxNamespace + "." + ctxAttribute, v);
        else if (key == "AUTH_ORA_EDITION") edition = v;
        else if (key == "PROXY_CLIENT_NAME") proxyClient = v;
        kv[k] = v;
    }
    // what the client tells of itself, kept for V$SESSION and SYS_CONTEXT
    static const std::pair<const char*, const char*> kClientKeys[] = {
        {"AUTH_PROGRAM_NM", "PROGRAM"}, {"AUTH_MACHINE", "MACHINE"}, {"AUTH_TERMINAL", "TERMINAL"},
        {"AUTH_SID", "OS_USER"},        {"SESSION_CLIENT_DRIVER_NAME", "CLIENT_DRIVER"}};
    for (const auto& [key, name] : kClientKeys)
        if (auto it = kv.find(key); it != kv.end() && it->second.size() <= 1024) clientInfo_[name] = it->second;
    TtcWriter w;
    auto pairs = [&](const std::vector<AuthPair>& ps) {
        w.UB1(kMsgParameter);
        w.UB2(static_cast<uint16_t>(ps.size()));
        for (const auto& p : ps) {
            w.StrWithLength(p.key);
            w.StrWithLength(p.value);
            w.UB4(p.flags);
        }
    };
    if (func == kFnAuthPhaseOne && !o5Logon_) {
        // the client offers none of the verifiers' logon protocols
        SendError(OraErr(28040, "No matching authentication protocol"));
        return;
    }
    if (func == kFnAuthPhaseOne) {
        userName_ = user;
        for (char& c : userName_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        user_ = cfg_.FindUser(userName_);
        pairs(logon_.PhaseOne(user_));
        WriteError(w, 0, "");
        Reply(w);
        return;
    }
    std::string proof;
    if (!user_ || !logon_.PhaseTwo(kv, proof)) {
        SendError(OraErr(1017, "invalid username/password; logon denied"));
        return;
    }
    // a password change on a logged-on session keeps its database session
    const bool again = loggedOn_ && dbs_;
    std::vector<std::pair<std::string, std::string>> attributes(clientInfo_.begin(), clientInfo_.end());
    attributes.insert(attributes.end(), appContext.begin(), appContext.end());
    // a proxy logon: the session is the client's, who must have let the
    // user that logged on connect through it
    if (!proxyClient.empty() && !again) {
        for (char& c : proxyClient) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        bool allowed = false;
        try {
            allowed = db_.ProxyAllowed(userName_, proxyClient);
        } catch (const std::exception&) {
        }
        if (!allowed) {
            SendError(OraErr(28150, "proxy not authorized to connect as client"));
            return;
        }
        attributes.emplace_back("PROXY_USER", userName_);
        userName_ = proxyClient;
    }
    if (again) dbs_->SetAttributes(attributes);
    else if (!StartDbSession(attributes)) return;
    // the edition the client asked for (ORA-38802 when there is none)
    if (!edition.empty()) {
        try {
            dbs_->AlterSession("EDITION", edition);
        } catch (const SqlError& e) {
            SendError(e);
            return;
        }
    }
    loggedOn_ = true;
    uint32_t versionNo = fieldVersion_ >= 11 ? (19u << 24 | 3u << 16) : (19u << 24 | 3u << 20);
    std::vector<AuthPair> reply{
        {"AUTH_VERSION_STRING", "- Production", 0},
        {"AUTH_VERSION_SQL", "19", 0},
        {"AUTH_XACTION_TRAITS", "3", 0},
        {"AUTH_VERSION_NO", std::to_string(versionNo), 0},
        {"AUTH_SESSION_ID", std::to_string(id_), 0},
        {"AUTH_SERIAL_NUM", std::to_string(SerialOf(id_)), 0},
        {"AUTH_SVR_RESPONSE", proof, 0},
        {"AUTH_INSTANCENAME", "FREE", 0},
        {"AUTH_DBNAME", "FREE", 0},
        {"AUTH_SC_SERVICE_NAME", service_.empty() ? (cfg_.services.empty() ? "FREE" : cfg_.services.front()) : service_, 0},
        {"AUTH_SC_DBUNIQUE_NAME", "FREE", 0},
        {"AUTH_SC_REAL_DBUNIQUE_NAME", "FREE", 0},
        {"AUTH_MAX_OPEN_CURSORS", "300", 0},
        {"AUTH_MAX_IDEN_LENGTH", "128", 0},
        {"AUTH_NLS_LXCCHARSET", "873", 0},
        {"AUTH_NLS_LXCNCHARSET", "2000", 0},
        {"AUTH_SERVER_PID", std::to_string(::getpid()), 0},
    };
    // the 3DES session key's servers send no proof
    if (proof.empty())
        reply.erase(std::remove_if(reply.begin(), reply.end(),
                                   [](const AuthPair& p) { return p.key == "AUTH_SVR_RESPONSE"; }),
                    reply.end());
    pairs(reply);
    WriteError(w, 0, "");
    Reply(w);
    // the phase-2 reply still travels under the old key; then both sides
    // mix the logon's combined key into the shared key
    // (not after a password change, which clients do not follow with it)
    if (ano_ && ano_->Active() && !again && !logon_.PasswordChanged()) ano_->Rekey(logon_.CombinedKey());
}

// The session's connection to the database (an error reply when none).
bool Session::StartDbSession(const std::vector<std::pair<std::string, std::string>>& attributes) {
    try {
        dbs_ = std::make_unique<DbSession>(db_, userName_, id_, attributes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "testserver: session %d: %s\n", id_, e.what());
        SendError(OraErr(12516, "TNS:listener could not find available handler with matching protocol stack"));
        return false;
    }
    db_.SessionBackend(id_, PQbackendPID(dbs_->Pg().Handle()));
    // one cancel per break: the statements that undo the cancelled one run
    // while the marker still waits, and must not be cancelled in turn
    dbs_->SetInterrupt(
        [this] {
            if (cancelSent_ || !MarkerWaiting()) return false;
            cancelSent_ = true;
            return true;
        },
        fd_);
    query_ = std::make_unique<QueryExecutor>(*dbs_, [this] { return breakSeen_; });
    dbs_->SetCursorDrain([this] { query_->Drain(cursors_); });
    dbs_->SetTransactionEnd([this](bool committed) { AqTransactionEnded(committed); });
    catalog_ = std::make_unique<SessionCatalog>(*dbs_);
    dml_ = std::make_unique<DmlExecutor>(db_, *dbs_, [this] { return breakSeen_; });
    plsql_ = std::make_unique<PlsqlExecutor>(db_, *dbs_);
    describer_ = std::make_unique<SelectListDescriber>(db_, *dbs_, objectTypes_);
    return true;
}

// A MARKER packet waits on the socket (checked without blocking).
bool Session::MarkerWaiting() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
    uint8_t h[8];
    ssize_t n = ::recv(fd_, h, sizeof h, MSG_PEEK | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof h) && h[4] == kMarker) breakSeen_ = true;
    return breakSeen_;
}

// The break exchange: our break marker, the client's reset, our reset and
// the cancel error.
void Session::AnswerBreak() {
    breakSeen_ = false;
    cancelSent_ = false;
    ch_.SendMarker(kMarkerBreak);
    Packet p;
    for (int i = 0; i < 1000; ++i) {
        if (!ch_.Read(p)) throw ClientGone{};
        if (p.type == kMarker && p.bytes.size() >= 11 && p.bytes[10] == kMarkerReset) break;
    }
    ch_.SendMarker(kMarkerReset);
    in_.Reset({});
    SendError(OraErr(1013, "user requested cancel of current operation"));
}

uint32_t Session::NewCursorId() {
    for (int i = 0; i < 100000; ++i) {
        uint32_t id = nextCursor_++;
        if (nextCursor_ > 60000) nextCursor_ = 1;
        if (!cursors_.count(id) && !directLoads_.count(id)) return id;
    }
    throw OraErr(1000, "maximum open cursors exceeded");
}

}  // namespace tsrv
