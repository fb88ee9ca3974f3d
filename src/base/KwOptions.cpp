/*
 * Copies, compares and loads the connection option objects. Loading goes by name:
 * ReadStoredProperty picks the field and passes the variant to Store or StoreSocks, and its result
 * says whether the name was known, not whether a value was stored. Copying goes through AssignTo,
 * which writes into the destination and hands a destination of an unsuitable class to
 * TPersistent::AssignTo. THttpOptions also refers to a TProxyOptions it does not own, so its copy
 * and its loading can reach into that second object.
 */
#include "base/KwOptions.h"

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {

// Copies the value out only if the variant holds exactly type T; otherwise returns false and
// leaves out as it was. There is no conversion: an int32_t 1 does not fill a bool field.
template <class T>
bool Take(const TStoredValue& v, T& out) {
  if (const T* p = std::get_if<T>(&v)) {
    out = *p;
    return true;
  }
  return false;
}

// Reads a stored value of the field's type; a value of another type is
// consumed and ignored.
template <class T>
bool Store(const TStoredValue& v, T& field) {
  // The result of Take is dropped on purpose: on a type mismatch the field keeps its earlier
  // value, and the caller still reports the name as known.
  Take(v, field);
  return true;
}

// The version is stored as an int32_t, so it is read into a plain integer first. A wrong type or a
// number outside 0 to 2 leaves the field unchanged, yet the name counts as consumed.
bool StoreSocks(const TStoredValue& v, TKwSocksVersion& field) {
  int32_t n = 0;
  // The range test must come before the cast: the enum is one byte wide, so 257 would otherwise
  // turn into 1, which is svSocks4.
  if (Take(v, n) && n >= svNoSocks && n <= svSocks5) field = static_cast<TKwSocksVersion>(n);
  return true;
}

}  // namespace


// ---------------------------------------------------------- TProxyOptions

void TProxyOptions::AssignTo(TPersistent& dest) const {
  auto* target = dynamic_cast<TProxyOptions*>(&dest);
  // The class name must match as well as the cast, so a destination whose ClassName differs, such
  // as a descendant reporting its own name, takes the TPersistent path.
  if (!target || dest.ClassName() != "TProxyOptions") {
    TPersistent::AssignTo(dest);
    return;
  }
  auto& d = *target;
  d.Hostname = Hostname;
  d.Port = Port;
  d.Username = Username;
  d.Password = Password;
  d.SocksVersion = SocksVersion;
  d.ResolveDNS = ResolveDNS;
}

// ResolveDNS takes no part, so two objects that differ only there compare equal although AssignTo
// copies it. A null argument is unequal.
bool TProxyOptions::Equals(const TProxyOptions* other) const {
  if (!other) return false;
  return Hostname == other->Hostname && Port == other->Port && Username == other->Username &&
         Password == other->Password && SocksVersion == other->SocksVersion;
}

// Names are matched exactly, including case. THttpOptions calls this too, for its legacy proxy
// names.
bool TProxyOptions::ReadStoredProperty(std::string_view name, const TStoredValue& value) {
  if (name == "Hostname") return Store(value, Hostname);
  if (name == "Port") return Store(value, Port);
  if (name == "Username") return Store(value, Username);
  if (name == "Password") return Store(value, Password);
  if (name == "SocksVersion") return StoreSocks(value, SocksVersion);
  if (name == "ResolveDNS") return Store(value, ResolveDNS);
  return false;
}

// ----------------------------------------------------------- THttpOptions

TProxyOptions& THttpOptions::ProxyOptions() const {
  // The reference is mutable even from a const object, because the proxy options are only linked,
  // not part of this object's own state.
  if (!proxyOptions_) throw ArgumentException("ProxyOptions");
  return *proxyOptions_;
}

void THttpOptions::AssignTo(TPersistent& dest) const {
  // Unlike the other classes here, the cast alone decides, so descendants of THttpOptions are
  // accepted as destinations whatever their ClassName.
  if (!dynamic_cast<THttpOptions*>(&dest)) {
    TPersistent::AssignTo(dest);
    return;
  }
  auto& d = static_cast<THttpOptions&>(dest);
  d.Enabled = Enabled;
  d.Url = Url;
  d.Username = Username;
  d.Password = Password;
  d.TrustServerCertificate = TrustServerCertificate;
  // Copies the proxy values, never the link: each side keeps its own TProxyOptions. With a link
  // missing on either side nothing is copied, and when both share one object there is nothing to
  // do.
  if (proxyOptions_ && d.proxyOptions_ && proxyOptions_ != d.proxyOptions_)
    d.proxyOptions_->Assign(*proxyOptions_);
}

// Neither Enabled nor the linked proxy options are compared, so a caller that cares about the
// proxy has to compare those objects separately.
bool THttpOptions::Equals(const THttpOptions* other) const {
  if (!other) return false;
  return Url == other->Url && Username == other->Username && Password == other->Password &&
         TrustServerCertificate == other->TrustServerCertificate;
}

bool THttpOptions::ReadStoredProperty(std::string_view name, const TStoredValue& value) {
  if (name == "Url") return Store(value, Url);
  if (name == "Username") return Store(value, Username);
  if (name == "Password") return Store(value, Password);
  if (name == "TrustServerCertificate") return Store(value, TrustServerCertificate);
  // Legacy names: always consumed, stored only with linked proxy options.
  static constexpr std::string_view kLegacy = "HttpOptions.ProxyOptions.";
  // substr clamps its length, so a name shorter than the prefix simply fails to match.
  // "HttpOptions.ProxyOptions.Port" passes and leaves "Port" as the field.
  if (name.substr(0, kLegacy.size()) == kLegacy) {
    std::string_view field = name.substr(kLegacy.size());
    // Only these four fields exist under the legacy prefix; another one, such as SocksVersion,
    // falls through and is reported as unknown.
    if (field == "Hostname" || field == "Port" || field == "Username" || field == "Password") {
      if (proxyOptions_) proxyOptions_->ReadStoredProperty(field, value);
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------ TSSLOptions

void TSSLOptions::AssignTo(TPersistent& dest) const {
  auto* target = dynamic_cast<TSSLOptions*>(&dest);
  if (!target || dest.ClassName() != "TSSLOptions") {
    TPersistent::AssignTo(dest);
    return;
  }
  auto& d = *target;
  d.Enabled = Enabled;
  d.CA = CA;
  d.Cert = Cert;
  d.Key = Key;
  d.Cipher = Cipher;
  d.IgnoreServerCertificateValidity = IgnoreServerCertificateValidity;
  d.IgnoreServerCertificateConstraints = IgnoreServerCertificateConstraints;
  d.IgnoreServerCertificateInsecurity = IgnoreServerCertificateInsecurity;
  d.TrustServerCertificate = TrustServerCertificate;
  d.DirectTransport = DirectTransport;
  d.MatchServerCertDN = MatchServerCertDN;
  d.ServerCertDN = ServerCertDN;
  d.ServerHostName = ServerHostName;
}

// Plain text and flag comparison: certificates and keys are equal only if their strings are
// identical. A new field has to be added here and in AssignTo to be compared and copied.
bool TSSLOptions::Equals(const TSSLOptions* other) const {
  if (!other) return false;
  return Enabled == other->Enabled && CA == other->CA && Cert == other->Cert &&
         Key == other->Key && Cipher == other->Cipher &&
         IgnoreServerCertificateValidity == other->IgnoreServerCertificateValidity &&
         IgnoreServerCertificateConstraints == other->IgnoreServerCertificateConstraints &&
         IgnoreServerCertificateInsecurity == other->IgnoreServerCertificateInsecurity &&
         TrustServerCertificate == other->TrustServerCertificate &&
         DirectTransport == other->DirectTransport &&
         MatchServerCertDN == other->MatchServerCertDN && ServerCertDN == other->ServerCertDN &&
         ServerHostName == other->ServerHostName;
}

// The four unpublished fields, from DirectTransport to ServerHostName, are not loadable by name
// and return false here, though AssignTo and Equals do cover them.
bool TSSLOptions::ReadStoredProperty(std::string_view name, const TStoredValue& value) {
  if (name == "Enabled") return Store(value, Enabled);
  if (name == "CA") return Store(value, CA);
  if (name == "Cert") return Store(value, Cert);
  if (name == "Key") return Store(value, Key);
  if (name == "Cipher") return Store(value, Cipher);
  if (name == "IgnoreServerCertificateValidity") return Store(value, IgnoreServerCertificateValidity);
  if (name == "IgnoreServerCertificateConstraints")
    return Store(value, IgnoreServerCertificateConstraints);
  if (name == "IgnoreServerCertificateInsecurity")
    return Store(value, IgnoreServerCertificateInsecurity);
  if (name == "TrustServerCertificate") return Store(value, TrustServerCertificate);
  return false;
}

// ------------------------------------------------------------ TSSHOptions

void TSSHOptions::AssignTo(TPersistent& dest) const {
  auto* target = dynamic_cast<TSSHOptions*>(&dest);
  if (!target || dest.ClassName() != "TSSHOptions") {
    TPersistent::AssignTo(dest);
    return;
  }
  auto& d = *target;
  d.Enabled = Enabled;
  d.Hostname = Hostname;
  d.Port = Port;
  d.Username = Username;
  d.Password = Password;
  d.ClientKey = ClientKey;
  d.ClientKeyPassword = ClientKeyPassword;
  d.ServerKey = ServerKey;
  d.Path = Path;
}

// Covers the same nine fields as AssignTo. A known name returns true even if its value had the
// wrong type, for example a Port stored as text, which leaves Port unchanged.
bool TSSHOptions::ReadStoredProperty(std::string_view name, const TStoredValue& value) {
  if (name == "Enabled") return Store(value, Enabled);
  if (name == "Hostname") return Store(value, Hostname);
  if (name == "Port") return Store(value, Port);
  if (name == "Username") return Store(value, Username);
  if (name == "Password") return Store(value, Password);
  if (name == "ClientKey") return Store(value, ClientKey);
  if (name == "ClientKeyPassword") return Store(value, ClientKeyPassword);
  if (name == "ServerKey") return Store(value, ServerKey);
  if (name == "Path") return Store(value, Path);
  return false;
}

}  // namespace kw
