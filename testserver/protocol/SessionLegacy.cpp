// A session that announces TTC level 4: the short protocol reply, the
// byte-sized data-type table and the legacy logon of functions 82 and 81.
#include <cctype>

#include "protocol/Session.h"

namespace tsrv {

namespace {

// Bounds of what a legacy logon request may announce.
constexpr uint32_t kMaxLogonText = 4096;

}  // namespace

// Protocol version byte 4: banner, character set and no elements; no FDO
// block and no capabilities follow at this level.
void Session::WriteLegacyProtocol(TtcWriter& w) {
    legacy_ = true;
    eocs_ = false;
    fieldVersion_ = 0;
    WriteProtocolHead(w, 4);
}

// The client's character sets, its run mode and the fixed table of one-byte
// entries (type, conversion and, when converted, representation and a spare
// byte) ended by a 0; the reply echoes the entries, closed so that the
// client sees two zeros in a row.
void Session::OnLegacyDataTypes() {
    in_.U16LE();
    in_.U16LE();
    convLength_ = (in_.UB1() & 0x02) != 0;
    TtcWriter w;
    w.UB1(kMsgDataTypes);
    for (int n = 0;; ++n) {
        if (n > 2000) throw ProtocolError("data type list too long");
        uint8_t dt = in_.UB1();
        if (dt == 0) break;
        uint8_t conv = in_.UB1();
        w.UB1(dt);
        w.UB1(conv);
        if (conv != 0) {
            w.UB1(in_.UB1());
            w.UB1(in_.UB1());
        }
    }
    // the client reads until two zero bytes in a row: one more after an
    // entry that ends in 0, two otherwise
    if (w.buf.size() == 1 || w.buf.back() != 0) w.UB1(0);
    w.UB1(0);
    Reply(w);
}

// Phase 1 (82) names the user and gets the DES-sealed session key; phase 2
// (81) carries the password sealed under that key.
void Session::OnLegacyLogon(uint8_t func) {
    struct Field { uint8_t present; uint32_t length; };
    auto field = [this] {
        Field f{in_.UB1(), in_.UB4()};
        if (f.length > kMaxLogonText) throw ProtocolError("logon values too large");
        return f;
    };
    Field user = field();
    Field password = field();
    in_.UB4();
    in_.UB4();  // mode
    in_.UB4();
    in_.UB1();
    Field texts[5];
    for (int i = 0; i < 3; ++i) texts[i] = field();  // terminal, machine, OS user
    in_.UB4();
    for (int i = 3; i < 5; ++i) texts[i] = field();  // process id, program name
    in_.UB2(); in_.UB4(); in_.UB1(); in_.UB4();
    in_.UB1(); in_.UB4(); in_.UB1();
    std::string name, sealed;
    if (user.present) { Bytes b = in_.Run(); name.assign(b.begin(), b.end()); }
    if (password.present) { Bytes b = in_.Run(); sealed.assign(b.begin(), b.end()); }
    for (const Field& t : texts)
        if (t.present) in_.Run();

    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (func == kFnLegacyLogonUser) {
        userName_ = name;
        user_ = cfg_.FindUser(userName_);
        std::string key = legacyLogon_.PhaseOne(user_);
        TtcWriter w;
        w.UB1(kMsgParameter);
        w.UB4(static_cast<uint32_t>(key.size()));
        w.Run(key);
        WriteError(w, 0, "");
        Reply(w);
        return;
    }
    if (!user_ || name != userName_ || !legacyLogon_.PhaseTwo(sealed)) {
        SendError(OraErr(1017, "invalid username/password; logon denied"));
        return;
    }
    if (!StartDbSession()) return;
    loggedOn_ = true;
    SendOk();
}

}  // namespace tsrv
