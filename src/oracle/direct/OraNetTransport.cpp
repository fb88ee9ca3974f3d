/*
 * Opens a session's byte stream over plain TCP, an outside TLS or SSH provider, or an HTTP tunnel,
 * and passes reads and writes on to it. Each Connect builds its own kind of stream and leaves it
 * in stream_, which the shared methods then use without knowing the kind. With no stream the reads
 * and writes return 0, so Connect has to come first. A connect that fails frees the stream before
 * the error goes on, so Connected() is false afterwards.
 */
#include "oracle/direct/OraNetTransport.h"

#include "oracle/direct/OraNetErrors.h"
#include "transport/KwVioHttp.h"
#include "transport/KwVioTcp.h"

namespace kw {

TNetTransport::~TNetTransport() = default;

void TNetTransport::Disconnect() { stream_.reset(); }

bool TNetTransport::Connected() const { return stream_ && stream_->GetConnected(); }

int32_t TNetTransport::Read(uint8_t* buffer, int32_t offset, int32_t count) {
  return stream_ ? stream_->Read(buffer, offset, count) : 0;
}

int32_t TNetTransport::ReadAvailable(uint8_t* buffer, int32_t offset, int32_t count) {
  return stream_ ? stream_->ReadAvailable(buffer, offset, count) : 0;
}

int32_t TNetTransport::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  return stream_ ? stream_->ReadNoWait(buffer, offset, count) : 0;
}

int32_t TNetTransport::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  return stream_ ? stream_->Write(buffer, offset, count) : 0;
}

int32_t TNetTransport::WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) {
  return stream_ ? stream_->WriteNoWait(buffer, offset, count) : 0;
}

bool TNetTransport::WaitForData(int32_t timeoutMs) { return stream_ && stream_->WaitForData(timeoutMs); }

// The dead-stream case goes to ReadAvailable so that a lost connection is not mistaken for -1,
// which means only that the time ran out.
int32_t TNetTransport::ReadAvailableWithin(uint8_t* buffer, int32_t offset, int32_t count, int32_t timeoutMs) {
  if (!stream_ || !stream_->GetConnected()) return ReadAvailable(buffer, offset, count);  // it reports the end
  return stream_->ReadAvailableWithin(buffer, offset, count, timeoutMs);
}

void TNetTransport::SetReceiveTimeout(int32_t seconds) {
  if (stream_) stream_->SetReceiveTimeout(seconds);
}

// Takes ownership of the stream and sets its time-outs before connecting, so that they already
// hold for the connect. Disconnect is virtual, so a failed SSH connect also frees its copy of the
// options.
void TNetTransport::ConnectStream(std::unique_ptr<TKwVio> stream, int32_t connectTimeout) {
  stream_ = std::move(stream);
  try {
    stream_->SetConnectionTimeout(connectTimeout);
    stream_->SetSendTimeout(0);
    stream_->SetReceiveTimeout(0);
    stream_->Connect();
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TNetTcpTransport::Connect(TIPVersion ipVersion, const std::string& host, int32_t port,
                               int32_t connectTimeout, int32_t bufferSize) {
  auto tcp = std::make_unique<TKwVioTcp>();
  tcp->SetIPVersion(ipVersion);
  tcp->SetHost(host);
  tcp->SetPort(port);
  // Zero or less leaves the stream's own buffer sizes. They are set through tcp because stream_ is
  // only a TKwVio pointer after the move.
  if (bufferSize > 0) {
    tcp->SetSendBuffer(bufferSize);
    tcp->SetReceiveBuffer(bufferSize);
  }
  stream_ = std::move(tcp);
  try {
    stream_->SetConnectionTimeout(connectTimeout);
    stream_->SetSendTimeout(0);
    stream_->SetReceiveTimeout(0);
    stream_->Connect();
  } catch (...) {
    stream_.reset();
    throw;
  }
}

void TNetSslTransport::Connect(TIPVersion ipVersion, const std::string& host, int32_t port,
                               int32_t connectTimeout, int32_t) {
  if (sslOptions_ == nullptr) RaiseNetException(net_msg::sSSLOptionsMissing);
  sslOptions_->Enabled = true;
  if (ioHandler_ == nullptr) RaiseNetException(net_msg::sIOHandlerMissing);
  sslOptions_->DirectTransport = true;
  ConnectStream(std::make_unique<TKwVioHandler>(host, port, ioHandler_, nullptr, nullptr, sslOptions_, nullptr,
                                                ipVersion),
                connectTimeout);
  // TLS is switched on only once the connection stands. ConnectStream's own clean-up is over by
  // then, so a failure here must free the stream itself, or a connected stream without TLS would
  // remain.
  try {
    static_cast<TKwVioHandler*>(stream_.get())->SetIsSecure(true);
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TNetSslTransport::Renegotiate() {
  // The cast relies on Connect above putting nothing but a TKwVioHandler into stream_.
  auto* handler = static_cast<TKwVioHandler*>(stream_.get());
  if (handler == nullptr) return;
  handler->SetIsSecure(false);
  handler->SetIsSecure(true);
}

// Members of this class die before those of the base, so without this call ownOptions_ would be
// freed while the stream still pointed to it.
TNetSshTransport::~TNetSshTransport() { TNetSshTransport::Disconnect(); }

void TNetSshTransport::Connect(TIPVersion ipVersion, const std::string& host, int32_t port,
                               int32_t connectTimeout, int32_t) {
  ownOptions_ = std::make_unique<TSSHOptions>();
  // Works on a copy, so the default user name below never reaches the caller's options.
  if (sshOptions_ != nullptr) ownOptions_->Assign(*sshOptions_);
  if (ownOptions_->Username.empty()) ownOptions_->Username = "opc";
  if (ioHandler_ == nullptr) RaiseNetException(net_msg::sIOHandlerMissing);
  ConnectStream(std::make_unique<TKwVioHandler>(host, port, ioHandler_, nullptr, nullptr, nullptr,
                                                ownOptions_.get(), ipVersion),
                connectTimeout);
}

void TNetSshTransport::Disconnect() {
  // The stream goes first because it was given a raw pointer to ownOptions_.
  TNetTransport::Disconnect();
  ownOptions_.reset();
}

void TNetHttpTransport::Connect(TIPVersion ipVersion, const std::string& host, int32_t port,
                                int32_t connectTimeout, int32_t) {
  if (httpOptions_ == nullptr) RaiseNetException(net_msg::sHttpOptionsMissing);
  httpOptions_->Enabled = true;
  // A virtual call: the HTTPS transport raises here when it has no provider, while plain HTTP may
  // pass on null.
  TKwIOHandler* handler = GetIOHandler();
  ConnectStream(std::make_unique<TKwVioHttp>(handler, httpOptions_, proxyOptions_, host, port, ipVersion),
                connectTimeout);
}

TKwIOHandler* TNetHttpsTransport::GetIOHandler() {
  if (ioHandler_ == nullptr) RaiseNetException(net_msg::sIOHandlerMissing);
  return ioHandler_;
}

}  // namespace kw
