// Server settings from flags and an optional file of "key = value" lines.
#pragma once
#include <string>
#include <vector>

#include "protocol/Ano.h"
#include "protocol/Auth.h"

namespace tsrv {

struct Config {
    int port = 1521;
    std::string bindAddress = "127.0.0.1";
    std::vector<UserAccount> users;
    std::vector<std::string> services;  // upper case
    std::vector<std::string> sids;      // upper case
    std::string database;               // a folder that keeps the database between runs; empty: none
    std::string pg;                     // libpq parameters of a running PostgreSQL server to use
    // directory objects for BFILEs: name (upper case) and folder
    std::vector<std::pair<std::string, std::string>> directories;
    bool dumpPackets = false;
    int refuseError = 0;           // refuse every connect with (ERR=n)
    std::string redirectAddress;   // "host:port": redirect every connect there
    AnoSettings ano;               // native encryption and integrity
    bool legacyLogon = false;      // announce TTC level 4: clients log on with functions 82/81

    const UserAccount* FindUser(const std::string& name) const;
    bool KnowsService(const std::string& name) const;
    bool KnowsSid(const std::string& name) const;
};

// Parses the command line; throws std::runtime_error with a usage text.
Config ParseArgs(int argc, char** argv);
// Adds the settings of a file (user, service, sid, database, port lines).
void LoadConfigFile(const std::string& path, Config& cfg);

}  // namespace tsrv
