/*
 * Keeps a session's LOB values under running numbers, and converts between the forms that locators
 * and CLOB text take. Add writes the session and the number into the locator; Find and Free read
 * them back and refuse another session's. LOBs that are neither temporary nor tied to a row also
 * enter a queue, from which Evict drops the oldest; the others stay until Free. Dirty and RowMoved
 * serve the write-back of changed LOBs to their rows. The BFILE functions need no store, since
 * such a locator carries its names itself.
 */
#include "protocol/Lobs.h"

#include <cstring>

namespace tsrv {

namespace {

// Fetched LOBs kept for reading: beyond these the oldest are forgotten (a
// later read of one is ORA-22922).
constexpr size_t kMaxKept = 200000;
// 512 MiB, measured on the data as the store holds it, so CLOB text counts in UTF-16.
constexpr size_t kMaxKeptBytes = 512u << 20;

const uint8_t kMagic[4] = {'T', 'S', 'L', 'B'};

// Bytes past the 26th are not looked at, so a locator padded or cut to another length still works
// if it keeps those. BfileLocator leaves bytes 10 to 13 zero, so its locators fail the tag test.
bool IdOf(const Bytes& loc, uint32_t& session, uint64_t& id) {
    if (loc.size() < 26 || std::memcmp(loc.data() + 10, kMagic, 4) != 0) return false;
    session = 0;
    for (int i = 14; i < 18; ++i) session = session << 8 | loc[static_cast<size_t>(i)];
    id = 0;
    for (int i = 18; i < 26; ++i) id = id << 8 | loc[static_cast<size_t>(i)];
    return true;
}

}  // namespace

Bytes LobStore::Add(LobEntry e) {
    const uint64_t id = next_++;
    Bytes loc(kLocatorSize, 0);
    loc[1] = static_cast<uint8_t>(kLocatorSize - 2);
    loc[3] = 1;
    loc[4] = 0x80;
    loc[5] = 0x08;
    loc[6] = e.type == kClob ? 0x80 : 0;
    loc[7] = e.temp ? 0x01 : 0;
    std::memcpy(loc.data() + 10, kMagic, 4);
    for (int i = 0; i < 4; ++i) loc[static_cast<size_t>(14 + i)] = static_cast<uint8_t>(session_ >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i) loc[static_cast<size_t>(18 + i)] = static_cast<uint8_t>(id >> (56 - 8 * i));
    if (e.temp) ++temps_;
    // Only these may be forgotten: a temporary LOB belongs to the client until freed, and one with
    // a row may hold data not yet written back. The size must be taken before the entry is moved
    // into the map.
    if (!e.temp && !e.row) {
        kept_.push_back(id);
        keptBytes_ += e.data.size();
    }
    map_.emplace(id, std::move(e));
    Evict();
    return loc;
}

LobEntry* LobStore::Find(const Bytes& locator) {
    uint32_t session = 0;
    uint64_t id = 0;
    if (!IdOf(locator, session, id) || session != session_) return nullptr;
    auto it = map_.find(id);
    // The pointer survives later inserts, as unordered_map does not move its elements, but not the
    // erasing of its entry by Free or Evict.
    return it == map_.end() ? nullptr : &it->second;
}

bool LobStore::Free(const Bytes& locator) {
    uint32_t session = 0;
    uint64_t id = 0;
    if (!IdOf(locator, session, id) || session != session_) return false;
    auto it = map_.find(id);
    if (it == map_.end()) return false;
    // The data may have changed size since Add counted it; the min keeps the unsigned total from
    // wrapping below zero. The number stays in kept_ for Evict to skip.
    if (!it->second.temp && !it->second.row) keptBytes_ -= std::min(keptBytes_, it->second.data.size());
    if (it->second.temp) --temps_;
    map_.erase(it);
    return true;
}

std::vector<LobEntry*> LobStore::Dirty() {
    std::vector<LobEntry*> out;
    // The flags are left set, for the caller to clear, and the order is that of the hash map.
    for (auto& [id, e] : map_)
        if (e.dirty) out.push_back(&e);
    return out;
}

// Several LOBs can share a row, so the whole map is searched. The from text must not be an entry's
// own ctid, which the loop overwrites.
void LobStore::RowMoved(const std::string& table, const std::string& from, const std::string& to) {
    for (auto& [id, e] : map_)
        if (e.row && e.row->table == table && e.row->ctid == from) e.row->ctid = to;
}

void LobStore::Evict() {
    while (!kept_.empty() && (kept_.size() > kMaxKept || keptBytes_ > kMaxKeptBytes)) {
        auto it = map_.find(kept_.front());
        kept_.pop_front();
        // A LOB freed earlier leaves its number behind. Numbers are not reused, so it cannot hit a
        // newer LOB.
        if (it == map_.end()) continue;
        keptBytes_ -= std::min(keptBytes_, it->second.data.size());
        map_.erase(it);
    }
}

Bytes BfileLocator(const std::string& dir, const std::string& file) {
    Bytes loc(16, 0);
    loc[3] = 1;
    loc[4] = 8;
    loc[5] = 8;
    loc[9] = 1;
    auto put = [&loc](const std::string& s) {
        // The length field has two bytes, so a longer name is cut at 65535.
        const size_t n = std::min<size_t>(s.size(), 0xffff);
        loc.push_back(static_cast<uint8_t>(n >> 8));
        loc.push_back(static_cast<uint8_t>(n & 0xff));
        loc.insert(loc.end(), s.begin(), s.begin() + static_cast<long>(n));
    };
    put(dir);
    put(file);
    // The length leaves out its own two bytes: names of 3 and 5 bytes make 16 + 5 + 7 = 28 bytes,
    // stored as 26.
    const size_t len = loc.size() - 2;
    loc[0] = static_cast<uint8_t>(len >> 8);
    loc[1] = static_cast<uint8_t>(len & 0xff);
    return loc;
}

// The 16 header bytes are not examined, only that both names fit, so a caller that may hold either
// kind of locator asks LobStore::Find first. On failure dir may already be set.
bool ParseBfileLocator(const Bytes& loc, std::string& dir, std::string& file) {
    size_t at = 16;
    auto get = [&](std::string& out) {
        if (at + 2 > loc.size()) return false;
        const size_t n = size_t(loc[at]) << 8 | loc[at + 1];
        at += 2;
        if (at + n > loc.size()) return false;
        out.assign(reinterpret_cast<const char*>(loc.data()) + at, n);
        at += n;
        return true;
    };
    return get(dir) && get(file);
}

bool LocatorIsTemporary(const Bytes& locator) { return locator.size() >= 8 && (locator[7] & 0x01); }

std::string Utf8ToUtf16(std::string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xff));
    };
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        uint32_t cp = 0xfffd;
        // These defaults stand for a byte that leads no sequence or whose sequence runs past the
        // end: one U+FFFD, one byte on.
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xe0) == 0xc0 && i + 1 < s.size()) {
            cp = (c & 0x1fu) << 6 | (static_cast<uint8_t>(s[i + 1]) & 0x3fu);
            n = 2;
        } else if ((c & 0xf0) == 0xe0 && i + 2 < s.size()) {
            cp = (c & 0x0fu) << 12 | (static_cast<uint8_t>(s[i + 1]) & 0x3fu) << 6 | (static_cast<uint8_t>(s[i + 2]) & 0x3fu);
            n = 3;
        } else if ((c & 0xf8) == 0xf0 && i + 3 < s.size()) {
            cp = (c & 0x07u) << 18 | (static_cast<uint8_t>(s[i + 1]) & 0x3fu) << 12 |
                 (static_cast<uint8_t>(s[i + 2]) & 0x3fu) << 6 | (static_cast<uint8_t>(s[i + 3]) & 0x3fu);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200: the units D83D DE00.
            cp -= 0x10000;
            unit(0xd800 | (cp >> 10));
            unit(0xdc00 | (cp & 0x3ff));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // An odd last byte is ignored.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        uint32_t cp = uint32_t(static_cast<uint8_t>(s[i])) << 8 | static_cast<uint8_t>(s[i + 1]);
        if (cp >= 0xd800 && cp < 0xdc00 && i + 3 < s.size()) {
            const uint32_t lo = uint32_t(static_cast<uint8_t>(s[i + 2])) << 8 | static_cast<uint8_t>(s[i + 3]);
            if (lo >= 0xdc00 && lo < 0xe000) {
                cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                // Steps over the low half, which the pair has used up.
                i += 2;
            }
        }
        // Half a pair on its own has no valid UTF-8 form.
        if (cp >= 0xd800 && cp < 0xe000) cp = 0xfffd;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

bool SplitBfileValue(const std::string& v, std::string& dir, std::string& file) {
    // The first slash divides, so the file part may hold more: "DOCS/a/b.txt" gives "DOCS" and
    // "a/b.txt". Without a slash both outputs stay as they were.
    const size_t slash = v.find('/');
    if (slash == std::string::npos) return false;
    dir = v.substr(0, slash);
    file = v.substr(slash + 1);
    return true;
}

}  // namespace tsrv
