/*
 * Turns the command line and an optional settings file into a Config. Both routes end in Apply,
 * which takes one key and value, so a long flag and a file line of the same name mean the same.
 * ParseArgs works from left to right, reads a settings file at the point where its flag stands,
 * and then fills in defaults and checks the result. Bad settings are reported by exceptions. User,
 * service, SID and directory names are stored in upper case, which the lookups in Config rely on.
 */
#include "Config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace tsrv {

namespace {

std::string Upper(std::string s) {
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    // A text of nothing but blanks has no first character to keep and gives an empty string.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// "name/password[/2361|6949|18453|3des]"
UserAccount ParseUser(const std::string& text) {
    size_t a = text.find('/');
    if (a == std::string::npos || a == 0) throw std::runtime_error("user must be NAME/PASSWORD[/VERIFIER]: " + text);
    UserAccount u;
    u.name = Upper(text.substr(0, a));
    std::string rest = text.substr(a + 1);
    // Only a known suffix after the last slash is taken as the verifier, so a password may contain
    // slashes: "scott/a/b" has the password "a/b", and "scott/a/b/11g" has the same password with
    // the 11g verifier.
    size_t b = rest.rfind('/');
    if (b != std::string::npos) {
        std::string kind = rest.substr(b + 1);
        if (kind == "6949" || kind == "11g") { u.verifier = kVerifier11g; rest = rest.substr(0, b); }
        else if (kind == "2361" || kind == "10g") { u.verifier = kVerifier10g; rest = rest.substr(0, b); }
        else if (kind == "18453" || kind == "12c") { u.verifier = kVerifier12c; rest = rest.substr(0, b); }
        else if (kind == "3des" || kind == "9i") { u.verifier = kVerifier9i; rest = rest.substr(0, b); }
    }
    u.password = rest;
    // This has to follow the choice of verifier, which decides whether a salt is made and how long
    // it is.
    PrepareAccount(u);
    return u;
}

// User, service, sid and directory add to a list each time they occur; for the other keys the last
// value wins.
void Apply(Config& cfg, const std::string& key, const std::string& value) {
    if (key == "port") cfg.port = std::stoi(value);
    else if (key == "listen") cfg.bindAddress = value;
    else if (key == "user") cfg.users.push_back(ParseUser(value));
    else if (key == "service") cfg.services.push_back(Upper(value));
    else if (key == "sid") cfg.sids.push_back(Upper(value));
    else if (key == "database") cfg.database = value;
    else if (key == "pg") cfg.pg = value;
    else if (key == "directory") {
        // The first '=' ends the name, so the folder may contain further ones. A file line
        // "directory = D=/tmp" arrives here as "D=/tmp".
        const size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0) throw std::runtime_error("directory: NAME=FOLDER expected: " + value);
        cfg.directories.emplace_back(Upper(Trim(value.substr(0, eq))), Trim(value.substr(eq + 1)));
    }
    else if (key == "refuse") cfg.refuseError = std::stoi(value);
    else if (key == "redirect") {
        // The last colon separates the port, so the host part may itself contain colons.
        size_t colon = value.rfind(':');
        if (colon == std::string::npos || colon == 0) throw std::runtime_error("redirect must be HOST:PORT");
        // The number is not used; the call is here because it throws when no number follows the
        // colon.
        std::stoi(value.substr(colon + 1));
        cfg.redirectAddress = value;
    }
    else if (key == "encryption") {
        if (!ParseAnoLevel(value, cfg.ano.encryption)) throw std::runtime_error("bad encryption level: " + value);
    } else if (key == "crypto-checksum") {
        if (!ParseAnoLevel(value, cfg.ano.integrity)) throw std::runtime_error("bad crypto-checksum level: " + value);
    } else if (key == "encryption-types") {
        if (!ParseEncryptionTypes(value, cfg.ano.encryptionIds)) throw std::runtime_error("bad encryption types: " + value);
    } else if (key == "crypto-checksum-types") {
        if (!ParseIntegrityTypes(value, cfg.ano.integrityIds)) throw std::runtime_error("bad crypto-checksum types: " + value);
    }
    else if (key == "dump-packets") cfg.dumpPackets = value != "0" && value != "false";
    else if (key == "legacy-logon") cfg.legacyLogon = value != "0" && value != "false" && value != "off";
    else throw std::runtime_error("unknown setting: " + key);
}

const char* kUsage =
    "usage: testserver [--port N] [--listen ADDR] [--user NAME/PASSWORD[/2361|6949|18453|3des]]...\n"
    "                  [--service NAME]... [--sid NAME]... [--database DIR | --pg CONNINFO] [--config FILE]\n"
    "                  [--directory NAME=FOLDER]...\n"
    "                  [--refuse ERR | --redirect HOST:PORT] [--dump-packets] [--legacy-logon]\n"
    "                  [--encryption REJECTED|ACCEPTED|REQUESTED|REQUIRED] [--encryption-types AES256,...]\n"
    "                  [--crypto-checksum LEVEL] [--crypto-checksum-types SHA256,...]\n"
    "--port 0 picks a free port and prints it on the first line of stdout.\n"
    "--legacy-logon announces an old protocol level, so clients use the legacy DES logon (2361 and 3des users).\n"
    "3des users have a DES verifier that seals a 3DES session key (32 characters) in the key/value logon.\n"
    "The SQL runs on PostgreSQL 15 with orafce: a private cluster started for the run (removed at exit),\n"
    "one kept in --database DIR, or a running server named by --pg (libpq parameters, a superuser).\n"
    "--directory names a folder for BFILEs (read by the PostgreSQL server's user), as CREATE DIRECTORY does.\n";

}  // namespace

// The name is matched without regard to case. The pointer leads into the users vector and becomes
// invalid when that vector grows. Null means there is no such user.
const UserAccount* Config::FindUser(const std::string& name) const {
    std::string u = Upper(name);
    for (const auto& a : users) if (a.name == u) return &a;
    return nullptr;
}

bool Config::KnowsService(const std::string& n) const {
    return std::find(services.begin(), services.end(), Upper(n)) != services.end();
}

bool Config::KnowsSid(const std::string& n) const {
    return std::find(sids.begin(), sids.end(), Upper(n)) != sids.end();
}

void LoadConfigFile(const std::string& path, Config& cfg) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        // A '#' starts a comment only as the first character of the trimmed line, so a password
        // may contain one.
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) throw std::runtime_error("expected key = value: " + line);
        Apply(cfg, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
}

Config ParseArgs(int argc, char** argv) {
    Config cfg;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Help travels the same way as an error: the caller gets the usage text as the exception's
        // message.
        if (a == "--help" || a == "-h") throw std::runtime_error(kUsage);
        // These two switches take no value here, so they are handled before the check that demands
        // one. In a settings file they are written with a value.
        if (a == "--dump-packets") { cfg.dumpPackets = true; continue; }
        if (a == "--legacy-logon") { cfg.legacyLogon = true; continue; }
        if (a.rfind("--", 0) != 0 || i + 1 >= argc) throw std::runtime_error(std::string("bad argument: ") + a + "\n" + kUsage);
        std::string v = argv[++i];
        // Flags after this one override single settings of the file, and the file overrides flags
        // before it. Apply knows no "config" key, so a settings file cannot load another.
        if (a == "--config") LoadConfigFile(v, cfg);
        else Apply(cfg, a.substr(2), v);
    }
    // The defaults apply when neither list has an entry. A lone --sid leaves the services empty.
    if (cfg.services.empty() && cfg.sids.empty()) { cfg.services.push_back("FREEPDB1"); cfg.sids.push_back("FREE"); }
    // Checked at the end, as users and port may come from the settings file.
    if (cfg.users.empty()) throw std::runtime_error(std::string("no user configured\n") + kUsage);
    if (cfg.port < 0 || cfg.port > 65535) throw std::runtime_error("bad port");
    return cfg;
}

}  // namespace tsrv
