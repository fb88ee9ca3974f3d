// The AQ calls: enqueue (121), dequeue (122) and the array call (145). The
// queues live in PostgreSQL (testserver/sql/aq.sql); a call with visibility
// ON_COMMIT works in the session's transaction, one with IMMEDIATE on a
// connection of its own that commits at once. A dequeue that waits asks
// again every little while, watching the client for a break.
#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "protocol/Aq.h"
#include "protocol/Session.h"

namespace tsrv {

namespace {

// Milliseconds between two asks of a waiting dequeue, so about as late as a new message, a timeout
// or a killed session may be noticed; a shorter pause means more queries for each waiting session.
constexpr int kAqPollMillis = 50;

PgParam Text(const std::string& s) { return PgParam{0, false, false, s}; }
// An absent value goes as an empty PgParam, the SQL NULL, and so stays distinct from an empty
// text.
PgParam OptText(const std::optional<std::string>& s) { return s ? Text(*s) : PgParam{}; }
PgParam Int(int64_t v) { return Text(std::to_string(v)); }
// PostgreSQL's hex input form for bytea: the bytes 01 02 go as \x0102.
PgParam Bytea(const Bytes& b) { return Text("\\x" + Hex(b)); }

// Reads a bytea result in its hex text form. A text without the leading \x, or with anything but
// hex digits after it, ends in ORA-00600, so the connection's bytea_output has to be hex.
Bytes ByteaOf(const PgResult& r, int row, int col) {
    Bytes out;
    const std::string t = r.Text(row, col);
    if (t.size() < 2 || t[0] != '\\' || t[1] != 'x' || !FromHex(t.substr(2), out))
        throw OraErr(600, "internal error code, arguments: [aq bytea]");
    return out;
}

// NULL gives the caller's default, which differs by column: an expiration falls back to -1, most
// other numbers to 0.
int32_t IntOf(const PgResult& r, int row, int col, int32_t dflt) {
    if (r.IsNull(row, col)) return dflt;
    return static_cast<int32_t>(std::strtol(r.Value(row, col), nullptr, 10));
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be. '$'
// is left out because ConditionSql refuses it outside quotes anyway.
bool IsWordChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '#'; }

// A dequeue condition goes into the queue's query as an expression: one
// expression's text, no more (no ';', comment, backslash or '$' outside
// quoted text, parentheses that close). Oracle's path to a payload's
// attribute, tab.user_data.attr, becomes PostgreSQL's (tab.user_data).attr.
std::string ConditionSql(const std::string& c) {
    int depth = 0;
    char quote = 0;
    std::string out;
    static const std::string kPayload = "tab.user_data.";
    for (size_t i = 0; i < c.size(); ++i) {
        const char ch = c[i];
        // Inside quotes everything is copied as it stands, so a ';' or a path in a text is neither
        // refused nor rewritten. A doubled quote closes and at once reopens the text, which comes
        // out the same.
        if (quote) {
            if (ch == quote) quote = 0;
            out.push_back(ch);
            continue;
        }
        if (ch == '\'' || ch == '"') {
            // no text with escapes (E'...', U&'...'): their quotes are not where they seem
            const bool prefixed = i > 0 && (c[i - 1] == '&' || ((c[i - 1] == 'E' || c[i - 1] == 'e') &&
                                                                 (i == 1 || !IsWordChar(c[i - 2]))));
            // An E counts as a prefix only when it stands alone: E'a' is refused, while in TYPE'a'
            // the E belongs to a longer word. An '&' right before the quote is refused whatever
            // precedes it.
            if (ch == '\'' && prefixed) throw OraErr(911, "invalid character");
            quote = ch;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            // Checked at each ')' and not just at the end: "a) or (b" balances in total, but would
            // close a parenthesis of the query around it.
            if (--depth < 0) throw OraErr(933, "SQL command not properly ended");
        } else if (ch == ';' || ch == '\\' || ch == '$' || ch == '\0' || (ch == '-' && i + 1 < c.size() && c[i + 1] == '-') ||
                   (ch == '/' && i + 1 < c.size() && c[i + 1] == '*')) {
            throw OraErr(911, "invalid character");
        }
        // The path must begin a word, so mytab.user_data.x is left alone.
        const bool wordStart = i == 0 || !IsWordChar(c[i - 1]);
        // Strictly greater, so at least one character of an attribute name has to follow the last
        // dot.
        if (wordStart && c.size() - i > kPayload.size()) {
            std::string head = c.substr(i, kPayload.size());
            for (char& h : head) h = static_cast<char>(std::tolower(static_cast<unsigned char>(h)));
            if (head == kPayload) {
                out += "(tab.user_data).";
                // Moves to the path's last dot, and the loop's ++i steps past it.
                // "TAB.USER_DATA.price > 5" becomes "(tab.user_data).price > 5": the path matches
                // in any case, the attribute keeps its own.
                i += kPayload.size() - 1;
                continue;
            }
        }
        out.push_back(ch);
    }
    // A text left open and a parenthesis left open give the same error.
    if (quote || depth != 0) throw OraErr(907, "missing right parenthesis");
    return out;
}

}  // namespace

// Resolves a queue name for the session's user and, for an object queue, loads the type's shape
// that AqEnqueue and AqDequeue need to convert payloads. The calls run it first, as both take its
// AqQueue.
Session::AqQueue Session::AqDescribe(const std::string& name) {
    PgResult r = dbs_->Statement("SELECT owner, name, payload_owner, payload_name, type_oid, multiple FROM ora.aq_describe($1, $2)",
                                 {Text(name), Text(userName_)}, false);
    if (r.Rows() != 1) throw OraErr(24010, "QUEUE " + name + " does not exist");
    AqQueue q;
    q.key = r.Text(0, 0) + "." + r.Text(0, 1);
    // A NULL payload owner marks a RAW queue; typeOid and shape then stay empty.
    q.isObject = !r.IsNull(0, 2);
    if (q.isObject) {
        if (r.IsNull(0, 4)) throw OraErr(25215, "user_data type and queue type do not match");
        q.typeOid = ByteaOf(r, 0, 4);
        try {
            // This lookup runs on the connection itself, so its PgFailure has to be translated
            // here into an Oracle error.
            q.shape = objectTypes_.ByTypeOid(dbs_->Pg(), q.typeOid, db_.DdlEpoch(), db_.TypeIds());
        } catch (const PgFailure& f) {
            throw dbs_->Translate(f);
        }
        if (!q.shape) throw OraErr(25215, "user_data type and queue type do not match");
    }
    return q;
}

// The session's connection for AQ work that commits at once (made when
// first needed).
PgConn& Session::AqConnection() {
    if (!aqConn_) {
        auto pg = std::make_unique<PgConn>(db_.SessionConnInfo());
        // The last argument false makes the settings last for the connection and not just for one
        // transaction. The member is set only after this succeeds, so a failed setup leaves
        // nothing half made and the next call tries again.
        pg->Exec("SELECT set_config('search_path', $1, false), set_config('ora.user', $2, false)",
                 {Text(dbs_->SearchPath()), Text(userName_)});
        aqConn_ = std::move(pg);
    }
    return *aqConn_;
}

// Runs an AQ statement in the session's transaction, or (immediate) on the
// session's own AQ connection, committed at once.
PgResult Session::AqRun(bool immediate, const std::string& sql, const std::vector<PgParam>& params) {
    if (!immediate) return dbs_->Statement(sql, params, false);
    try {
        PgConn& pg = AqConnection();
        // its times in the session's time zone
        PgResult zone = dbs_->Statement("SELECT current_setting('timezone')", {}, false);
        // Set again before each statement, since the session may have changed its time zone after
        // this connection was made.
        pg.Exec("SELECT set_config('timezone', $1, false)", {Text(zone.Text(0, 0))});
        return pg.Exec(sql, params);
    } catch (const PgFailure& f) {
        // The server refused the statement but the connection still stands, so it is kept.
        throw dbs_->Translate(f);
    } catch (const std::runtime_error& e) {
        // An SqlError, as the session's own statement above may raise, is already an answer for
        // the client. Any other runtime error is taken as a lost connection: it is dropped here,
        // and the next immediate call opens a new one.
        if (dynamic_cast<const SqlError*>(&e)) throw;
        aqConn_.reset();
        throw OraErr(3113, "end-of-file on communication channel");
    }
}

// The session's transaction holds work from now on (what it dequeued).
void Session::AqMarkWork() { dbs_->Statement("SELECT 1", {}, true); }

Bytes Session::AqEnqueue(const AqQueue& q, const AqEnqueueRequest& e) {
    // The payload's kind and its type OID must both fit the queue: the queue type's own OID for
    // objects, the fixed AqRawToid for RAW.
    if (q.isObject != e.payload.isObject || (q.isObject ? e.payloadToid != q.typeOid : e.payloadToid != AqRawToid()))
        throw OraErr(25215, "user_data type and queue type do not match");
    PgParam obj;
    // The client's image is unpickled by the queue's type and sent as PostgreSQL's text of the
    // value. Without an image obj stays NULL, which is how an atomically null object is enqueued.
    if (q.isObject && e.payload.image)
        obj = Text(PgTextOfObjValue(*q.shape, UnpickleImage(q.shape->type, *e.payload.image), objLobs_, db_.TypeIds()));
    PgParam recipients;
    // Builds a text[] literal with each name upper-cased, quoted, and its quotes and backslashes
    // escaped: scott and a"b become {"SCOTT","A\"B"}.
    if (e.recipients) {
        std::string list = "{";
        for (const std::string& r : *e.recipients) {
            // ReadRecipients puts an empty text where the client sent no name.
            if (r.empty()) throw OraErr(24033, "no recipients for message");
            std::string name;
            for (char c : r) {
                if (c == '"' || c == '\\') name.push_back('\\');
                name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            }
            list += (list.size() > 1 ? ",\"" : "\"") + name + "\"";
        }
        recipients = Text(list + "}");
    }
    // A buffered message never joins the session's transaction, even when the call asks for
    // ON_COMMIT.
    const bool immediate = e.visibility == kAqImmediate || (e.flags & kAqBuffered);
    PgResult r = AqRun(immediate,
                       "SELECT ora.aq_enqueue($1, $2, $3::bytea, $4, $5::integer, $6::integer, $7::integer, $8, $9, "
                       "$10::text[], $11::integer)",
                       {Text(e.queue), Text(userName_), q.isObject ? PgParam{} : Bytea(e.payload.raw), obj,
                        Int(e.props.priority), Int(e.props.delay), Int(e.props.expiration), OptText(e.props.correlation),
                        OptText(e.props.exceptionQueue), recipients, Int(e.flags & kAqBuffered ? 2 : 1)});
    // AqRun sends the statement without marking work, so it is marked here, once the enqueue has
    // succeeded.
    if (!immediate) AqMarkWork();
    return ByteaOf(r, 0, 0);
}

// Returns at least one message or throws, so callers may take the front unchecked. It does not
// wait to fill count: the first ask that finds anything ends the call.
std::vector<AqMessage> Session::AqDequeue(const AqQueue& q, const AqDequeueRequest& d, uint32_t count) {
    if (q.isObject ? d.payloadToid != q.typeOid : d.payloadToid != AqRawToid())
        throw OraErr(25215, "user_data type and queue type do not match");
    if (d.mode < kAqBrowse || d.mode > kAqRemoveNoData)
        throw OraErr(25209, "invalid value " + std::to_string(d.mode) +
                                ", DEQUEUE_MODE should be REMOVE, BROWSE, LOCKED or REMOVE_NODATA");
    // Converted ahead of the first query, so a refused condition fails at once and not after a
    // wait.
    const std::optional<std::string> condition = d.condition ? std::optional<std::string>(ConditionSql(*d.condition)) : std::nullopt;
    // An id of another length can match no message, so it gets the error of an unknown id without
    // a query.
    if (d.msgid && d.msgid->size() != kAqMsgIdLength)
        throw OraErr(25263, "no message in queue " + q.key + " with message ID " + Hex(*d.msgid));
    // where the session is in the queue, and the correlation it reads
    AqPlace& place = aqPlaces_[q.key];
    const bool first = d.navigation == kAqFirstMsg;
    const std::string correlation = d.correlation.value_or("");
    // Only a change between two non-empty correlations is refused: after 'A', a next-message call
    // with 'B' fails, while one with none passes, as does 'B' with FIRST_MESSAGE.
    if (!first && place.started && !place.correlation.empty() && !correlation.empty() && correlation != place.correlation)
        throw OraErr(25241, "Cannot change correlation ID from '" + place.correlation + "' to '" + correlation +
                                "' without FIRST_MESSAGE option");
    if (first) place = AqPlace{};
    const bool browse = d.mode == kAqBrowse;
    // Delivery as aq_dequeue takes it: 1 persistent, 2 buffered, 3 either. The either flag is
    // tested first and wins.
    const int delivery = (d.flags & kAqEither) ? 3 : (d.flags & kAqBuffered) ? 2 : 1;
    // Buffered alone forces the immediate connection; a dequeue of either kind still follows the
    // call's visibility.
    const bool immediate = d.visibility == kAqImmediate || delivery == 2;
    // Parameter order must match $1 to $10 below. The saved position goes only with a browse,
    // which leaves messages in place and would otherwise find the same one again.
    std::vector<PgParam> params = {Text(d.queue), Text(userName_), OptText(d.consumer), Int(d.mode),
                                   d.msgid ? Bytea(*d.msgid) : PgParam{}, OptText(d.correlation), OptText(condition),
                                   Int(delivery), browse && place.started ? Text(place.position) : PgParam{},
                                   Int(count)};
    const std::string sql =
        "SELECT msgid, priority, delay, expiration, corrid, attempts, exceptionq, state, enq_time, delivery, place, raw, obj "
        "FROM ora.aq_dequeue($1, $2, $3, $4::integer, $5::bytea, $6, $7, $8::integer, $9::numeric, $10::integer)";
    // A steady clock, so a change of the system time cannot stretch or cut the wait. A negative
    // wait gives a deadline of now, which the loop then ignores.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(d.wait, 0));
    for (;;) {
        PgResult r = AqRun(immediate, sql, params);
        if (r.Rows() > 0) {
            // A browse takes nothing, so it leaves the transaction unmarked.
            if (!immediate && !browse) AqMarkWork();
            std::vector<AqMessage> out;
            for (int i = 0; i < r.Rows(); ++i) {
                AqMessage m;
                m.msgid = ByteaOf(r, i, 0);
                m.priority = IntOf(r, i, 1, 0);
                m.delay = IntOf(r, i, 2, 0);
                m.expiration = IntOf(r, i, 3, -1);
                if (!r.IsNull(i, 4)) m.correlation = r.Text(i, 4);
                m.attempts = IntOf(r, i, 5, 0);
                if (!r.IsNull(i, 6)) m.exceptionQueue = r.Text(i, 6);
                m.state = IntOf(r, i, 7, 0);
                m.enqTime = r.Text(i, 8);
                m.buffered = IntOf(r, i, 9, 1) == 2;
                m.position = r.Text(i, 10);
                if (!q.isObject && !r.IsNull(i, 11)) {
                    m.payloadNull = false;
                    m.raw = ByteaOf(r, i, 11);
                } else if (q.isObject && !r.IsNull(i, 12)) {
                    m.payloadNull = false;
                    ObjValue v = ObjValueOfPgText(*q.shape, r.Text(i, 12), objLobs_);
                    // The image stays empty for an atomically null object, and WriteAqPayload
                    // writes it as such.
                    if (!v.null) m.image = PickleImage(q.shape->type, v);
                }
                out.push_back(std::move(m));
            }
            // Remembered so that AqTransactionEnded can count an attempt on rollback. Immediate
            // dequeues are left out, being committed already.
            if (!immediate && (d.mode == kAqRemove || d.mode == kAqRemoveNoData)) {
                std::vector<Bytes>& taken = aqTaken_[d.queue];
                for (const AqMessage& m : out) taken.push_back(m.msgid);
            }
            place.started = true;
            // The place moves only when something was found; the last message of a batch is where
            // the next browse goes on.
            place.position = out.back().position;
            place.correlation = correlation;
            return out;
        }
        // Tested after the query, so a wait of 0 still asks once and a message that came during
        // the last pause is still found.
        if (d.wait >= 0 && std::chrono::steady_clock::now() >= deadline) break;
        // a transaction that holds nothing of Oracle's keeps no locks while it waits
        dbs_->EndOfCall(AnyCursorOpen());
        AqPause();
        // The error is sent from here because ClientGone ends the session without a further
        // answer.
        if (db_.SessionKilled(id_)) {  // killed from another session while it waits
            SendError(OraErr(28, "your session has been killed"));
            throw ClientGone{};
        }
    }
    // The loop ends here only by timeout; a call for one particular message reports that id as
    // missing, others report the timeout.
    if (d.msgid) throw OraErr(25263, "no message in queue " + q.key + " with message ID " + Hex(*d.msgid));
    throw OraErr(25228, "timeout or end-of-fetch during message dequeue from " + q.key);
}

// A transaction ended: a rollback gives each message it had dequeued one
// more attempt (on the AQ connection, committed at once).
void Session::AqTransactionEnded(bool committed) {
    if (aqTaken_.empty()) return;
    std::map<std::string, std::vector<Bytes>> taken;
    // Emptied before anything else, so after a commit or a rollback the next transaction starts
    // with no ids of this one.
    taken.swap(aqTaken_);
    if (committed) return;
    for (const auto& [queue, ids] : taken) {
        std::string list = "{";
        // The backslash is doubled for the array literal, whose parser takes one away: {"\\x0102"}
        // yields the bytea text \x0102.
        for (const Bytes& id : ids) list += (list.size() > 1 ? ",\"\\\\x" : "\"\\\\x") + Hex(id) + "\"";
        try {
            // Each queue has its own try, so one that fails does not keep the others from being
            // counted.
            AqConnection().Exec("SELECT ora.aq_retry($1, $2, $3::bytea[])", {Text(queue), Text(userName_), Text(list + "}")});
        } catch (const std::exception&) {  // a queue gone meanwhile: nothing to count
        }
    }
}

// A pause between the asks of a waiting dequeue: a client's break ends the
// wait (ORA-01013), a client gone ends the session.
void Session::AqPause() {
    pollfd p{fd_, POLLIN, 0};
    const int n = ::poll(&p, 1, kAqPollMillis);
    // A timeout is the usual case; an interrupted poll also just ends the pause early.
    if (n <= 0) return;
    if (p.revents & (POLLHUP | POLLERR)) throw ClientGone{};
    uint8_t h[8];
    // Peeks only, so whatever the client sent stays in the socket for the normal reader.
    const ssize_t got = ::recv(fd_, h, sizeof h, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) throw ClientGone{};
    // Byte 4 of the 8-byte packet header is the packet type. A header that has only partly arrived
    // is no break yet and is looked at again in the next pause. Unread data makes poll return at
    // once, hence the plain sleep below, without which the wait would spin.
    if (got == static_cast<ssize_t>(sizeof h) && h[4] == kMarker) {
        breakSeen_ = true;
        throw OraErr(1013, "user requested cancel of current operation");
    }
    // something else: nothing a waiting call reads; the wait goes on
    ::poll(nullptr, 0, kAqPollMillis);
}

void Session::OnAqEnqueue() {
    // The request is read to its end before the queue is looked up, so an unknown queue leaves no
    // unread bytes of this call behind.
    AqEnqueueRequest e = ReadAqEnqueue(in_, fieldVersion_);
    const AqQueue q = AqDescribe(e.queue);
    const Bytes msgid = AqEnqueue(q, e);
    TtcWriter w;
    w.UB1(kMsgParameter);
    // The id goes without a length here, unlike in the array answer.
    w.Raw(msgid);
    w.UB2(0);  // extensions
    WriteError(w, 0, "");
    Reply(w);
}

void Session::OnAqDequeue() {
    AqDequeueRequest d = ReadAqDequeue(in_, fieldVersion_);
    const AqQueue q = AqDescribe(d.queue);
    std::vector<AqMessage> found = AqDequeue(q, d, 1);
    const AqMessage& m = found.front();
    TtcWriter w;
    w.UB1(kMsgParameter);
    w.UB4(1);  // a message follows
    WriteAqProps(m, w);
    w.UB4(0);  // recipients
    WriteAqPayload(m, q.isObject, w);
    w.Raw(m.msgid);
    WriteError(w, 0, "");
    Reply(w);
}

void Session::OnAqArray() {
    AqArrayRequest a = ReadAqArray(in_, fieldVersion_);
    TtcWriter w;
    w.UB1(kMsgParameter);
    if (a.operation == kAqArrayEnqueue) {
        // ReadAqArray refuses an empty array and gives each message the same queue, so one lookup
        // from the first serves them.
        const AqQueue q = AqDescribe(a.enqueues.front().queue);
        Bytes ids;
        ids.reserve(a.enqueues.size() * kAqMsgIdLength);
        for (const AqEnqueueRequest& e : a.enqueues) {
            // The answer is sent only at the end, so an error at any message discards what w holds
            // so far.
            const Bytes id = AqEnqueue(q, e);
            ids.insert(ids.end(), id.begin(), id.end());
        }
        // one entry holds the ids of all the messages
        w.UB4(1);
        w.UB2(0);  // no properties
        w.UB4(0);  // recipients
        w.UB2(0);  // no payload
        w.UB4(static_cast<uint32_t>(ids.size()));
        // The ids lie end to end in the order of the request; the count of messages follows below.
        w.Run(ids);
        w.UB2(0);  // extensions
        w.UB2(0);  // output acknowledgement
        w.UB4(static_cast<uint32_t>(a.enqueues.size()));
    } else {
        const AqQueue q = AqDescribe(a.dequeue.queue);
        std::vector<AqMessage> found = AqDequeue(q, a.dequeue, a.count);
        // The number found, which may be less than the count asked for.
        w.UB4(static_cast<uint32_t>(found.size()));
        for (const AqMessage& m : found) {
            w.UB2(1);  // properties follow
            w.UB1(0);
            WriteAqProps(m, w);
            w.UB4(0);  // recipients
            w.UB2(1);  // the payload follows
            WriteAqPayload(m, q.isObject, w);
            w.UB4(kAqMsgIdLength);
            w.Run(m.msgid);
            w.UB2(0);  // extensions
            w.UB2(0);  // output acknowledgement
        }
    }
    WriteError(w, 0, "");
    Reply(w);
}

}  // namespace tsrv
