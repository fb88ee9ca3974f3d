// The test server makes its database at its first logon, which on a loaded
// machine can take longer than a transport's time-out. Tests that time a
// tunnel or proxy in front of the server log on once directly first.
#pragma once

#include <string>

#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetSession.h"

namespace kw::test {

// A direct logon and logoff as scott/tiger; false (with the reason in
// message) when the server did not take it within the time-out.
inline bool FirstLogon(int port, const std::string& service, std::string& message) {
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  TNetServerHandle server{&env};
  TNetUserSessionHandle user{&env};
  TNetServiceContext context{&env};
  server.ServerText = "127.0.0.1:" + std::to_string(port) + "/" + service;
  user.UserName = "scott";
  user.Password = "tiger";
  context.Server = &server;
  context.UserSession = &user;
  context.ConnectTimeout = 300;
  if (context.Logon(&error, 1, 0) != 0) {
    message = error.LastMessage;
    return false;
  }
  context.Logoff(&error);
  return true;
}

}  // namespace kw::test
