// The connect-string keys of Oracle connections. "Host", "Port", "SID" and
// "Service Name" are views of the server text in Direct mode.
#pragma once

#include "dataaccess/KwConnectionString.h"
#include "oracle/client/OraServerInfo.h"

namespace kw {

// Value names of the enumerations the keys take.
const TConnectionStringEnum& IPVersionEnum();    // ivIPv4, ivIPv6, ivIPBoth
const TConnectionStringEnum& ConnectModeEnum();  // cmNormal ... cmSysKM

class TOraConnectionStringBuilder : public TKwConnectionStringBuilder {
 public:
  Variant GetParamValue(const TConnectionStringParam& param) override;
  void SetParamValue(const TConnectionStringParam& param, const Variant& value) override;

 protected:
  void InitParams() override;

 private:
  bool DirectMode();
  std::string ServerText();
  void SetServerText(const std::string& text);
  // True when host, port, SID and service name say the whole server text.
  bool ServerTextIsParts(const std::string& text);

  TDirectServerInfo serverInfo_;
};

}  // namespace kw
