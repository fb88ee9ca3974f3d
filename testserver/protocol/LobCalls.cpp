// The LOB call (function 96) and LOB values in rows and binds.
//
// A request names a locator (the source), perhaps a second one, offsets from
// 1, an amount (characters of a CLOB, bytes otherwise) and the operation; a
// write's data follows as a LOB-data message (14), before or after the
// amount depending on the client. The reply: for a read the data (message
// 14), then the return values (message 8): the locator again (a new one for
// a temporary LOB made from the client's template), the character set id
// when one was sent, the amount when one was asked for, the flag when one
// was asked for; then the call's status.
#include <algorithm>
#include <cstring>

#include "protocol/Lobs.h"
#include "protocol/Session.h"

namespace tsrv {

namespace {

SqlError Nonexistent() { return OraErr(22922, "nonexistent LOB value"); }

// The UTF-16 units of a CLOB from a position, not ending inside a pair.
std::string Units(const std::string& data, uint64_t from, uint64_t count) {
    if (from >= data.size() / 2) return {};
    count = std::min<uint64_t>(count, data.size() / 2 - from);
    if (count > 0 && from + count < data.size() / 2) {
        const auto hi = static_cast<uint8_t>(data[(from + count - 1) * 2]);
        if (hi >= 0xd8 && hi < 0xdc) --count;
    }
    return data.substr(from * 2, count * 2);
}

}  // namespace

std::vector<std::string> ReturningColumns(const std::string& sql) {
    std::vector<Token> t = Tokenize(sql);
    int depth = 0;
    size_t at = std::string::npos;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::Punct && t[i].text == "(") ++depth;
        if (t[i].kind == Token::Punct && t[i].text == ")") --depth;
        if (depth == 0 && t[i].kind == Token::Word && t[i].upper == "RETURNING") at = i;
    }
    std::vector<std::string> out;
    if (at == std::string::npos) return out;
    std::vector<const Token*> item;
    auto flush = [&] {
        out.push_back(item.size() == 1 && (item[0]->kind == Token::Word || item[0]->kind == Token::Quoted) ? item[0]->text
                                                                                                          : "");
        item.clear();
    };
    depth = 0;
    for (size_t i = at + 1; i < t.size(); ++i) {
        if (t[i].kind == Token::Space) continue;
        if (t[i].kind == Token::Punct && t[i].text == "(") ++depth;
        if (t[i].kind == Token::Punct && t[i].text == ")") --depth;
        if (depth == 0 && t[i].kind == Token::Punct && t[i].text == ",") {
            flush();
            continue;
        }
        item.push_back(&t[i]);
    }
    flush();
    return out;
}

Session::LobRequest Session::ReadLobRequest() {
    LobRequest r;
    const uint8_t srcPtr = in_.UB1();
    const uint32_t srcLen = in_.UB4();
    const uint8_t dstPtr = in_.UB1();
    const uint32_t dstLen = in_.UB4();
    r.srcOffset = in_.UB4();
    r.dstOffset = in_.UB4();
    r.charsetGiven = in_.UB1() != 0;
    const bool amountBefore = in_.UB1() != 0;
    r.flagWanted = in_.UB1() != 0;
    r.op = in_.UB4();
    const uint8_t extraPtr = in_.UB1();
    const uint32_t extraCount = in_.UB4();
    // the offsets and the amount's flag of the newer layout, six zero bytes
    if (uint64_t o = in_.UB8()) r.srcOffset = o;
    if (uint64_t o = in_.UB8()) r.dstOffset = o;
    r.amountGiven = in_.UB1() != 0 || amountBefore;
    in_.Skip(6);
    if (srcLen > kMaxRun || dstLen > kMaxRun || extraCount > 64) throw ProtocolError("LOB request too large");
    r.srcGiven = srcPtr != 0;
    if (r.srcGiven) r.src = in_.Raw(srcLen);
    r.dstLength = dstLen;
    if (dstPtr) r.dst = in_.Raw(dstLen);
    if (r.charsetGiven) r.charset = in_.UB4();
    if (amountBefore) r.amount = in_.UB4();
    if (extraPtr)
        for (uint32_t i = 0; i < extraCount; ++i) r.extra.push_back(static_cast<uint8_t>(in_.UB4()));
    if (r.op == kLobWrite) {
        // the data before the amount, or after it
        if (in_.Peek() == kMsgLobData) {
            in_.UB1();
            r.data = in_.Run();
            if (r.amountGiven && !amountBefore) r.amount = in_.UB8();
        } else {
            if (r.amountGiven && !amountBefore) r.amount = in_.UB8();
            if (in_.UB1() != kMsgLobData) throw ProtocolError("LOB data expected");
            r.data = in_.Run();
        }
    } else if (r.amountGiven && !amountBefore) {
        r.amount = in_.UB8();
    }
    return r;
}

void Session::OnLobOp() {
    LobRequest r = ReadLobRequest();
    TtcWriter w;
    uint16_t flag = 0;
    try {
        RunLobOp(r, w, flag);
    } catch (const SqlError& e) {
        TtcWriter ew;
        WriteError(ew, e.code, e.what());
        Reply(ew);
        return;
    }
    w.UB1(kMsgParameter);
    if (r.srcGiven) w.Raw(r.src);
    if (!r.dst.empty()) w.Raw(r.dst);
    if (r.charsetGiven) w.UB2(static_cast<uint16_t>(r.charset));
    if (r.amountGiven) w.UB8(r.amount);
    if (r.flagWanted) {
        // one byte for the newer clients, a ub2 for those without the
        // end-of-call status
        if (eocs_) w.UB1(static_cast<uint8_t>(flag));
        else w.UB2(flag);
    }
    WriteError(w, 0, "");
    Reply(w);
}

// Piggy-backed LOB call: the frees of temporary LOBs (their locators one
// after the other).
void Session::OnLobPiggyback() {
    LobRequest r = ReadLobRequest();
    if ((r.op & ~kLobArray) != kLobFreeTemp) return;
    FreeTempLobs(r.src);
}

void Session::FreeTempLobs(const Bytes& all) {
    for (size_t at = 0; at + 2 <= all.size();) {
        const size_t n = (size_t(all[at]) << 8 | all[at + 1]) + 2;
        if (n < 8 || at + n > all.size()) break;
        lobs_.Free(Bytes(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n)));
        at += n;
    }
}

std::string Session::BfilePath(const std::string& dir, const std::string& file) {
    PgResult r = dbs_->Statement("SELECT ora.bfile_path(CAST($1 AS ora.bfile))",
                                 {PgParam{0, false, false, dir + "/" + file}}, false);
    return r.Rows() > 0 && !r.IsNull(0, 0) ? std::string(r.Value(0, 0)) : std::string();
}

void Session::RunLobOp(LobRequest& r, TtcWriter& w, uint16_t& flag) {
    const uint32_t op = r.op & ~kLobArray;
    if (op == kLobCreateTemp) {
        // the kind in the destination offset, the form in the source offset
        LobEntry e;
        e.type = r.dstOffset == kBlob ? kBlob : kClob;
        e.csfrm = e.type == kBlob ? 0 : (r.srcOffset == 2 ? 2 : 1);
        e.temp = true;
        Bytes loc = lobs_.Add(std::move(e));
        loc.resize(r.src.size(), 0);
        r.src = loc;
        flag = 0;
        return;
    }
    if (op == kLobFreeTemp) {
        if (r.op & kLobArray) FreeTempLobs(r.src);
        else lobs_.Free(r.src);
        return;
    }
    // files
    std::string dir, file;
    const bool isFile = op == kLobFileOpen || op == kLobFileClose || op == kLobFileIsOpen || op == kLobFileExists ||
                        (!lobs_.Find(r.src) && ParseBfileLocator(r.src, dir, file));
    if (isFile) {
        if (!ParseBfileLocator(r.src, dir, file)) throw OraErr(22275, "invalid LOB locator specified");
        const std::string key = dir + "/" + file;
        switch (op) {
            case kLobFileIsOpen: flag = openFiles_.count(key) ? 1 : 0; return;
            case kLobFileClose: openFiles_.erase(key); return;
            default: break;
        }
        const std::string path = BfilePath(dir, file);
        PgResult st = dbs_->Statement("SELECT (pg_stat_file($1, true)).size", {PgParam{0, false, false, path}}, false);
        const bool exists = st.Rows() > 0 && !st.IsNull(0, 0);
        const uint64_t size = exists ? std::strtoull(st.Value(0, 0), nullptr, 10) : 0;
        auto mustExist = [&] {
            if (!exists) throw OraErr(22288, "file or LOB operation FILEOPEN failed\nNo such file or directory");
        };
        switch (op) {
            case kLobFileExists: flag = exists ? 1 : 0; return;
            case kLobFileOpen:
                mustExist();
                openFiles_.insert(key);
                return;
            case kLobGetLength:
                mustExist();
                r.amount = size;
                return;
            case kLobGetChunkSize: r.amount = kLobChunkSize; return;
            case kLobRead: {
                mustExist();
                const uint64_t from = r.srcOffset > 0 ? r.srcOffset - 1 : 0;
                if (from >= size || r.amount == 0) {
                    r.amount = 0;
                    return;
                }
                const uint64_t n = std::min<uint64_t>(r.amount, size - from);
                PgResult d = dbs_->Statement(
                    "SELECT pg_read_binary_file($1, $2, $3)",
                    {PgParam{0, false, false, path}, PgParam{0, false, false, std::to_string(from)},
                     PgParam{0, false, false, std::to_string(n)}},
                    false);
                SqlValue v = ValueOf(d.Value(0, 0), static_cast<size_t>(d.Length(0, 0)), PgKind::Bytea);
                r.amount = v.s.size();
                w.UB1(kMsgLobData);
                w.Run(v.s);
                return;
            }
            case kLobOpen: mustExist(); openFiles_.insert(key); return;
            case kLobClose: openFiles_.erase(key); return;
            case kLobIsOpen: flag = openFiles_.count(key) ? 1 : 0; return;
            default: throw OraErr(22275, "invalid LOB locator specified");
        }
    }
    LobEntry* e = lobs_.Find(r.src);
    if (!e) throw Nonexistent();
    const bool clob = e->type == kClob;
    const uint64_t length = e->Length();
    auto writable = [&] {
        if (e->temp) return;
        if (e->row && !e->row->locked) {
            // a row this transaction wrote or locked takes the write, as in Oracle
            PgResult r = dbs_->Statement("SELECT ora.locked_here($1, CAST($2 AS tid))",
                                         {PgParam{0, false, false, e->row->table}, PgParam{0, false, false, e->row->ctid}},
                                         false);
            e->row->locked = r.Rows() == 1 && r.Text(0, 0) == "t";
        }
        if (!e->row || !e->row->locked) throw OraErr(22920, "row containing the LOB value is not locked");
    };
    switch (op) {
        case kLobGetLength: r.amount = length; return;
        case kLobGetChunkSize: r.amount = kLobChunkSize; return;
        case kLobRead: {
            const uint64_t from = r.srcOffset > 0 ? r.srcOffset - 1 : 0;
            if (from >= length || r.amount == 0) {
                r.amount = 0;
                return;
            }
            std::string piece = clob ? Units(e->data, from, r.amount) : e->data.substr(from, r.amount);
            r.amount = clob ? piece.size() / 2 : piece.size();
            w.UB1(kMsgLobData);
            w.Run(piece);
            return;
        }
        case kLobWrite: {
            writable();
            const uint64_t unit = clob ? 2 : 1;
            const uint64_t at = (r.srcOffset > 0 ? r.srcOffset - 1 : 0) * unit;
            std::string data(r.data.begin(), r.data.end());
            if (clob && (data.size() % 2)) data.pop_back();
            if (at > e->data.size()) {
                // written past the end: blanks (CLOB) or zero bytes between
                const size_t gap = at - e->data.size();
                if (clob) {
                    for (size_t k = 0; k < gap / 2; ++k) e->data.append("\0 ", 2);
                } else {
                    e->data.append(gap, '\0');
                }
            }
            if (at + data.size() > e->data.size()) e->data.resize(at + data.size());
            std::memcpy(e->data.data() + at, data.data(), data.size());
            r.amount = data.size() / unit;
            e->dirty = e->row.has_value();
            return;
        }
        case kLobTrim: {
            writable();
            if (r.amount > length) throw OraErr(22926, "specified trim length is greater than current LOB value's length");
            e->data.resize(r.amount * (clob ? 2 : 1));
            e->dirty = e->row.has_value();
            return;
        }
        case kLobOpen:
            if (e->open) throw OraErr(22293, "LOB already opened in the same transaction");
            e->open = true;
            return;
        case kLobClose:
            if (!e->open) throw OraErr(22289, "cannot perform operation on an unopened file or LOB");
            e->open = false;
            return;
        case kLobIsOpen: flag = e->open ? 1 : 0; return;
        default: throw OraErr(3115, "unsupported network datatype or representation");
    }
}

// A LOB column's value in a row or an output: the locator of a LOB kept for
// it, after its length and first part when the client asks for those.
void Session::WriteLobColumn(const SqlValue& v, const ColumnType& t, TtcWriter& w, const LobRow* row,
                             const Bytes* locator) {
    if (t.oraType == kBfile) {
        std::string dir, file;
        if (!SplitBfileValue(v.s, dir, file)) dir = v.s;
        Bytes loc = BfileLocator(dir, file);
        w.UB4(static_cast<uint32_t>(loc.size()));
        w.Run(loc);
        return;
    }
    const bool clob = t.oraType == kClob;
    Bytes loc;
    LobEntry* kept = locator ? lobs_.Find(*locator) : nullptr;
    if (kept) {
        // an IN OUT LOB: the value goes to the LOB the client's locator names
        kept->data = clob ? Utf8ToUtf16(v.s) : v.s;
        kept->dirty = kept->row.has_value();
        loc = *locator;
    } else {
        LobEntry e;
        e.type = clob ? kClob : kBlob;
        e.csfrm = clob ? (t.csfrm == 2 ? 2 : 1) : 0;
        e.temp = t.lobTemp;
        e.data = clob ? Utf8ToUtf16(v.s) : v.s;
        if (row) e.row = *row;
        loc = lobs_.Add(std::move(e));
        kept = lobs_.Find(loc);
    }
    w.UB4(static_cast<uint32_t>(loc.size()));
    if (t.lobLength) {
        w.UB8(kept->Length());
        w.UB4(kLobChunkSize);
        if (t.lobPrefetch > 0) {
            if (clob) {
                w.UB1(1);
                w.UB2(2000);  // UTF-16
                w.UB1(kept->csfrm);
            }
            w.Run(clob ? Units(kept->data, 0, t.lobPrefetch) : kept->data.substr(0, t.lobPrefetch));
        }
    }
    w.Run(loc);
}

// The value a bound locator names (its LOB's text or bytes, a BFILE's name).
SqlValue Session::LobBindValue(const Bytes& loc, uint8_t type, int& error) {
    SqlValue v;
    v.ora = type;
    if (type == kBfile) {
        std::string dir, file;
        if (!ParseBfileLocator(loc, dir, file)) {
            error = 22275;
            return v;
        }
        v.kind = SqlValue::Text;
        v.s = dir + "/" + file;
        return v;
    }
    const LobEntry* e = lobs_.Find(loc);
    if (!e) {
        error = 22922;
        return v;
    }
    if (e->type == kClob) {
        v.kind = SqlValue::Text;
        v.s = Utf16ToUtf8(e->data);
        v.ora = kClob;
    } else {
        v.kind = SqlValue::Blob;
        v.s = e->data;
        v.ora = kBlob;
    }
    return v;
}

// LOBs written through their locators go to their rows before the session's
// next statement (and before a commit).
void Session::FlushLobs() {
    // one update per row, for all its LOBs written
    std::map<std::pair<std::string, std::string>, std::vector<LobEntry*>> rows;
    for (LobEntry* e : lobs_.Dirty()) {
        e->dirty = false;
        if (e->row) rows[{e->row->table, e->row->ctid}].push_back(e);
    }
    for (auto& [where, entries] : rows) {
        std::string sql = "UPDATE " + where.first + " SET ";
        std::vector<PgParam> params;
        std::set<std::string> columns;
        for (LobEntry* e : entries) {
            if (!columns.insert(e->row->column).second) continue;
            PgParam value;
            value.isNull = false;
            if (e->type == kClob) {
                value.value = Utf16ToUtf8(e->data);
            } else {
                value.value = e->data;
                value.binary = true;
                value.type = pgoid::kBytea;
            }
            params.push_back(std::move(value));
            sql += (params.size() > 1 ? ", " : "") + e->row->column + " = $" + std::to_string(params.size());
        }
        params.push_back(PgParam{0, false, false, where.second});
        sql += " WHERE ctid = CAST($" + std::to_string(params.size()) + " AS tid) RETURNING ctid";
        PgResult r = dbs_->Statement(sql, params, true);
        if (r.Rows() > 0) lobs_.RowMoved(where.first, where.second, r.Value(0, 0));
    }
}

}  // namespace tsrv
