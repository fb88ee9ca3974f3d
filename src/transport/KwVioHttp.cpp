/*
 * Carries a byte stream through a script on a web server, with a separate HTTP request for each
 * command, told apart by the letter in its "a" parameter. Connect holds one request open on a
 * worker thread while test commands ask for the tunnel's port; later commands carry that port in
 * their URL. Reads, writes and status commands run on the caller's thread, while a timer thread
 * sends keep-alives when the tunnel is idle. A keep-alive failure is stored under streamLock_ and
 * thrown by a later command. tunnelClosed_ gates the traffic, and Close sets it before it sends
 * the closing command.
 */
#include "transport/KwVioHttp.h"

#include <chrono>
#include <climits>
#include <random>

#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "transport/KwHttp.h"
#include "transport/KwHttpParser.h"
#include "transport/KwTransportMessages.h"

namespace kw {

namespace {

const char* const kCannotEstablish = "Cannot establish HTTP connection";
const char* const kInvalidConnectReply = "Invalid HTTP script response on connection";
const char* const kNoSuccessFlag = "Invalid script response. Failed to read success flag";
const char* const kScriptError = "HTTP script reported error";
const char* const kScriptUnknownError = "HTTP script unknown error: ";

// Pause between failed test or status commands, so a failing server is not
// hammered.
constexpr int kRetryPauseMs = 50;
// Status commands that fail in a row before the tunnel counts as lost.
constexpr int kMaxStatusFailures = 3;
// First wait for the answer to a test command, in seconds; it doubles after
// each try that got no answer in time, up to the connect time-out.
constexpr int32_t kFirstTestWaitSeconds = 1;

// One read may return fewer bytes than asked, so this loops until count is reached or a read
// yields nothing. A smaller total therefore means that the body ended early, and callers that need
// a fixed length must compare it.
int32_t ReadBody(TKwHttpWebResponse& r, uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  while (total < count) {
    int32_t n = r.ReadBuffer(buffer, total, count - total);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

bool ParseInt(const std::string& text, int32_t& value) {
  std::string t = TrimText(text);
  if (t.empty()) return false;
  size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    // Testing after each digit keeps v far from overflowing 64 bits. The sign is applied later, so
    // -2147483648 is refused too. On failure value stays as it was.
    if (v > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(t[0] == '-' ? -v : v);
  return true;
}

}  // namespace

// Keep-alive thread: calls back once the tunnel has been idle for nine
// tenths of the interval.
class TTimerThread {
 public:
  TTimerThread(int32_t interval, std::function<void()> callback)
      : interval_(interval > 0 ? interval : 1), callback_(std::move(callback)) {
    // Must come before the thread starts: with lastActivity_ still 0 the tunnel could look long
    // idle and a keep-alive would go out at once.
    Touch();
    thread_ = std::thread([this] { Execute(); });
  }
  ~TTimerThread() {
    Terminate();
    if (thread_.joinable()) {
      if (IsCurrentThread())
        thread_.detach();
      else
        thread_.join();
    }
  }
  void Touch() { lastActivity_.store(vio_detail::MonotonicMs()); }
  void Terminate() {
    // The flag is set before the event, so that the loop sees it when it wakes and does not go
    // back to waiting.
    terminated_.store(true);
    wake_.Set();
  }
  bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  // Checks in steps of a tenth of the interval and fires when less than one step is left. With
  // 20000 ms the step is 2000 and the call comes once the idle time reaches 18000 ms. The callback
  // has to end in a Touch, or the next pass would call it again immediately; SendKeepAlive does so
  // while the tunnel is open.
  void Execute() {
    int64_t d = interval_ / 10;
    if (d < 1) d = 1;
    while (!terminated_.load()) {
      while (!terminated_.load() && vio_detail::MonotonicMs() - lastActivity_.load() + d < interval_) wake_.Wait(d);
      if (terminated_.load()) break;
      callback_();
    }
  }
  int64_t interval_;
  std::function<void()> callback_;
  std::atomic<int64_t> lastActivity_{0};
  std::atomic<bool> terminated_{false};
  vio_detail::ManualResetEvent wake_;
  std::thread thread_;
};

TKwVioHttp::TKwVioHttp(TKwIOHandler* ioHandler, const THttpOptions* httpOptions,
                       const TProxyOptions* proxyOptions, const std::string& host, int32_t port,
                       TIPVersion ipVersion)
    : ioHandler_(ioHandler), host_(host), port_(port), ipVersion_(ipVersion) {
  if (httpOptions) httpOptions_.Assign(*httpOptions);
  if (proxyOptions) proxyOptions_.Assign(*proxyOptions);
  std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      std::random_device{}());
  std::uniform_int_distribution<int> part(0, 999999);
  // The id is drawn once per object and goes into both URLs, so repeated tries in Connect present
  // the same one.
  std::string id = std::to_string(part(random)) + "_" + std::to_string(part(random));
  baseUrl_ = TrimText(httpOptions_.Url);
  auto endsWith = [&](const std::string& tail) {
    return baseUrl_.size() >= tail.size() && baseUrl_.compare(baseUrl_.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The query is appended directly to this URL: "tunnel" becomes "tunnel/" and then "tunnel/?a=t",
  // while "tunnel.php" is left alone. The comparison is case-sensitive.
  if (!endsWith("/") && !endsWith(".php")) baseUrl_ += "/";
  // The host is encoded so that it cannot add parameters of its own.
  std::string target = TJtHttpParser::UrlEncode(host);
  testUrl_ = baseUrl_ + Format("?a=t&s=%s&p=%d&id=%s", {target, port, id});
  connectUrl_ = baseUrl_ + Format("?a=c&s=%s&p=%d&id=%s", {target, port, id});
  connectRequest_ = CreateRequest(connectUrl_);
  // Wakes Connect, which holds back its test commands until the connect request has its
  // connection.
  connectRequest_->OnConnected = [this](TKwHttpWebRequest*) { connectEvent_.Set(); };
}

TKwVioHttp::~TKwVioHttp() {
  CloseForDestroy();
  // Close only stops the timer when it runs on the timer's own thread, so the object may still be
  // here. It has to go before the members its callback uses.
  timer_.reset();
  pendingResponse_.reset();
}

void TKwVioHttp::SetIPVersion(TIPVersion value) {
  if (GetConnected()) {
    SetLastError(msg::kCannotChangeIPVersion, 0);
    throw SocketException(msg::kCannotChangeIPVersion);
  }
  ipVersion_ = value;
}

// Turns the script's keep-alive seconds into milliseconds, leaving room for a receive time-out r,
// taken as 7 if unset. With r = 15, a k of 60 gives 45000, but a k of 20 is not above 2 * r and is
// halved to 10000. The result is at least one second, and 2LL keeps the doubling from overflowing.
int32_t TKwVioHttp::KeepAliveFor(int32_t k, int32_t receiveTimeout) {
  int32_t r = receiveTimeout > 0 ? receiveTimeout : 7;
  k = (2LL * r < k) ? k - r : k / 2;
  if (k < 1) k = 1;
  int64_t ms = static_cast<int64_t>(k) * 1000;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

std::string TKwVioHttp::CommandUrl(char letter) const { return baseUrl_ + "?a=" + std::string(1, letter); }

std::unique_ptr<TKwHttpWebRequest> TKwVioHttp::CreateRequest(const std::string& url) {
  // Expects a URL that already has a query, as "&port=" is simply added. The port is read now, so
  // a request made before ParseTestReply does not carry the new one.
  auto r = std::make_unique<TKwHttpWebRequest>(url + "&port=" + std::to_string(tunnelPort_));
  r->SetIOHandler(ioHandler_);
  r->SSLOptions().IgnoreServerCertificateValidity = httpOptions_.TrustServerCertificate;
  r->SSLOptions().IgnoreServerCertificateConstraints = httpOptions_.TrustServerCertificate;
  r->SSLOptions().TrustServerCertificate = httpOptions_.TrustServerCertificate;
  r->SetIPVersion(ipVersion_);
  r->SetReadWriteTimeout(receiveTimeout_);
  r->SetContentType("application/octet-stream");
  // Read and status commands repeat the same URL, so a cached reply would hand back old stream
  // data.
  r->CachePolicy().Level = clNoCacheNoStore;
  r->Credentials().UserName = httpOptions_.Username;
  r->Credentials().Password = httpOptions_.Password;
  // The proxy's kind goes along: without it a SOCKS proxy would be
  // spoken to as an HTTP proxy and every command would fail.
  r->Proxy().Address = proxyOptions_.Hostname;
  r->Proxy().Port = proxyOptions_.Port;
  r->Proxy().SocksVersion = proxyOptions_.SocksVersion;
  r->Proxy().Credentials().UserName = proxyOptions_.Username;
  r->Proxy().Credentials().Password = proxyOptions_.Password;
  return r;
}

// A reply starts with a three-byte flag. After "OK:" the response stands at the first data byte,
// ready for the caller. "ER:no route" throws "no route"; a page starting "<html>" throws the
// unknown-error text followed by what was read, at most 1024 bytes beyond the flag.
void TKwVioHttp::ReadScriptFlag(TKwHttpWebResponse& response) {
  uint8_t flag[3];
  if (ReadBody(response, flag, 3) < 3) throw HttpException(kNoSuccessFlag);
  std::string text(reinterpret_cast<char*>(flag), 3);
  if (text == "OK:") return;
  uint8_t rest[1024];
  int32_t n = ReadBody(response, rest, 1024);
  std::string more(reinterpret_cast<char*>(rest), static_cast<size_t>(n));
  if (text == "ER:") throw HttpException(more.empty() ? std::string(kScriptError) : more);
  throw HttpException(kScriptUnknownError + text + more);
}

// A bad flag ends the whole tunnel, not just this command. Close sends a command that comes
// through here again, but tunnelClosed_ is set by then, so the inner Close returns early and the
// recursion stops. The first error is the one rethrown.
void TKwVioHttp::CheckScriptReply(TKwHttpWebResponse& response) {
  try {
    ReadScriptFlag(response);
  } catch (...) {
    try {
      Close();
    } catch (...) {
    }
    throw;
  }
}

// Returns the response with its flag already consumed. A negative timeout keeps the receive
// time-out set by CreateRequest. Keep-alive and close pass raiseStored as false, since an earlier
// keep-alive error is meant for the thread that reads or writes.
std::unique_ptr<TKwHttpWebResponse> TKwVioHttp::SendCommand(const std::string& url, char letter,
                                                             bool raiseStored, int32_t timeout) {
  (void)letter;
  if (raiseStored) RaiseStoredError();
  auto request = CreateRequest(url);
  if (timeout >= 0) request->SetReadWriteTimeout(timeout);
  request->SetMethod(rmGET);
  std::unique_ptr<TKwHttpWebResponse> response = request->GetResponse();
  CheckScriptReply(*response);
  return response;
}

// Expects two numbers, each ended by a line feed: "5010\n60\n" gives port 5010 and 60 seconds. The
// second line feed is required, so a reply cut off inside the number is refused instead of
// yielding a shorter value. The first search starts at 1 because the port needs at least one
// character.
void TKwVioHttp::ParseTestReplyText(const std::string& text, int32_t& port, int32_t& keepAliveSeconds) {
  if (text.size() < 4) throw HttpException(kInvalidConnectReply);
  size_t lf1 = text.find('\n', 1);
  if (lf1 == std::string::npos) throw HttpException(kInvalidConnectReply);
  size_t lf2 = text.find('\n', lf1 + 1);
  if (lf2 == std::string::npos) throw HttpException(kInvalidConnectReply);
  if (!ParseInt(text.substr(0, lf1), port) || !ParseInt(text.substr(lf1 + 1, lf2 - lf1 - 1), keepAliveSeconds))
    throw HttpException(kInvalidConnectReply);
}

void TKwVioHttp::ReadTestReply(TKwHttpWebResponse& response, int32_t& port, int32_t& keepAliveSeconds) {
  uint8_t buf[64];
  int32_t n = ReadBody(response, buf, 64);
  ParseTestReplyText(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), port, keepAliveSeconds);
}

// Unlike ReadScriptFlag, takes any other three-byte flag as "no data yet", not as an error, so
// WaitForData simply asks again.
bool TKwVioHttp::ReadStatusFlag(TKwHttpWebResponse& response) {
  uint8_t flag[3];
  if (ReadBody(response, flag, 3) < 3) throw HttpException(kNoSuccessFlag);
  return std::string(reinterpret_cast<char*>(flag), 3) == "OK:";
}

void TKwVioHttp::ParseTestReply(TKwHttpWebResponse& response) {
  int32_t port = 0, seconds = 0;
  // Parsed into locals first, so a malformed reply leaves the port and the interval untouched.
  ReadTestReply(response, port, seconds);
  tunnelPort_ = port;
  keepAliveInterval_ = KeepAliveFor(seconds, receiveTimeout_);
}

// Runs on the connector thread, where an escaping exception would end the program, so failures are
// swallowed. Connect learns the reason from the request's last status instead.
void TKwVioHttp::SendConnectRequest() {
  try {
    connectRequest_->SetReadWriteTimeout(connectionTimeout_ > 0 ? connectionTimeout_ : 30);
    connectRequest_->SetMethod(rmGET);
    auto response = connectRequest_->GetResponse();
    response.reset();
  } catch (...) {
  }
  try {
    connectRequest_->Disconnect();
  } catch (...) {
  }
  connectEvent_.Set();  // also when the request failed before it was sent
}

// Makes up to three attempts, each with one held connect request and repeated test commands until
// one succeeds, the limit passes or the connect request ends. On failure the last error is set and
// the exception goes to the caller.
void TKwVioHttp::Connect() {
  TryConnect();
  SetLastError("", LastErrorCode());
  KW_ASSERT(!timer_, "KwVioHttp");
  int64_t limit = static_cast<int64_t>(connectionTimeout_) * 1000;
  if (limit > INT32_MAX) limit = INT32_MAX;
  bool success = false;
  std::string cause;
  // Why the last test command failed: the cause when the connect request
  // gives none.
  std::string testFailure;
  // The script answers a test command at once, but a web server may take it
  // on the connection of the held connect request's worker and never run it
  // (PHP's built-in server does): a try that is not answered in time is sent
  // again on a new connection, waiting longer each time.
  const int32_t longestTestWait = connectionTimeout_ > 0 ? connectionTimeout_ : kFirstTestWaitSeconds;
  int32_t testWait = kFirstTestWaitSeconds < longestTestWait ? kFirstTestWaitSeconds : longestTestWait;
  try {
    // The request was created in the constructor, so a version set since then has to be passed on
    // here.
    connectRequest_->SetIPVersion(ipVersion_);
    for (int attempt = 0; attempt < 3 && !success; ++attempt) {
      connectEvent_.Reset();
      int64_t start = vio_detail::MonotonicMs();
      // The connector thread writes to this local, so it must be joined before the attempt's scope
      // ends.
      std::atomic<bool> done{false};
      std::thread connector([this, &done] {
        SendConnectRequest();
        done.store(true);
      });
      // May wait without limit because SendConnectRequest sets the event on failure as well.
      connectEvent_.Wait(-1);
      for (;;) {
        if (limit > 0 && vio_detail::MonotonicMs() - start >= limit) break;
        const int64_t tried = vio_detail::MonotonicMs();
        try {
          auto response = SendCommand(testUrl_, 't', true, testWait);
          ParseTestReply(*response);
          success = true;
          break;
        } catch (const std::exception& e) {
          testFailure = e.what();
        } catch (...) {
        }
        // Only a try that used up its whole wait makes the next one longer; a quick refusal does
        // not. With a connect time-out of 15 the waits run 1, 2, 4, 8, 15.
        if (vio_detail::MonotonicMs() - tried >= static_cast<int64_t>(testWait) * 1000)
          testWait = testWait < longestTestWait / 2 ? testWait * 2 : longestTestWait;
        // Once the connect request has ended, further test commands in this attempt are pointless.
        // An scOK status explains nothing, so the cause stays empty and testFailure is used
        // instead.
        if (done.load()) {
          cause = connectRequest_->GetLastStatus() == scOK ? std::string() : connectRequest_->LastStatusText();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
      }
      // Let the connect request go (the script keeps its connection) and
      // wait for the connector; repeat the abort for a connection it may
      // have opened meanwhile.
      while (!done.load()) {
        connectRequest_->Abort();
        for (int i = 0; i < 10 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      connector.join();
    }
  } catch (const std::exception& e) {
    SetLastError(e.what(), LastErrorCode());
    throw;
  }
  if (!success) {
    if (cause.empty()) cause = testFailure;
    std::string message = std::string(kCannotEstablish) + (cause.empty() ? std::string() : ": " + cause);
    SetLastError(message, LastErrorCode());
    throw HttpException(message);
  }
  // Must precede the timer, because a keep-alive that finds the tunnel closed stops the timer for
  // good.
  tunnelClosed_.store(false);
  timer_ = std::make_unique<TTimerThread>(keepAliveInterval_, [this] { SendKeepAlive(); });
  TouchActivity();
}

void TKwVioHttp::TouchActivity() {
  if (timer_) timer_->Touch();
}

void TKwVioHttp::SendKeepAlive() {
  if (tunnelClosed_.load()) {
    if (timer_) timer_->Terminate();
    return;
  }
  try {
    SendCommand(CommandUrl('l'), 'l', false, 30).reset();
  } catch (const std::exception& e) {
    auto stored = std::make_unique<StoredError>();
    // The kind is kept so that RaiseStoredError can rebuild the same exception type on another
    // thread.
    stored->kind = dynamic_cast<const SocketException*>(&e) ? 1 : dynamic_cast<const HttpException*>(&e) ? 2 : 3;
    stored->message = e.what();
    std::lock_guard<std::mutex> g(streamLock_);
    storedError_ = std::move(stored);
  }
  // Also needed after a failure: the idle time would otherwise still be over the threshold and the
  // timer would fire again without a pause.
  TouchActivity();
}

void TKwVioHttp::RaiseStoredError() {
  std::unique_ptr<StoredError> stored;
  {
    std::lock_guard<std::mutex> g(streamLock_);
    // Moved out under the lock, so a stored error is thrown once and the lock is free by then.
    stored = std::move(storedError_);
  }
  if (!stored) return;
  if (stored->kind == 1) throw SocketException(stored->message);
  if (stored->kind == 2) throw HttpException(stored->message);
  throw Exception(stored->message);
}

// Does not pass standard exceptions on: a failure becomes the last error and the bytes read so far
// are returned. A response with more data than fits is kept for the next call. With a body of 100
// bytes and a count of 60, the first call returns 60 and keeps it; the second reads the other 40
// without a new command.
int32_t TKwVioHttp::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  if (tunnelClosed_.load() || count == 0) return 0;
  SetLastError("", LastErrorCode());
  std::unique_ptr<TKwHttpWebResponse> response = std::move(pendingResponse_);
  int32_t n = 0;
  try {
    if (!response) {
      response = SendCommand(CommandUrl('r'), 'r', true, -1);
      TouchActivity();
    }
    n = response->ReadBuffer(buffer, offset, count);
    if (n == count && response->WaitForData(0)) pendingResponse_ = std::move(response);
  } catch (const std::exception& e) {
    SetLastError(e.what(), LastErrorCode());
  }
  return n;
}

void TKwVioHttp::SendWriteCommand(const uint8_t* buffer, int32_t offset, int32_t count) {
  RaiseStoredError();
  auto request = CreateRequest(CommandUrl('w'));
  request->SetMethod(rmPOST);
  request->SetContentLength(count);
  request->WriteBuffer(buffer, offset, count);
  auto response = request->GetResponse();
  CheckScriptReply(*response);
  TouchActivity();
}

// Returns the bytes of the chunks the script confirmed. If the second of three chunks fails, the
// result is kMaxWriteChunk and the last error says why; the failed chunk counts as nothing.
int32_t TKwVioHttp::WriteNoWait(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (tunnelClosed_.load()) return 0;
  int32_t result = 0;
  while (count > 0) {
    int32_t chunk = count < kMaxWriteChunk ? count : kMaxWriteChunk;
    SetLastError("", LastErrorCode());
    try {
      SendWriteCommand(buffer, offset, chunk);
    } catch (const std::exception& e) {
      SetLastError(e.what(), LastErrorCode());
      break;
    }
    result += chunk;
    offset += chunk;
    count -= chunk;
  }
  return result;
}

bool TKwVioHttp::WaitForData(int32_t timeoutMs) {
  if (pendingResponse_) return true;
  // A status command costs a round trip, so a caller that will not wait is told only about data
  // already held.
  if (timeoutMs == 0) return false;
  int failures = 0;
  while (!tunnelClosed_.load()) {
    std::unique_ptr<TKwHttpWebResponse> response;
    try {
      auto request = CreateRequest(CommandUrl('s'));
      request->SetReadWriteTimeout(15);
      request->SetMethod(rmGET);
      response = request->GetResponse();
      // Only failures in a row count towards giving up.
      failures = 0;
    } catch (const std::exception& e) {
      // The status command is sent again, but a tunnel whose server keeps
      // failing is given up rather than polled for ever.
      if (++failures >= kMaxStatusFailures) {
        SetLastError(e.what(), LastErrorCode());
        try {
          Close();
        } catch (...) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
      continue;
    }
    if (ReadStatusFlag(*response)) {
      TouchActivity();
      return true;
    }
  }
  // The tunnel is closed here. Answering true lets the caller go on to read, where ReadNoWait
  // returns 0, instead of waiting for data that cannot come.
  return true;
}

void TKwVioHttp::Close() {
  {
    // Guards only the switch of the flag, so one caller sends the closing command and the lock is
    // not held during the request.
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (tunnelClosed_.load()) {
      TKwVio::Close();
      return;
    }
    tunnelClosed_.store(true);
  }
  try {
    // One second at most and errors are ignored, since the tunnel counts as closed on this side
    // whatever the script answers.
    SendCommand(CommandUrl('x'), 'x', false, 1).reset();
  } catch (...) {
  }
  TKwVio::Close();
  {
    std::lock_guard<std::mutex> g(streamLock_);
    storedError_.reset();
  }
  // Must stay outside streamLock_: freeing the timer joins its thread, which may be waiting for
  // that lock to store an error.
  if (timer_) {
    if (timer_->IsCurrentThread())
      timer_->Terminate();  // freed later by the owner
    else
      timer_.reset();
  }
  pendingResponse_.reset();
}

}  // namespace kw
