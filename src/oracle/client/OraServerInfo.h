// The parts of a Direct-mode server address:
// [protocol://]host[:port][:sid | /service | :SID=x | :SN=y].
#pragma once

#include <string>

namespace kw {

class TDirectServerInfo {
 public:
  TDirectServerInfo() { TDirectServerInfo::Clear(); }
  virtual ~TDirectServerInfo() = default;

  // Empties host, port, SID and service name; the protocol stays.
  virtual void Clear();

  std::string GetProtocol() const;
  std::string GetHost() const;
  std::string GetPort() const;
  std::string GetSID() const;
  std::string GetServiceName() const { return ServiceName; }

  // Raises "SID and Service Name cannot be defined at the same time".
  std::string GetServerName() const;
  // Raises "Invalid SID or Service Name" for a third part with an unknown
  // "=" prefix.
  void SetServerName(const std::string& text);

  bool UseDefaults = false;
  std::string Protocol;
  std::string Host;
  std::string Port;
  std::string SID;
  std::string ServiceName;
};

}  // namespace kw
