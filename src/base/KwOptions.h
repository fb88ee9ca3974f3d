// Connection option classes: how a connection reaches its server (HTTP
// tunnel, SOCKS or HTTP proxy, TLS, SSH). Held by connections and pool
// parameters, compared by the pool, read by the transports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/KwPersistent.h"

namespace kw {

enum TIPVersion : uint8_t { ivIPv4 = 0, ivIPv6 = 1, ivIPBoth = 2 };
enum TKwSocksVersion : uint8_t { svNoSocks = 0, svSocks4 = 1, svSocks5 = 2 };

// A value read from a stored set of options.
using TStoredValue = std::variant<std::string, int32_t, bool>;

class TProxyOptions : public TPersistent {
 public:
  std::string Hostname;  // empty: no proxy
  int32_t Port = 0;
  std::string Username;
  std::string Password;
  TKwSocksVersion SocksVersion = svNoSocks;
  bool ResolveDNS = true;

  bool ReadStoredProperty(std::string_view name, const TStoredValue& value);
  // Hostname, Port, Username, Password and SocksVersion equal.
  bool Equals(const TProxyOptions* other) const;

 protected:
  void AssignTo(TPersistent& dest) const override;
};

class THttpOptions : public TPersistent {
 public:
  bool Enabled = false;
  std::string Url;
  std::string Username;
  std::string Password;
  bool TrustServerCertificate = false;

  // Raises ArgumentException "ProxyOptions" while none is linked.
  TProxyOptions& ProxyOptions() const;
  bool HasProxyOptions() const { return proxyOptions_ != nullptr; }
  // Stores the reference; neither copies nor takes ownership.
  void SetProxyOptions(TProxyOptions* value) { proxyOptions_ = value; }
  // Loads one stored property by its published name; answers whether the
  // name was known. Also the legacy the legacy "HttpOptions.ProxyOptions.*" names,
  // which go to the linked proxy options (consumed even without a link).
  bool ReadStoredProperty(std::string_view name, const TStoredValue& value);
  // Url, Username, Password and TrustServerCertificate equal.
  bool Equals(const THttpOptions* other) const;

 protected:
  void AssignTo(TPersistent& dest) const override;

 private:
  TProxyOptions* proxyOptions_ = nullptr;
};

class TSSLOptions : public TPersistent {
 public:
  bool Enabled = false;
  std::string CA;
  std::string Cert;
  std::string Key;
  std::string Cipher;
  bool IgnoreServerCertificateValidity = false;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool TrustServerCertificate = false;
  // Not published. DirectTransport: the connection carries Oracle Net;
  // MatchServerCertDN: the provider also checks the subject against
  // ServerCertDN; ServerHostName: the host the certificate must name.
  bool DirectTransport = false;
  bool MatchServerCertDN = false;
  std::string ServerCertDN;
  std::string ServerHostName;

  bool ReadStoredProperty(std::string_view name, const TStoredValue& value);
  // Every field equal, the unpublished ones included.
  bool Equals(const TSSLOptions* other) const;

 protected:
  void AssignTo(TPersistent& dest) const override;
};

class TSSHOptions : public TPersistent {
 public:
  bool Enabled = false;
  std::string Hostname;
  int32_t Port = 0;
  std::string Username;
  std::string Password;
  std::string ClientKey;
  std::string ClientKeyPassword;
  std::string ServerKey;
  std::string Path;

  bool ReadStoredProperty(std::string_view name, const TStoredValue& value);

 protected:
  void AssignTo(TPersistent& dest) const override;
};

}  // namespace kw
