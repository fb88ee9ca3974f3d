// Process-wide state of the Oracle data access: the logon lock, the list
// of live connections (disconnected when the module is unloaded) and the
// shared Oracle SQL-name object; and the parser of classic logon texts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/KwThread.h"
#include "oracle/OraEnums.h"

namespace kw {

class TOCIConnection;
class TSQLInfo;

// Held around every server attach and session begin of every connection.
TCriticalSection& LogonLock();

// Every TOCIConnection in existence.
class TConnectionList {
 public:
  TConnectionList();
  // Disconnects the connections still listed.
  ~TConnectionList();
  TConnectionList(const TConnectionList&) = delete;
  TConnectionList& operator=(const TConnectionList&) = delete;

  void Add(TOCIConnection* connection);
  void Remove(TOCIConnection* connection);
  int32_t Count() const;
  TOCIConnection* Items(int32_t index) const;
  // Disconnects every listed connection; the error of one does not stop
  // the others and is not reported.
  void DisconnectAll();

 private:
  mutable std::recursive_mutex lock_;
  std::vector<TOCIConnection*> items_;
};

TConnectionList& ConnectionList();

// The Oracle SQL-name object shared where no connection's own is at hand:
// names upper-cased unless quoted, double quotes.
TSQLInfo& OraSQLInfo();
// A new SQL-name object of the same rules (a command's own).
std::unique_ptr<TSQLInfo> NewOraSQLInfo();

// Splits "user[/password][@server][ AS mode]". The user keeps its quotes;
// password and server lose theirs. An unknown mode word raises "Invalid
// connect string"; other malformed texts give the parts read so far.
void ParseConnectString(const std::string& text, std::string& user, std::string& password, std::string& server,
                        TConnectMode& mode);

}  // namespace kw
