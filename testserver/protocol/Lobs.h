// LOB values of a session and the locators that name them.
//
// A client holds a LOB through a locator, bytes the server made; the server
// keeps what the locator names: a temporary LOB (made by the client, or the
// value of an expression) until the client frees it, or the value of a
// table's LOB as it was fetched. A LOB that came back from DML (RETURNING)
// knows its row and is written back there before the session's next
// statement. CLOB text is kept in UTF-16 (big-endian), the form it travels
// in, so that offsets and amounts (characters) are positions in it.
//
// Locators are 40 bytes: the length (38) in bytes 0-1, flags in bytes 4-7
// (byte 4: 0x80 writable; byte 5: 0x08 initialised; byte 6: 0x80 text in a
// varying-width character set, UTF-16 on the wire; byte 7: 0x01 temporary),
// then "TSLB", the session and the LOB's number. A BFILE's locator names its
// directory and file from byte 16 (length and bytes of each), the layout
// clients build themselves.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/Values.h"
#include "protocol/Wire.h"

namespace tsrv {

constexpr size_t kLocatorSize = 40;
constexpr uint32_t kLobChunkSize = 8132;

// The row a LOB is written back to.
struct LobRow {
    std::string table;   // as PostgreSQL names the relation
    std::string column;  // the column's name as PostgreSQL spells it
    std::string ctid;    // the row's place, "(block,offset)"
    bool locked = true;  // known locked by this transaction (else asked when written)
};

struct LobEntry {
    uint8_t type = kClob;  // kClob or kBlob
    uint8_t csfrm = 1;     // 1, 2 for NCLOB, 0 for BLOB
    bool temp = false;
    bool open = false;
    bool dirty = false;           // written here, not yet in its row
    std::string data;             // BLOB bytes; CLOB text in UTF-16 big-endian
    std::optional<LobRow> row;    // writable: its row
    // Length in characters (CLOB) or bytes.
    uint64_t Length() const { return type == kClob ? data.size() / 2 : data.size(); }
};

class LobStore {
public:
    explicit LobStore(uint32_t session = 0) : session_(session) {}
    void SetSession(uint32_t session) { session_ = session; }
    // A new LOB; its locator.
    Bytes Add(LobEntry e);
    // The LOB a locator names (nullptr when it names none of this session's).
    LobEntry* Find(const Bytes& locator);
    // Ends a temporary LOB; false when the locator names none.
    bool Free(const Bytes& locator);
    // LOBs written but not yet in their rows.
    std::vector<LobEntry*> Dirty();
    // A row moved (PostgreSQL's update writes a new version): its LOBs follow.
    void RowMoved(const std::string& table, const std::string& from, const std::string& to);
    size_t Count() const { return map_.size(); }
    // Temporary LOBs not yet freed.
    size_t TempCount() const { return temps_; }

private:
    void Evict();

    uint32_t session_;
    uint64_t next_ = 1;
    std::unordered_map<uint64_t, LobEntry> map_;
    std::deque<uint64_t> kept_;  // fetched LOBs, oldest first (forgotten past a limit)
    size_t keptBytes_ = 0;
    size_t temps_ = 0;
};

// The locator of a file: directory alias and file name.
Bytes BfileLocator(const std::string& dir, const std::string& file);
// Reads them back (false when the bytes are no file locator).
bool ParseBfileLocator(const Bytes& locator, std::string& dir, std::string& file);

// A locator's temporary flag (byte 7, bit 0x01).
bool LocatorIsTemporary(const Bytes& locator);

// CLOB text: UTF-8 (PostgreSQL's) to UTF-16 big-endian and back.
std::string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::string_view s);

// A BFILE value as PostgreSQL keeps it: "DIRECTORY/file".
bool SplitBfileValue(const std::string& v, std::string& dir, std::string& file);

}  // namespace tsrv
