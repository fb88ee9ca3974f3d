// Byte stream over one socket descriptor: connection settings (host,
// port, bind address, IP version, time-outs, buffer sizes), the readiness
// wait and closing. The TCP stream adds the connect.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/KwOptions.h"
#include "base/KwVio.h"
#include "transport/KwSocketApi.h"

namespace kw {

class TKwVioSocket : public TKwVio {
 public:
  static constexpr int32_t kDefaultReceiveTimeout = 30;
  static constexpr int32_t kDefaultBufferSize = 8192;

  TKwVioSocket();
  TKwVioSocket(const std::string& host, int32_t port, TIPVersion ipVersion);
  ~TKwVioSocket() override;

  int32_t GetConnectionTimeout() override { return connectionTimeout_; }
  void SetConnectionTimeout(int32_t value) override { connectionTimeout_ = value; }
  int32_t GetSendTimeout() override { return sendTimeout_; }
  void SetSendTimeout(int32_t value) override;
  int32_t GetReceiveTimeout() override { return receiveTimeout_; }
  void SetReceiveTimeout(int32_t value) override;
  bool GetConnected() override { return handle_.load() != kInvalidSocket; }
  void Shutdown() override;
  void Abort() override { CloseSocket(); }
  bool WaitForData(int32_t timeoutMs) override;
  // Closes the descriptor under the socket lock and marks the stream
  // aborted; callable from any thread.
  virtual void CloseSocket();

  // Refused while connected.
  void SetBindAddress(const std::string& value);
  void SetHost(const std::string& value);
  void SetPort(int32_t value);
  void SetIPVersion(TIPVersion value);
  void SetSendBuffer(int32_t bytes);
  void SetReceiveBuffer(int32_t bytes);

  const std::string& BindAddress() const { return bindAddress_; }
  const std::string& Host() const { return host_; }
  int32_t Port() const { return port_; }
  TIPVersion IPVersion() const { return ipVersion_; }
  int32_t SendBuffer() const { return sendBuffer_; }
  int32_t ReceiveBuffer() const { return receiveBuffer_; }
  TSocketHandle GetHandle() const { return handle_.load(); }

 protected:
  [[noreturn]] void RefuseChange(const char* message);

  std::string bindAddress_;
  std::string host_;
  int32_t port_ = 0;
  int32_t connectionTimeout_ = 0;
  int32_t sendTimeout_ = 0;
  int32_t receiveTimeout_ = kDefaultReceiveTimeout;
  int32_t sendBuffer_ = kDefaultBufferSize;
  int32_t receiveBuffer_ = kDefaultBufferSize;
  TIPVersion ipVersion_ = ivIPv4;
  std::recursive_mutex socketLock_;  // guards the handle and the aborted flag
  std::atomic<TSocketHandle> handle_{kInvalidSocket};
  std::atomic<bool> aborted_{false};
  // The receive time-out (ms) the socket holds for sliced waits; 0 when it
  // holds receiveTimeout_.
  std::atomic<int32_t> waitSliceMs_{0};
};

}  // namespace kw
