// Byte stream that carries one TCP conversation through a tunnel script on
// a web server: every read, write, wait and keep-alive is an HTTP request
// to the script, which holds the real connection and relays the bytes.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/KwIOHandler.h"
#include "base/KwOptions.h"
#include "base/KwVio.h"
#include "base/KwVioSync.h"

namespace kw {

class TKwHttpWebRequest;
class TKwHttpWebResponse;
class TTimerThread;

class TKwVioHttp : public TKwVio {
 public:
  static constexpr int32_t kMaxWriteChunk = 2097152;

  TKwVioHttp(TKwIOHandler* ioHandler, const THttpOptions* httpOptions, const TProxyOptions* proxyOptions,
             const std::string& host, int32_t port, TIPVersion ipVersion);
  ~TKwVioHttp() override;

  int32_t GetConnectionTimeout() override { return connectionTimeout_; }
  void SetConnectionTimeout(int32_t value) override { connectionTimeout_ = value; }
  int32_t GetSendTimeout() override { return sendTimeout_; }
  void SetSendTimeout(int32_t value) override { sendTimeout_ = value; }
  int32_t GetReceiveTimeout() override { return receiveTimeout_; }
  void SetReceiveTimeout(int32_t value) override { receiveTimeout_ = value; }
  bool GetConnected() override { return !tunnelClosed_.load(); }
  void Connect() override;
  void Close() override;
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) override;
  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count) override {
    return WriteNoWait(buffer, offset, count);
  }
  bool WaitForData(int32_t timeoutMs) override;

  void SetIPVersion(TIPVersion value);
  const std::string& BaseUrl() const { return baseUrl_; }
  const std::string& TestUrl() const { return testUrl_; }
  int32_t TunnelPort() const { return tunnelPort_; }
  int32_t KeepAliveInterval() const { return keepAliveInterval_; }
  // The keep-alive interval for a test reply's keep-alive seconds.
  static int32_t KeepAliveFor(int32_t seconds, int32_t receiveTimeout);
  // Parses the body of a test reply after "OK:" into port and seconds.
  static void ParseTestReplyText(const std::string& text, int32_t& port, int32_t& keepAliveSeconds);

  // The script's replies, read from the body of its HTTP response:
  // the success flag "OK:" (else "ER:" and the script's error text, or
  // anything else as an unknown error), raised as HttpException;
  static void ReadScriptFlag(TKwHttpWebResponse& response);
  // the rest of a test reply: tunnel port and keep-alive seconds;
  static void ReadTestReply(TKwHttpWebResponse& response, int32_t& port, int32_t& keepAliveSeconds);
  // a status reply: whether the flag is "OK:" (data waiting).
  static bool ReadStatusFlag(TKwHttpWebResponse& response);

 private:
  struct StoredError {
    int kind = 0;  // 1 socket, 2 http, 3 other
    std::string message;
  };
  std::unique_ptr<TKwHttpWebRequest> CreateRequest(const std::string& url);
  std::unique_ptr<TKwHttpWebResponse> SendCommand(const std::string& url, char letter, bool raiseStored,
                                                  int32_t timeout);
  void CheckScriptReply(TKwHttpWebResponse& response);
  void ParseTestReply(TKwHttpWebResponse& response);
  void SendConnectRequest();
  void SendKeepAlive();
  void SendWriteCommand(const uint8_t* buffer, int32_t offset, int32_t count);
  void RaiseStoredError();
  void TouchActivity();
  std::string CommandUrl(char letter) const;

  TKwIOHandler* ioHandler_;
  THttpOptions httpOptions_;
  TProxyOptions proxyOptions_;
  std::string host_;
  int32_t port_;
  std::string baseUrl_, testUrl_, connectUrl_;
  int32_t tunnelPort_ = 0;
  std::atomic<bool> tunnelClosed_{true};
  std::unique_ptr<TKwHttpWebRequest> connectRequest_;
  std::unique_ptr<TKwHttpWebResponse> pendingResponse_;
  int32_t connectionTimeout_ = 30;
  int32_t sendTimeout_ = 0;
  int32_t receiveTimeout_ = 30;
  int32_t keepAliveInterval_ = 0;
  std::mutex streamLock_;
  std::unique_ptr<StoredError> storedError_;
  TIPVersion ipVersion_;
  vio_detail::ManualResetEvent connectEvent_;
  std::unique_ptr<TTimerThread> timer_;
};

}  // namespace kw
