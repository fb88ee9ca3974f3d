// Server text to address list: a connect descriptor in parentheses or the
// short form host[:port][/service] with comma-separated hosts and ports.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "oracle/client/OraServerInfo.h"

namespace kw {

class TNetAddress : public TDirectServerInfo {
 public:
  TNetAddress() { UseDefaults = true; }
  void Clear() override {
    TDirectServerInfo::Clear();
    ServerKind.clear();
  }
  std::string ServerKind;  // the descriptor's SERVER value
  std::string CertName;    // its SSL_SERVER_CERT_DN value
};

using TNetAddressList = std::vector<std::unique_ptr<TNetAddress>>;

// Appends the addresses of the server text to list. A descriptor that does
// not parse raises EDBError 12154.
void BuildAddressList(const std::string& serverText, TNetAddressList& list);

}  // namespace kw
