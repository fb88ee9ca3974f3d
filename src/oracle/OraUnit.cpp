/*
 * Holds the process-wide objects of the Oracle access and parses logon texts. The logon lock and
 * the connection list are function-local statics, built on first use and destroyed at exit, when
 * the list disconnects whatever it still holds. The list stores plain pointers and owns no
 * connection, so a connection has to be removed before it is destroyed. The parser stands apart
 * from these and uses only the shared SQL-name object, to strip quotes.
 */
#include "oracle/OraUnit.h"

#include <algorithm>
#include <memory>

#include "base/KwErrors.h"
#include "base/KwTextUtils.h"
#include "dataaccess/KwSQLInfo.h"
#include "oracle/OraConnection.h"
#include "oracle/OraParser.h"
#include "oracle/OraSQLInfo.h"
#include "oracle/client/OraCall.h"

namespace kw {

namespace {

const char kInvalidConnectString[] = "Invalid connect string";

}  // namespace

TCriticalSection& LogonLock() {
  static TCriticalSection lock;
  return lock;
}

std::unique_ptr<TSQLInfo> NewOraSQLInfo() { return std::make_unique<TOCISQLInfo>(&OraParserClass()); }

TSQLInfo& OraSQLInfo() { return OCISQLInfo(); }

// ---------------------------------------------------------------- list

TConnectionList::TConnectionList() {
  // The homes outlive the list, so that connections still listed at exit
  // can end their sessions.
  OracleHomes();
}

TConnectionList::~TConnectionList() { DisconnectAll(); }

void TConnectionList::Add(TOCIConnection* connection) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  items_.push_back(connection);
}

void TConnectionList::Remove(TOCIConnection* connection) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Erases every entry equal to the pointer; one that is not listed changes nothing.
  items_.erase(std::remove(items_.begin(), items_.end(), connection), items_.end());
}

int32_t TConnectionList::Count() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return static_cast<int32_t>(items_.size());
}

TOCIConnection* TConnectionList::Items(int32_t index) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // at() raises std::out_of_range for a bad index, including a negative one, which the cast turns
  // into a huge value.
  return items_.at(static_cast<size_t>(index));
}

void TConnectionList::DisconnectAll() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The lock is recursive, so a Disconnect that calls back into the list on this thread does not
  // deadlock. Indexing with the size read anew on each pass keeps the loop valid if the vector
  // reallocates.
  for (size_t i = 0; i < items_.size(); ++i) {
    try {
      items_[i]->Disconnect();
    } catch (...) {
    }
  }
}

TConnectionList& ConnectionList() {
  static TConnectionList list;
  return list;
}

// ---------------------------------------------------------------- logon text

void ParseConnectString(const std::string& text, std::string& user, std::string& password, std::string& server,
                        TConnectMode& mode) {
  // The outputs are emptied before text is read, so text must not be the same string object as one
  // of them.
  user.clear();
  password.clear();
  server.clear();
  mode = cmNormal;
  // The part the next token is: user, then password after "/", server
  // after "@", connect mode after "AS".
  enum TPart { tpUser, tpPassword, tpServer, tpMode };
  TPart state = tpUser;
  size_t pos = 0;
  const size_t n = text.size();
  auto skipSpaces = [&] {
    while (pos < n && text[pos] == ' ') ++pos;
  };
  // Each pass reads one token, then the separator that names the next part. For u1/p1@db as sysdba
  // the tokens are u1, p1, db and sysdba. A token may be empty: /@db yields empty ones for user
  // and password, then db as the server.
  for (;;) {
    skipSpaces();
    if (pos >= n) break;
    const size_t start = pos;
    // Quoted tokens run to the closing quote, or to the end of the text without one, so separators
    // and blanks inside them are kept.
    if (text[pos] == '"') {
      const size_t close = text.find('"', pos + 1);
      pos = close == std::string::npos ? n : close + 1;
    } else {
      while (pos < n && text[pos] != ' ' && text[pos] != '"' &&
             !(state < tpServer && (text[pos] == '/' || text[pos] == '@')))
        ++pos;
    }
    const std::string token = text.substr(start, pos - start);
    switch (state) {
      case tpUser:
        user = token;
        break;
      case tpPassword:
        password = OraSQLInfo().UnQuote(token);
        break;
      case tpServer:
        server = OraSQLInfo().UnQuote(token);
        break;
      case tpMode: {
        static const struct {
          const char* word;
          TConnectMode mode;
        } kModes[] = {{"SYSDBA", cmSysDBA},       {"SYSOPER", cmSysOper}, {"SYSASM", cmSysASM},
                      {"SYSBACKUP", cmSysBackup}, {"SYSDG", cmSysDG},     {"SYSKM", cmSysKM}};
        const std::string word = UpperCase(token);
        bool found = false;
        for (const auto& m : kModes)
          if (word == m.word) {
            mode = m.mode;
            found = true;
          }
        if (!found) throw Exception(kInvalidConnectString);
      }
    }
    const size_t afterToken = pos;
    skipSpaces();
    if (pos >= n) break;
    size_t skip = 1;
    // Parts only move forward: u@db skips the password, while a second slash in the password part
    // ends the parsing.
    if (text[pos] == '/' && state < tpPassword) {
      state = tpPassword;
    } else if (text[pos] == '@' && state < tpServer) {
      state = tpServer;
    } else {
      // AS counts only with a blank on both sides, in any letter case. The length test goes before
      // substr so that a short tail simply ends the parsing.
      if (state == tpMode || pos == afterToken || n - pos < 3 || UpperCase(text.substr(pos, 3)) != "AS ") break;
      state = tpMode;
      skip = 3;
    }
    pos += skip;
  }
}

}  // namespace kw
