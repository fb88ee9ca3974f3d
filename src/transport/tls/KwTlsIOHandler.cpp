#include "transport/tls/KwTlsIOHandler.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/KwFormat.h"
#include "transport/KwTransportMessages.h"
#include "transport/KwVioTcp.h"

namespace kw {

namespace {

const char* const kTlsSetupFailed = "Cannot set up the TLS connection: %s";
const char* const kTlsHandshakeFailed = "TLS handshake with host '%s' failed: %s";
const char* const kTlsCertificateRefused = "Server certificate of host '%s' refused: %s";
const char* const kTlsDNMismatch = "Server certificate of host '%s' refused: subject does not match the expected distinguished name";
const char* const kTlsReadError = "Error on data reading from the TLS connection: %s";
const char* const kTlsWriteError = "Error on data writing to the TLS connection: %s";

std::string OpenSslErrors() {
  std::string out;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? std::string("unknown error") : out;
}

struct SslCtxDeleter {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslDeleter {
  void operator()(SSL* s) const { SSL_free(s); }
};

// Lower-case RDNs without blanks around separators, in a fixed order,
// so "CN=a, O=b" and "O=b,CN=a" compare equal.
std::vector<std::string> NormalizeDN(const std::string& dn) {
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    std::string t;
    for (char c : cur) t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    if (b != std::string::npos) {
      t = t.substr(b, e - b + 1);
      size_t eq = t.find('=');
      if (eq != std::string::npos) {
        std::string k = t.substr(0, eq), v = t.substr(eq + 1);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        t = k + "=" + v;
      }
      parts.push_back(t);
    }
    cur.clear();
  };
  for (size_t i = 0; i < dn.size(); ++i) {
    if (dn[i] == '\\' && i + 1 < dn.size()) {
      cur.push_back(dn[++i]);
    } else if (dn[i] == ',' || dn[i] == '/') {
      flush();
    } else {
      cur.push_back(dn[i]);
    }
  }
  flush();
  std::sort(parts.begin(), parts.end());
  return parts;
}

std::string SubjectDN(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string s(data, static_cast<size_t>(len));
  BIO_free(bio);
  return s;
}

struct TTlsHandle : TKwIOHandle {
  std::unique_ptr<TKwVioTcp> tcp;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx;
  std::unique_ptr<SSL, SslDeleter> ssl;
  TSSLOptions options;
  std::string host;
  int32_t handshakeTimeout = 0;

  ~TTlsHandle() override {
    ssl.reset();
    ctx.reset();
    tcp.reset();
  }
};

TTlsHandle& AsTls(TKwIOHandle& h) { return static_cast<TTlsHandle&>(h); }

void StartTls(TTlsHandle& h) {
  ERR_clear_error();
  const TSSLOptions& o = h.options;
  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) throw SocketException(Format(kTlsSetupFailed, {OpenSslErrors()}));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  if (o.IgnoreServerCertificateInsecurity) SSL_CTX_set_security_level(ctx.get(), 0);
  if (!o.Cipher.empty() && SSL_CTX_set_cipher_list(ctx.get(), o.Cipher.c_str()) != 1)
    throw SocketException(Format(kTlsSetupFailed, {OpenSslErrors()}));
  bool verify = !o.TrustServerCertificate;
  if (verify) {
    int ok = o.CA.empty() ? SSL_CTX_set_default_verify_paths(ctx.get())
                          : SSL_CTX_load_verify_locations(ctx.get(), o.CA.c_str(), nullptr);
    if (ok != 1) throw SocketException(Format(kTlsSetupFailed, {OpenSslErrors()}));
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    if (o.IgnoreServerCertificateValidity)
      X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ctx.get()), X509_V_FLAG_NO_CHECK_TIME);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  if (!o.Cert.empty()) {
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), o.Cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), (o.Key.empty() ? o.Cert : o.Key).c_str(), SSL_FILETYPE_PEM) != 1)
      throw SocketException(Format(kTlsSetupFailed, {OpenSslErrors()}));
  }
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
  if (!ssl) throw SocketException(Format(kTlsSetupFailed, {OpenSslErrors()}));
  std::string name = o.ServerHostName.empty() ? h.host : o.ServerHostName;
  bool isIp = ParseIPv4Address(name) != -1 || name.find(':') != std::string::npos;
  if (!isIp) SSL_set_tlsext_host_name(ssl.get(), name.c_str());
  if (verify && !o.IgnoreServerCertificateConstraints) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
    if (isIp)
      X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    else
      X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
  }
  SSL_set_fd(ssl.get(), static_cast<int>(h.tcp->GetHandle()));
  int rc = SSL_connect(ssl.get());
  if (rc != 1) {
    long vr = SSL_get_verify_result(ssl.get());
    if (verify && vr != X509_V_OK)
      throw SocketException(Format(kTlsCertificateRefused, {h.host, X509_verify_cert_error_string(vr)}));
    throw SocketException(Format(kTlsHandshakeFailed, {h.host, OpenSslErrors()}));
  }
  bool checkDN = (o.MatchServerCertDN || o.DirectTransport) && !o.ServerCertDN.empty();
  if (checkDN) {
    X509* cert = SSL_get1_peer_certificate(ssl.get());
    bool match = cert && NormalizeDN(SubjectDN(cert)) == NormalizeDN(o.ServerCertDN);
    if (cert) X509_free(cert);
    if (!match) throw SocketException(Format(kTlsDNMismatch, {h.host}));
  }
  h.ctx = std::move(ctx);
  h.ssl = std::move(ssl);
}

}  // namespace

std::unique_ptr<TKwIOHandle> TKwTlsIOHandler::Connect(const std::string& host, int32_t port,
                                                      const THttpOptions*,
                                                      const TProxyOptions* proxyOptions,
                                                      const TSSLOptions* sslOptions,
                                                      const TSSHOptions*, TIPVersion ipVersion) {
  auto h = std::make_unique<TTlsHandle>();
  h->host = host;
  if (sslOptions) h->options.Assign(*sslOptions);
  if (h->options.CA.empty()) h->options.CA = CAFile;
  h->tcp = std::make_unique<TKwVioTcp>(proxyOptions, "", host, port, ipVersion);
  h->tcp->SetConnectionTimeout(ConnectionTimeout);
  h->tcp->SetReceiveTimeout(ConnectionTimeout);
  h->tcp->Connect();
  return h;
}

void TKwTlsIOHandler::SetIsSecure(TKwIOHandle& handle, bool value) {
  TTlsHandle& h = AsTls(handle);
  if (value == static_cast<bool>(h.ssl)) return;
  if (value) {
    StartTls(h);
  } else {
    SSL_shutdown(h.ssl.get());
    h.ssl.reset();
    h.ctx.reset();
  }
}

bool TKwTlsIOHandler::GetIsSecure(TKwIOHandle& handle) { return static_cast<bool>(AsTls(handle).ssl); }

void TKwTlsIOHandler::Disconnect(TKwIOHandle& handle) {
  TTlsHandle& h = AsTls(handle);
  if (h.ssl) {
    SSL_set_quiet_shutdown(h.ssl.get(), 1);
    SSL_shutdown(h.ssl.get());
  }
  if (h.tcp) h.tcp->Close();
}

int32_t TKwTlsIOHandler::ReadNoWait(TKwIOHandle& handle, uint8_t* buffer, int32_t offset, int32_t count) {
  TTlsHandle& h = AsTls(handle);
  if (!h.ssl) return h.tcp->ReadNoWait(buffer, offset, count);
  if (h.tcp->GetHandle() == kInvalidSocket) return 0;
  ERR_clear_error();
  int n = SSL_read(h.ssl.get(), buffer + offset, count);
  if (n > 0) return n;
  int err = SSL_get_error(h.ssl.get(), n);
  if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0))
    return 0;  // the peer closed the connection
  h.tcp->SetLastError(Format(kTlsReadError, {OpenSslErrors()}), err);
  return 0;
}

int32_t TKwTlsIOHandler::Write(TKwIOHandle& handle, const uint8_t* buffer, int32_t offset, int32_t count) {
  TTlsHandle& h = AsTls(handle);
  if (!h.ssl) return h.tcp->Write(buffer, offset, count);
  if (h.tcp->GetHandle() == kInvalidSocket || count <= 0) return 0;
  ERR_clear_error();
  int n = SSL_write(h.ssl.get(), buffer + offset, count);
  if (n > 0) return n;
  h.tcp->SetLastError(Format(kTlsWriteError, {OpenSslErrors()}), SSL_get_error(h.ssl.get(), n));
  return 0;
}

bool TKwTlsIOHandler::WaitForData(TKwIOHandle& handle, int32_t timeoutMs) {
  TTlsHandle& h = AsTls(handle);
  if (h.ssl && SSL_pending(h.ssl.get()) > 0) return true;
  if (h.tcp->GetHandle() == kInvalidSocket) return false;
  return h.tcp->WaitForData(timeoutMs);
}

int32_t TKwTlsIOHandler::GetTimeout(TKwIOHandle& handle) { return AsTls(handle).tcp->GetTimeout(); }

void TKwTlsIOHandler::SetTimeout(TKwIOHandle& handle, int32_t value) { AsTls(handle).tcp->SetTimeout(value); }

}  // namespace kw
