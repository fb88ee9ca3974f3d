/*
 * Runs HTTP exchanges over a secure connection: checks the request settings, connects or takes a
 * pooled connection, writes head and body, and parses the reply. GetResponse drives this in a loop
 * that covers the proxy tunnel, reconnects and redirects. The returned response holds its own
 * reference to the connection, and the caller pulls the body from it afterwards. Body reads depend
 * on ContentLength, BytesRead and Chunked as ReadHeaders left them. Request setters that call
 * CheckNotExecuted refuse changes while the request holds a connection, and destroying the
 * response drains a pooled connection before giving it back.
 */
#include "transport/KwHttp.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "base/CLRClasses.Encoding.h"
#include "base/KwCancellationToken.h"
#include "base/KwFormat.h"
#include "base/KwInternetDate.h"
#include "transport/KwBasicAuth.h"
#include "transport/KwHttpParser.h"

namespace kw {

namespace {

const char* const kExecuted = "The operation is not allowed when the request is executed";
const char* const kProtectedHeader = "The '%s' header must be modified using the appropriate property or method";
const char* const kBodyWithVerb = "Cannot send a content-body with the %s verb-type";
const char* const kContentLengthNeeded = "ContentLength must be set for POST or PUT requests";
const char* const kChunkedNeeded = "SendChunked must be set when TransferEncoding is set";
const char* const kBinaryChunked = "TransferEncoding can not be 'binary' when SendChunked is set";
const char* const kStreamNeeded = "RequestStream must be assigned when SendChunked is set";
const char* const kStreamNotAllowed = "RequestStream should not be assigned when SendChunked is set";
const char* const kBufferedWithChunked = "Buffered data should not be wrote when SendChunked is set";
const char* const kNoBufferedWrites = "You can not write buffered data when SendChunked is set";
const char* const kWriteContentLength =
    "You must write ContentLength bytes to the request buffer before calling GetResponse";
const char* const kSendCanceled = "Data sending canceled";
const char* const kReadCanceled = "Data reading canceled";
const char* const kUnknownProtocol = "Unknown protocol";
const char* const kLengthInvalid = "Protocol error: message length is invalid";
const char* const kMessageInvalid = "Protocol error: message is invalid";
const char* const kHeaderNotFound = "\"%s\" header field is not found";
const char* const kHeadTooLarge = "HTTP response header is too large";
const char* const kNotAnInteger = "'%s' is not a valid integer value";

// A response head larger than this is refused.
constexpr int64_t kMaxHeadBytes = 1 << 20;
// The body of an error status is kept up to this size.
constexpr int64_t kMaxErrorBody = 1 << 20;

// Indexed by TJtHttpStatusCode, so the order must follow that enumeration. The codes 302, 303 and
// 307 stand here twice, since two enumerators share each of them.
const int16_t kStatusCodes[] = {
    202, 208, 502, 400, 409, 100, 201, 103, 417, 424, 403, 302, 504, 410, 505, 226, 507, 500, 411, 423, 508,
    405, 421, 301, 300, 207, 511, 204, 203, 406, 510, 404, 501, 304, 200, 206, 402, 308, 412, 428, 102, 407,
    302, 307, 303, 416, 413, 431, 408, 414, 205, 303, 503, 101, 307, 429, 401, 451, 422, 415, 306, 426, 305,
    506};
// Catches an enumerator added without its number; it cannot catch entries in the wrong order.
static_assert(sizeof(kStatusCodes) / sizeof(kStatusCodes[0]) == scUnknown);

// These lines are produced from the request's own fields in BuildHeaderText, so a copy in the free
// header collection could be sent a second time.
const char* const kProtectedNames[] = {"Accept", "Cache-Control", "Connection", "Content-Length", "Content-Type",
                                       "Cookie", "Date", "Expect", "From", "Host", "If-Modified-Since", "Port",
                                       "Pragma", "Proxy-Connection", "Range", "Referer", "Transfer-Encoding",
                                       "Upgrade", "User-Agent"};

void AppendHeader(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

// Items joined by ";"; an item with a blank, a control character, ";" or
// a double quote is quoted with inner quotes doubled.
std::string DelimitedText(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(';');
    const std::string& s = items[i];
    bool quote = false;
    // The bytes are compared unsigned, so UTF-8 bytes from 0x80 up do not pass for control
    // characters. The items a=1 and b 2 give a=1;"b 2".
    for (unsigned char c : s)
      if (c <= ' ' || c == ';' || c == '"') quote = true;
    if (!quote) {
      out += s;
      continue;
    }
    out.push_back('"');
    for (char c : s) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

// The scheme is expected with its colon, as TJtUrlParts carries it. An unknown or empty scheme
// gets 80.
int32_t DefaultPort(const std::string& scheme) {
  static const struct {
    const char* scheme;
    int32_t port;
  } table[] = {{"http:", 80},   {"https:", 443},  {"ws:", 80},     {"wss:", 443},    {"ftp:", 21},
               {"telnet:", 23}, {"smtp:", 25},    {"whois:", 43},  {"whois++:", 63}, {"gopher:", 70},
               {"pop3:", 110},  {"nntp:", 119},   {"news:", 119},  {"imap2:", 143},  {"irc:", 194},
               {"wais:", 210},  {"imap3:", 220},  {"ldap:", 389}};
  for (const auto& e : table)
    if (SameTextIgnoringCase(scheme, e.scheme)) return e.port;
  return 80;
}

// Accepts one optional sign and then digits to the end, after trimming. On failure value stays as
// it was, so callers preset it or test the result.
bool ParseInt64(const std::string& text, int64_t& value) {
  std::string t = TrimText(text);
  if (t.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    // Tests before multiplying, so v * 10 plus the digit cannot overflow. With v at
    // 922337203685477580 a 7 still passes and gives INT64_MAX, while an 8 lowers the bound to
    // 922337203685477579 and is refused.
    if (v > (INT64_MAX - (t[i] - '0')) / 10) return false;
    v = v * 10 + (t[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

void SleepSeconds(int32_t s) { std::this_thread::sleep_for(std::chrono::seconds(s)); }

std::string Origin(const TJtUrlParts& u, int32_t port) {
  std::string s = u.Scheme;
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string h = u.Host;
  for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (s.empty() ? "http:" : s) + "//" + h + ":" + std::to_string(port);
}

}  // namespace

int32_t HttpStatusCodeValue(TJtHttpStatusCode status) {
  return status < scUnknown ? kStatusCodes[status] : 0;
}

// The first match wins, so for 302, 303 and 307 the earlier of the two enumerators is returned.
// GetResponse tests allowedStatusCodes_ with that one.
TJtHttpStatusCode HttpStatusFromCode(int32_t code) {
  for (int i = 0; i < scUnknown; ++i)
    if (kStatusCodes[i] == code) return static_cast<TJtHttpStatusCode>(i);
  return scUnknown;
}

// The names must stand in the order of TJtRequestMethod; the index is not checked.
const char* RequestMethodName(TJtRequestMethod method) {
  static const char* const names[] = {"GET", "HEAD", "OPTIONS", "POST", "PUT", "DELETE", "TRACE", "CONNECT", "PATCH"};
  return names[method];
}

// Decides both whether BuildHeaderText writes the Content lines and whether WriteRequest calls
// WriteBody, so head and body agree.
bool MethodMayHaveBody(TJtRequestMethod m) {
  return m == rmOPTIONS || m == rmPOST || m == rmPUT || m == rmDELETE || m == rmTRACE || m == rmPATCH;
}

// A destination of another class is left to the base class to handle.
void TJtRequestCachePolicy::AssignTo(TPersistent& dest) const {
  auto* d = dynamic_cast<TJtRequestCachePolicy*>(&dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->Level = Level;
}

// ------------------------------------------------------ header collections

std::string TJtWebHeaderCollection::BuildHeaderText() {
  // The builder is a member and still holds the text of the previous call.
  builder_.SetLength(0);
  for (int32_t i = 0; i < GetCount(); ++i) {
    builder_.Append(GetName(i));
    builder_.Append(": ");
    builder_.Append(GetValueByIndex(i));
    builder_.Append("\r\n");
  }
  return builder_.ToString();
}

std::string TJtWebHeaderCollection::GetText(const std::string& separator) {
  std::string out;
  for (int32_t i = 0; i < GetCount(); ++i) out += GetName(i) + separator + GetValueByIndex(i) + "\r\n";
  return out;
}

// Replaces the whole content. Each line is cut at its first "=", so A=b=c becomes the name A with
// the value b=c, and a line without "=" becomes a name with an empty value. Blank lines are
// skipped and both CRLF and LF endings are taken.
void TJtWebHeaderCollection::SetText(const std::string& text) {
  Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) {
      size_t eq = line.find('=');
      if (eq == std::string::npos)
        Add(line, "");
      else
        Add(line.substr(0, eq), line.substr(eq + 1));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// An assigned handler replaces the class's own check instead of adding to it.
void TJtWebHeaderCollection::CheckInsert(std::string_view name, std::string_view value) {
  std::string n(name), v(value);
  if (OnCheckNewStrValue) {
    OnCheckNewStrValue(n, v);
    return;
  }
  CheckNewStrValue(n, v);
}

void TJtWebHeaderCollection::CheckNewStrValue(const std::string&, const std::string&) {}

// Compares without regard to case and raises for a protected name; the value plays no part.
void TJtWebRequestHeaderCollection::CheckNewStrValue(const std::string& name, const std::string&) {
  for (const char* p : kProtectedNames)
    if (SameTextIgnoringCase(name, p)) throw Exception(Format(kProtectedHeader, {name}));
}

// For a request the header text is the complete head, fields included, so the work goes to the
// owning request.
std::string TJtWebRequestHeaderCollection::BuildHeaderText() { return owner_->BuildHeaderText(); }

// ------------------------------------------------------------------ request

TKwHttpWebRequest::TKwHttpWebRequest(const std::string& uri) : headers_(this) {
  // requestUri_ keeps the address the caller gave, while currentUri_ moves along with redirects.
  requestUri_ = TrimText(uri);
  currentUri_ = requestUri_;
}

TKwHttpWebRequest::~TKwHttpWebRequest() { SetConnection(nullptr); }

// A held connection is what marks the request as executed. Disconnect, or a GetResponse that
// fails, drops it and so opens the setters again.
void TKwHttpWebRequest::CheckNotExecuted() const {
  if (secureConnection_) throw HttpException(kExecuted);
}

void TKwHttpWebRequest::SetHeaders(const TJtWebHeaderCollection& v) {
  CheckNotExecuted();
  headers_.Clear();
  for (int32_t i = 0; i < v.GetCount(); ++i) headers_.Add(v.GetName(i), v.GetValueByIndex(i));
}

void TKwHttpWebRequest::SetKeepAlive(bool value) {
  CheckNotExecuted();
  if (value == keepAlive_) return;
  keepAlive_ = value;
  UpdateConnectionHeader();
}

void TKwHttpWebRequest::SetReadWriteTimeout(int32_t value) {
  CheckNotExecuted();
  readWriteTimeout_ = value;
}

void TKwHttpWebRequest::SetRequestUri(const std::string& value) {
  CheckNotExecuted();
  requestUri_ = TrimText(value);
  currentUri_ = requestUri_;
}

// Together with SetSendChunked this keeps "binary" and chunked sending apart: here the clash
// raises, there "binary" is replaced by "chunked".
void TKwHttpWebRequest::SetTransferEncoding(const std::string& value) {
  CheckNotExecuted();
  if (sendChunked_ && value == "binary") throw ArgumentException(kBinaryChunked);
  transferEncoding_ = value;
}

// Switching chunked sending off leaves transferEncoding_ alone. If it still says "chunked",
// CheckRequest refuses the request until it is changed.
void TKwHttpWebRequest::SetSendChunked(bool value) {
  CheckNotExecuted();
  sendChunked_ = value;
  if (value && transferEncoding_ == "binary") transferEncoding_ = "chunked";
}

// Keeps "close" and "keep-alive" from contradicting keepAlive_ while working token by token, so
// other tokens in Connection_ can remain. BuildHeaderText calls it again just before writing the
// line, which covers a Connection_ changed since the last SetKeepAlive.
void TKwHttpWebRequest::UpdateConnectionHeader() {
  if (keepAlive_) {
    Connection_ = TJtHttpParser::ReplaceToken(Connection_, "close", "");
    if (!TJtHttpParser::ContainsToken("keep-alive", Connection_))
      Connection_ = TJtHttpParser::ReplaceToken(Connection_, "keep-alive", "keep-alive");
  } else {
    Connection_ = TJtHttpParser::ReplaceToken(Connection_, "keep-alive", "");
    if (!TJtHttpParser::ContainsToken("close", Connection_))
      Connection_ = TJtHttpParser::ReplaceToken(Connection_, "close", "close");
  }
}

// Appends, so several calls build up one body. ContentLength_ is not touched here; the caller has
// to set it to the number of bytes to be sent.
void TKwHttpWebRequest::WriteBuffer(const uint8_t* buffer, int32_t offset, int32_t count) {
  if (sendChunked_) throw HttpException(kNoBufferedWrites);
  if (count <= 0) return;
  requestBuffer_.insert(requestBuffer_.end(), buffer + offset, buffer + offset + count);
}

void TKwHttpWebRequest::WriteData(const TBytes& bytes) {
  WriteBuffer(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
}

void TKwHttpWebRequest::WriteStream(TStream* stream) {
  if (sendChunked_) throw HttpException(kNoBufferedWrites);
  int64_t rest = stream->Size() - stream->Position();
  // Unlike WriteBuffer this replaces what was buffered before. It takes the stream from its
  // current position to its end; a stream already at its end leaves an empty buffer.
  requestBuffer_.assign(static_cast<size_t>(rest > 0 ? rest : 0), 0);
  if (rest > 0) stream->ReadBuffer(requestBuffer_.data(), static_cast<int32_t>(rest));
}

// Name and value are encoded apart, so the first "=" of a line and the joining "&" stay literal.
// The result is appended to the request buffer.
void TKwHttpWebRequest::WriteUrlEncodedParams(const std::vector<std::string>& lines, const Encoding* encoding) {
  if (sendChunked_) throw HttpException(kNoBufferedWrites);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text.push_back('&');
    size_t eq = lines[i].find('=');
    if (eq == std::string::npos) {
      text += TJtHttpParser::UrlEncode(lines[i], encoding);
    } else {
      text += TJtHttpParser::UrlEncode(lines[i].substr(0, eq), encoding) + "=" +
              TJtHttpParser::UrlEncode(lines[i].substr(eq + 1), encoding);
    }
  }
  WriteData(TBytes(text.begin(), text.end()));
}

// Returns what would be sent as a buffered body: bytes beyond ContentLength_ are cut off, and a
// ContentLength_ of -1 leaves the buffer whole.
TBytes TKwHttpWebRequest::GetRequestData() const {
  TBytes copy = requestBuffer_;
  if (ContentLength_ >= 0 && static_cast<size_t>(ContentLength_) < copy.size()) copy.resize(static_cast<size_t>(ContentLength_));
  return copy;
}

// Copies from the start of the buffer on each call; there is no read position. With 10 bytes
// buffered, ContentLength_ 4 and count 8, it copies 4.
int32_t TKwHttpWebRequest::Read(void* buffer, int32_t count) const {
  int64_t n = std::min<int64_t>(count, static_cast<int64_t>(requestBuffer_.size()));
  if (ContentLength_ != -1) n = std::min(n, ContentLength_);
  if (n <= 0) return 0;
  std::memcpy(buffer, requestBuffer_.data(), static_cast<size_t>(n));
  return static_cast<int32_t>(n);
}

int32_t TKwHttpWebRequest::Write(const void* buffer, int32_t count) {
  WriteBuffer(static_cast<const uint8_t*>(buffer), 0, count);
  return count;
}

bool TKwHttpWebRequest::IsSecure() { return secureConnection_ && secureConnection_->GetIsSecure(); }

// May run while another thread is inside GetResponse. The extra reference taken under the lock
// keeps the connection object alive even if SetConnection drops the request's own one meanwhile,
// and disconnecting outside the lock does not hold up SetConnection.
void TKwHttpWebRequest::Abort() {
  TJtSecureConnection* c;
  {
    std::lock_guard<std::mutex> g(connectionLock_);
    c = secureConnection_;
    if (c) c->AddRef();
  }
  if (!c) return;
  c->Disconnect();
  TKwWebHandler::Release(c);
}

// Takes over the caller's reference without adding one, unlike the response's method of the same
// name. The old connection is released after the lock is left, so no teardown runs under it.
void TKwHttpWebRequest::SetConnection(TJtSecureConnection* connection) {
  TJtSecureConnection* old;
  {
    std::lock_guard<std::mutex> g(connectionLock_);
    old = secureConnection_;
    secureConnection_ = connection;
  }
  if (old) TKwWebHandler::Release(old);
}

// An error from Close reaches the caller, but only after the connection is released and the buffer
// emptied, so the request is usable again either way.
void TKwHttpWebRequest::Disconnect() {
  if (secureConnection_) {
    try {
      secureConnection_->Close();
    } catch (...) {
      SetConnection(nullptr);
      requestBuffer_.clear();
      throw;
    }
    SetConnection(nullptr);
  }
  requestBuffer_.clear();
}

std::string TKwHttpWebRequest::BuildHeaderText() {
  std::string out;
  out.reserve(512);
  // PortText keeps its leading colon and is empty for a URL without a port, so plain joining gives
  // host or host:8080.
  AppendHeader(out, "Host", Host_.empty() ? uri_.Host + uri_.PortText : Host_);
  // True only for the tunnel request, where GetResponse has put CONNECT into Method_ and the real
  // verb into savedMethod_. For a caller's own CONNECT both are equal, and the full set of lines
  // is written.
  bool connectExchange = Method_ == rmCONNECT && savedMethod_ != rmCONNECT;
  // Proxy lines go only to the proxy itself: the requests that follow run
  // inside the tunnel and reach the server.
  if (proxy_.IsHttpProxy() && connectExchange) {
    if (keepAlive_) AppendHeader(out, "Proxy-Connection", "keep-alive");
    AppendHeader(out, "Port", std::to_string(uriPort_));
    const TJtNetworkCredential& pc = proxy_.Credentials();
    if (!pc.UserName.empty() && !pc.Password.empty())
      AppendHeader(out, "Proxy-Authorization", "Basic " + BasicCredentials(pc.UserName, pc.Password));
  }
  // The tunnel request is addressed to the proxy, so the server's credentials, the cookies and the
  // caller's own headers are held back for the request sent through the tunnel.
  if (!connectExchange) {
    if (cachePolicy_.Level == clNoCacheNoStore) {
      AppendHeader(out, "Cache-Control", "no-store,no-cache");
      AppendHeader(out, "Pragma", "no-cache");
    } else if (cachePolicy_.Level == clReload) {
      AppendHeader(out, "Cache-Control", "no-cache");
      AppendHeader(out, "Pragma", "no-cache");
    }
    if (!credentials_.UserName.empty() && !credentials_.Password.empty())
      AppendHeader(out, "Authorization", "Basic " + BasicCredentials(credentials_.UserName, credentials_.Password));
    if (!Upgrade_.empty()) AppendHeader(out, "Upgrade", Upgrade_);
    UpdateConnectionHeader();
    if (!Connection_.empty()) AppendHeader(out, "Connection", Connection_);
    // Zero stands for a date that was not set.
    if (Date_ != 0) AppendHeader(out, "Date", FormatHttpDate(Date_));
    if (!transferEncoding_.empty()) AppendHeader(out, "Transfer-Encoding", transferEncoding_);
    if (!Accept_.empty()) AppendHeader(out, "Accept", Accept_);
    if (!Expect_.empty()) AppendHeader(out, "Expect", Expect_);
    if (!From_.empty()) AppendHeader(out, "From", From_);
    if (IfModifiedSince_ != 0) AppendHeader(out, "If-Modified-Since", FormatHttpDate(IfModifiedSince_));
    if (!Range_.empty()) AppendHeader(out, "Range", Range_);
    if (!Referer_.empty()) AppendHeader(out, "Referer", Referer_);
    if (!Cookies_.empty()) AppendHeader(out, "Cookie", DelimitedText(Cookies_));
    if (MethodMayHaveBody(Method_)) {
      if (!ContentType_.empty()) AppendHeader(out, "Content-Type", ContentType_);
      // A chunked body carries its own framing, so no length is announced; ContentLength_ then
      // merely limits how much is sent.
      if (ContentLength_ >= 0 && !sendChunked_) AppendHeader(out, "Content-Length", std::to_string(ContentLength_));
    }
    // ItemsText and not BuildHeaderText, because the latter calls back into this method and would
    // recurse without end.
    out += headers_.ItemsText();
  }
  if (!UserAgent_.empty()) AppendHeader(out, "User-Agent", UserAgent_);
  return out;
}

void TKwHttpWebRequest::CheckRequest() {
  // -1 means that no length was set, so even an explicit length of 0 is refused for GET and HEAD.
  if ((Method_ == rmGET || Method_ == rmHEAD) && (ContentLength_ >= 0 || sendChunked_))
    throw HttpException(Format(kBodyWithVerb, {RequestMethodName(Method_)}));
  // A POST or PUT with an empty body must say so with a ContentLength_ of 0.
  if ((Method_ == rmPOST || Method_ == rmPUT) && ContentLength_ == -1 && !sendChunked_)
    throw HttpException(kContentLengthNeeded);
  if (sendChunked_) {
    if (!requestStream_ && !OnGetNextChunkData) throw HttpException(kStreamNeeded);
    // WriteBody uses requestBuffer_ as its read block for requestStream_, which would overwrite
    // buffered data.
    if (!requestBuffer_.empty()) throw HttpException(kBufferedWithChunked);
  } else {
    if (requestStream_) throw HttpException(kStreamNotAllowed);
    // WriteBody reads ContentLength_ bytes straight from the buffer, so fewer would run past its
    // end. More are allowed; the surplus is not sent.
    if (ContentLength_ > 0 && static_cast<int64_t>(requestBuffer_.size()) < ContentLength_)
      throw HttpException(kWriteContentLength);
    if (transferEncoding_ == "chunked") throw HttpException(kChunkedNeeded);
  }
}

void TKwHttpWebRequest::SplitUri() {
  uri_ = TJtHttpParser::ParseURL(currentUri_);
  if (uri_.Scheme.empty()) uri_.Scheme = "http:";
  // A user or password in the URL replaces both parts of the credentials set before.
  if (!uri_.User.empty() || !uri_.Password.empty()) {
    credentials_.UserName = uri_.User;
    credentials_.Password = uri_.Password;
  }
  if (uri_.PortText.size() > 1) {
    int64_t port = 0;
    // The colon is skipped before parsing: ":8443" gives 8443, while ":0", ":70000" and ":x" give
    // 0. A lone ":" counts as no port and takes the scheme's default.
    uriPort_ = ParseInt64(uri_.PortText.substr(1), port) && port > 0 && port <= 65535 ? static_cast<int32_t>(port) : 0;
  } else {
    uriPort_ = DefaultPort(uri_.Scheme);
  }
}

// The handler sees bytesSent_ without the block about to go out and can stop it before any of it
// is written. The token is looked at after the write, so a cancelled request has still sent this
// block.
void TKwHttpWebRequest::SendData(const uint8_t* data, int32_t n, TJtCancellationToken* token) {
  if (BeforeSendData) {
    bool cancel = false;
    BeforeSendData(this, bytesSent_, ContentLength_, cancel);
    if (cancel) throw OperationCanceledException(kSendCanceled);
  }
  secureConnection_->Write(data, 0, n);
  bytesSent_ += n;
  if (token) token->ThrowIfCancellationRequested();
}

void TKwHttpWebRequest::WriteBody(TJtCancellationToken* token) {
  // The body may be sent again after a reconnect or redirect, so counting starts afresh.
  bytesSent_ = 0;
  if (!sendChunked_) {
    // With ContentLength_ 10 and SendBlockSize_ 4 the blocks are 4, 4 and 2. A ContentLength_ of
    // -1, possible for DELETE or OPTIONS, sends nothing.
    while (bytesSent_ < ContentLength_) {
      int64_t n = ContentLength_ - bytesSent_;
      if (SendBlockSize_ > 0 && SendBlockSize_ < n) n = SendBlockSize_;
      if (n > INT32_MAX) n = INT32_MAX;
      SendData(requestBuffer_.data() + bytesSent_, static_cast<int32_t>(n), token);
    }
    return;
  }
  if (!requestStream_ && !OnGetNextChunkData) throw HttpException(kStreamNeeded);
  if (requestStream_) {
    // The block size is SendBlockSize_ if set, else the whole ContentLength_ if known, else 16384.
    // Each block becomes one chunk.
    size_t size = SendBlockSize_ > 0 ? static_cast<size_t>(SendBlockSize_)
                                     : ContentLength_ > 0 ? static_cast<size_t>(std::min<int64_t>(ContentLength_, INT32_MAX))
                                                          : 16384u;
    requestBuffer_.assign(size, 0);
  }
  // Without a length the source decides the end by delivering no bytes; with one, the loop also
  // stops once that many bytes are sent.
  while (ContentLength_ == -1 || bytesSent_ < ContentLength_) {
    const uint8_t* data = nullptr;
    int32_t count = 0;
    if (requestStream_) {
      int64_t want = static_cast<int64_t>(requestBuffer_.size());
      if (ContentLength_ != -1) want = std::min(want, ContentLength_ - bytesSent_);
      count = requestStream_->Read(requestBuffer_.data(), static_cast<int32_t>(want));
      data = requestBuffer_.data();
    } else {
      OnGetNextChunkData(this, data, count);
    }
    // An empty block must not go out as a chunk, because a chunk of size zero ends the body for
    // the receiver.
    if (count <= 0) break;
    char line[32];
    // The size line is hexadecimal and counts the data only, without the CRLF after it: 16384
    // bytes are announced as 4000.
    std::snprintf(line, sizeof line, "%X\r\n", static_cast<unsigned>(count));
    secureConnection_->Write(reinterpret_cast<const uint8_t*>(line), 0, static_cast<int32_t>(std::strlen(line)));
    SendData(data, count, token);
    secureConnection_->Write(reinterpret_cast<const uint8_t*>("\r\n"), 0, 2);
  }
  // The closing chunk of size zero, followed by the blank line that ends an empty trailer.
  secureConnection_->Write(reinterpret_cast<const uint8_t*>("0\r\n\r\n"), 0, 5);
}

void TKwHttpWebRequest::WriteRequest(TJtCancellationToken* token) {
  // Must come before BuildHeaderText, which writes the Transfer-Encoding line from this field.
  if (sendChunked_ && transferEncoding_.empty()) transferEncoding_ = "chunked";
  std::string target;
  if (Method_ == rmCONNECT) {
    // CONNECT names just host and port, with the port written out even when it is the default.
    target = uri_.Host + ":" + std::to_string(uriPort_);
  } else {
    target = uri_.Path + uri_.Document + uri_.Params + uri_.Query + uri_.Fragment;
  }
  // A blank inside the target would split the request line, whose three parts are separated by
  // blanks.
  for (char& c : target)
    if (c == ' ') c = '+';
  // Each header line brings its own CRLF, so the last one here forms the blank line that ends the
  // head.
  std::string text = std::string(RequestMethodName(Method_)) + " " + target + " HTTP/" +
                     protocolVersion_.ToString() + "\r\n" + BuildHeaderText() + "\r\n";
  secureConnection_->Write(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<int32_t>(text.size()));
  if (token) token->ThrowIfCancellationRequested();
  if (MethodMayHaveBody(Method_)) WriteBody(token);
}

// Used when an error is already on its way, so a failing Close is swallowed and does not replace
// it.
void TKwHttpWebRequest::ReleaseConnection(bool close) {
  if (!secureConnection_) return;
  if (close) {
    try {
      secureConnection_->Close();
    } catch (...) {
    }
  }
  SetConnection(nullptr);
}

// Returns with the head parsed and the body unread, or raises with the connection released. After
// success the request goes on holding its connection, so its checked setters refuse until
// Disconnect.
std::unique_ptr<TKwHttpWebResponse> TKwHttpWebRequest::GetResponse(TJtCancellationToken* token) {
  CheckNotExecuted();
  CheckRequest();
  lastStatusCode_ = 0;
  lastStatusText_.clear();
  std::string errorBody;
  // Both counters run over the whole call and are not reset when a redirect leads to another host.
  int32_t reconnects = 0, redirects = 0;
  bool socketFailed = false;
  auto response = std::make_unique<TKwHttpWebResponse>();
  try {
    for (;;) {
      // Fires while no connection is held and before the URI is split, so a handler can still use
      // the setters and affect this pass.
      Fire(BeforeSendRequest);
      SplitUri();
      bool httpProxy = proxy_.IsHttpProxy();
      bool tls = SameTextIgnoringCase(uri_.Scheme, "https:") || SameTextIgnoringCase(uri_.Scheme, "wss:");
      // The TLS host name is the target's, even when the socket itself goes to a proxy.
      sslOptions_.ServerHostName = uri_.Host;
      // A connection is pooled only when it has a group name and is meant to stay open.
      bool usePool = !ConnectionGroupName_.empty() && keepAlive_;
      {
        TJtSecureConnectionParameters p;
        p.ConnectionGroupName = ConnectionGroupName_;
        // With an HTTP proxy the socket leads to the proxy, and the real host appears in the
        // CONNECT line instead.
        p.Hostname = httpProxy ? proxy_.Address : uri_.Host;
        p.Port = httpProxy ? proxy_.Port : uriPort_;
        p.IPVersion = IPVersion_;
        p.Timeout = readWriteTimeout_;
        p.IsSecure = tls;
        p.SSLOptions.Assign(sslOptions_);
        p.IOHandler = ioHandler_;
        if (!proxy_.Address.empty() && proxy_.SocksVersion != svNoSocks) {
          p.ProxyOptions.Hostname = proxy_.Address;
          p.ProxyOptions.Port = proxy_.Port;
          p.ProxyOptions.Username = proxy_.Credentials().UserName;
          p.ProxyOptions.Password = proxy_.Credentials().Password;
          p.ProxyOptions.SocksVersion = proxy_.SocksVersion;
        }
        if (usePool) {
          TJtSecureConnection* c = TJtConnectionPoolManager::GetConnection(p);
          // This reference belongs to the request; SetConnection takes it over.
          c->AddRef();
          SetConnection(c);
          c->SetTimeout(readWriteTimeout_);
        } else {
          auto* c = new TJtSecureConnection();
          // The new connection is not yet stored in the request, so the cleanup at the end of
          // GetResponse would miss it if Connect failed.
          try {
            c->Connect(p);
          } catch (...) {
            TKwWebHandler::Release(c);
            throw;
          }
          SetConnection(c);
        }
      }
      response->SetConnection(secureConnection_);
      response->StatusCode = 0;
      if (token) token->ThrowIfCancellationRequested();
      // A pooled connection that is still ready skips both the opening and the tunnel, which was
      // set up when it was first used.
      if (!secureConnection_->Ready()) {
        secureConnection_->Open(token);
        // Through an HTTP proxy a tunnel is built for plain http as well as for https.
        if (httpProxy && Method_ != rmCONNECT) {
          savedMethod_ = Method_;
          Method_ = rmCONNECT;
          try {
            WriteRequest(token);
            response->Method = rmCONNECT;
            response->ReadHeaders(token);
          } catch (...) {
            // The caller's verb is put back on failure too; otherwise the request would be left
            // with CONNECT as its method.
            Method_ = savedMethod_;
            throw;
          }
          Method_ = savedMethod_;
        }
      }
      // 0 means that no tunnel was asked for, 200 that the proxy opened it. Any other status is
      // the proxy's refusal: the real request is not sent and the status goes through the handling
      // below.
      if (response->StatusCode == 0 || response->StatusCode == 200) {
        try {
          // Forgets the proxy's 200, so that a failure from here on is not reported with the
          // tunnel's status.
          response->StatusCode = 0;
          // TLS starts only now, because the CONNECT exchange with the proxy has to be finished
          // first.
          if (tls) secureConnection_->SetIsSecure(true);
          // Makes both methods equal, so BuildHeaderText does not mistake a caller's own CONNECT
          // for the tunnel request.
          savedMethod_ = Method_;
          WriteRequest(token);
          Fire(AfterSendRequest);
          Fire(OnConnected);
          response->Method = Method_;
          response->ReadHeaders(token);
          Fire(AfterRetrieveHeaders);
        } catch (const SocketException&) {
          // A pooled connection may have been closed by the peer while idle. Its failure is turned
          // into a 504 and so shares the reconnect path; a fresh connection raises at once.
          if (!usePool) throw;
          socketFailed = true;
          response->StatusCode = 504;
        }
      }
      int32_t status = response->StatusCode;
      bool again = false;
      if (status == 502 || status == 503 || status == 504) {
        // With a limit of 1 the first failure is tried again and the second one raises.
        if (++reconnects > MaximumAutomaticReconnections_) {
          if (socketFailed) secureConnection_->RaiseConnectionError();
          throw HttpException(status, response->StatusDescription);
        }
        // The server's wait in seconds is honoured only from 1 up to the number in
        // readWriteTimeout_; a missing or unreadable Retry-After is 0 and raises.
        if (status == 503) {
          if (response->RetryAfter >= 1 && response->RetryAfter <= readWriteTimeout_)
            SleepSeconds(response->RetryAfter);
          else
            throw HttpException(503, response->StatusDescription);
        } else {
          // The pause grows with each attempt: 1 second, then 2, then 3.
          SleepSeconds(reconnects);
        }
        again = true;
      } else if (status >= 300 && status <= 308) {
        ++redirects;
        // A status in this range without a Location, as a 304 usually is, ends as an error, and so
        // does a redirect to the address just requested.
        if (redirects > MaximumAutomaticRedirections_ || response->Location.empty() ||
            response->Location == currentUri_)
          throw HttpException(status, response->StatusDescription);
        // A server may not choose the proxy of its clients.
        if (status == 305) throw HttpException(status, response->StatusDescription);
        // Taken before currentUri_ changes, to be compared with the new origin below.
        std::string before = Origin(uri_, uriPort_);
        TJtUrlParts oldUri = uri_;
        currentUri_ = response->Location;
        if (!response->Cookies.empty()) Cookies_ = response->Cookies;
        // Other verbs are kept, so a redirected POST is sent again as a POST with its body.
        if (Method_ == rmCONNECT) Method_ = rmGET;
        if (currentUri_.find("//") == std::string::npos && !currentUri_.empty() && currentUri_[0] == '/')
          currentUri_ = oldUri.Scheme + "//" + oldUri.Host + oldUri.PortText + currentUri_;
        // Credentials go only to the origin they were given for.
        TJtUrlParts next = TJtHttpParser::ParseURL(currentUri_);
        int32_t nextPort = next.PortText.size() > 1 ? std::atoi(next.PortText.c_str() + 1) : DefaultPort(next.Scheme.empty() ? "http:" : next.Scheme);
        if (Origin(next, nextPort) != before) {
          credentials_.UserName.clear();
          credentials_.Password.clear();
        }
        again = true;
      } else if (status == 401 && OnAuthenticationNeeded) {
        // The handler is informed, but the request is not repeated here; the caller receives the
        // 401 response.
        Fire(OnAuthenticationNeeded);
      } else if (status >= 400) {
        // The status is the error; a body that breaks off does not replace it.
        if (response->ContentLength > 0 || response->Chunked) {
          try {
            errorBody = response->ReadAsStringLimited(kMaxErrorBody);
          } catch (const Exception&) {
          }
        }
        // An allowed status is returned as a normal response instead of raising.
        if (!allowedStatusCodes_.test(HttpStatusFromCode(status)))
          throw HttpException(status, response->StatusDescription, errorBody);
      }
      if (!again) break;
      // The connection is closed, not reused, because the body of the reply just given up may
      // still be unread on it.
      try {
        secureConnection_->Close();
      } catch (...) {
      }
      response->SetConnection(nullptr);
      SetConnection(nullptr);
    }
  } catch (const std::exception& e) {
    // OnConnected fires on this way out as well as after success; an error from the handler must
    // not hide the one being handled.
    try {
      Fire(OnConnected);
    } catch (...) {
    }
    // Saved first, because the response is destroyed below.
    lastStatusCode_ = response->StatusCode;
    lastStatusText_ = response->StatusDescription.empty() ? std::string(e.what()) : response->StatusDescription;
    // The response lets go before it is destroyed, so its destructor does not drain a failed
    // connection or return it to a pool.
    response->SetConnection(nullptr);
    ReleaseConnection(true);
    response.reset();
    // Once a status other than 200 has arrived, the error is raised anew with that status and the
    // body read so far. Without one, or after a socket failure, the original exception goes on
    // unchanged.
    if (!socketFailed && lastStatusCode_ != 0 && lastStatusCode_ != 200)
      throw HttpException(lastStatusCode_, lastStatusText_, errorBody);
    throw;
  }
  Fire(OnConnected);
  // The last address reached after redirects, which can differ from the one requested.
  response->ResponseUri = currentUri_;
  return response;
}

// ----------------------------------------------------------------- response

TKwHttpWebResponse::TKwHttpWebResponse() = default;

TKwHttpWebResponse::~TKwHttpWebResponse() {
  if (connection_) {
    // Only a pooled connection is used again; draining any other one
    // could wait for ever on an endless body.
    if (connection_->Pool()) {
      try {
        SkipBody();
      } catch (...) {
      }
    }
    // A destructor must not let an exception out. Returning comes after draining, so the next user
    // starts at the beginning of a reply.
    try {
      connection_->ReturnToPool();
    } catch (...) {
    }
    TKwWebHandler::Release(connection_);
    connection_ = nullptr;
  }
}

// Adds a reference of its own, so request and response can let go of the connection independently
// and in either order.
void TKwHttpWebResponse::SetConnection(TJtSecureConnection* connection) {
  if (connection == connection_) return;
  if (connection) connection->AddRef();
  if (connection_) TKwWebHandler::Release(connection_);
  connection_ = connection;
}

// Reads up to the blank line, for the head as well as for the trailers. headBytes_ is not reset in
// between, so both count against the same limit of 1048576 bytes.
void TKwHttpWebResponse::ReadHeaderLines(TJtCancellationToken* token) {
  for (;;) {
    std::string line;
    connection_->ReadLine(line, token);
    // The 2 stands for the line end.
    headBytes_ += static_cast<int64_t>(line.size()) + 2;
    if (headBytes_ > kMaxHeadBytes) throw HttpException(kHeadTooLarge);
    line = TrimText(line);
    if (line.empty()) return;
    std::string name, value;
    TJtHttpParser::ParseHeaderLine(line, name, value);
    Headers.Add(name, value);
  }
}

// Runs more than once on the same response, for the tunnel's reply and for each further pass, so
// the status and framing fields are reset before anything is read.
void TKwHttpWebResponse::ReadHeaders(TJtCancellationToken* token) {
  KW_ASSERT(connection_ != nullptr, "KwHttp");
  connection_->ResetReadBuffer();
  StatusCode = 0;
  StatusDescription.clear();
  RetryAfter = 0;
  ContentLength = -1;
  BytesRead = 0;
  Chunked = false;
  Headers.Clear();
  headBytes_ = 0;

  std::string line;
  connection_->ReadLine(line, token);
  headBytes_ = static_cast<int64_t>(line.size()) + 2;
  std::string prefix = line.substr(0, 5);
  for (auto& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (prefix != "HTTP/") throw HttpException(kUnknownProtocol);
  size_t p = line.find(' ');
  // In "HTTP/1.1 200 OK" the blank is at index 8, so the 3 characters from index 5 give "1.1". The
  // rest, "200 OK", is then cut at its own blank into code and description.
  std::string version = TrimText(line.substr(5, p == std::string::npos ? std::string::npos : p - 5));
  TJtVersion parsed = TJtVersion::Parse(version);
  ProtocolVersion.Assign(parsed);
  line = p == std::string::npos ? std::string() : line.substr(p + 1);
  size_t q = line.find(' ');
  int64_t code = 0;
  if (q != std::string::npos) {
    if (!ParseInt64(line.substr(0, q), code) || code < 0 || code > INT32_MAX) code = 0;
    StatusCode = static_cast<int32_t>(code);
    StatusDescription = line.substr(q + 1);
  } else {
    StatusCode = 0;
    StatusDescription = line;
  }
  ReadHeaderLines(token);

  Cookies.clear();
  std::string value;
  if (Headers.TryGetValue("Set-Cookie", value))
    for (const std::string& part : TJtHttpParser::Split(value, ';')) Cookies.push_back(part);
  if (Headers.TryGetValue("Location", value)) Location = value;
  if (Headers.TryGetValue("Retry-After", value)) {
    int64_t n = 0;
    // A Retry-After given as a date does not parse and becomes 0, which GetResponse treats as no
    // usable wait.
    RetryAfter = ParseInt64(value, n) && n >= INT32_MIN && n <= INT32_MAX ? static_cast<int32_t>(n) : 0;
  }
  if (Headers.TryGetValue("Transfer-Encoding", value)) {
    if (TJtHttpParser::ContainsToken("chunked", value)) {
      // From here on ContentLength is the sum of the chunk sizes read so far. Starting equal to
      // BytesRead, it makes the first ReadChunked fetch a size line. Any Content-Length header is
      // ignored.
      Chunked = true;
      ContentLength = 0;
    }
  } else {
    // Every Content-Length must be the same number, not negative: any other
    // framing is unknown, and a guess would read the next reply as body or
    // this body as the next reply.
    for (int32_t i = 0; i < Headers.GetCount(); ++i) {
      if (!SameTextIgnoringCase(Headers.GetName(i), "Content-Length")) continue;
      int64_t n = 0;
      if (!ParseInt64(Headers.GetValueByIndex(i), n) || n < 0 || (ContentLength != -1 && n != ContentLength))
        throw HttpException(kLengthInvalid);
      ContentLength = n;
    }
  }
}

// Returns 0 at the end of the body. A ContentLength of -1 means that the body runs until the
// connection ends.
int32_t TKwHttpWebResponse::ReadBody(uint8_t* buffer, int32_t offset, int32_t count) {
  if (!connection_ || !connection_->IsConnected()) return 0;
  if (ContentLength != -1) {
    if (BytesRead >= ContentLength) return 0;
    // Keeps the read inside this body: with 90 of 100 bytes read, a request for 50 is cut to 10.
    if (ContentLength - BytesRead < count) count = static_cast<int32_t>(ContentLength - BytesRead);
  }
  int32_t total = 0;
  int32_t buffered = std::min(count, connection_->BufferedCount());
  if (buffered > 0) total += connection_->ReadNoWait(buffer, offset, buffered);
  bool ended = false;
  while (total < count) {
    // Waits for the first bytes in any case. After that a body of known length goes on until count
    // is filled, while one of unknown length returns what it has as soon as nothing more is ready.
    if (!(total == 0 || ContentLength != -1 || connection_->WaitForData(0))) break;
    // A null buffer discards the bytes, as SkipBody wants; no offset is applied to it.
    int32_t n = connection_->ReadNoWait(buffer, buffer ? offset + total : 0, count - total);
    if (n <= 0) {
      ended = true;
      break;
    }
    total += n;
  }
  BytesRead += total;
  // A read that failed (a time-out, a reset) is no end of the body, and a
  // body of known length that ends early is no complete body: the bytes that
  // came are handed out first, then the next read fails with the stream's
  // own error, else with a protocol error.
  if (ended && total == 0) {
    if (TKwVio* stream = connection_->Stream(); stream && !stream->LastError().empty())
      throw SocketException(stream->LastError(), stream->LastErrorCode());
    if (ContentLength != -1) throw HttpException(kLengthInvalid);
  }
  if (OnReadProgress) {
    bool cancel = false;
    // BytesRead already includes this read. For a chunked body the length passed is the total
    // announced so far, not the final one.
    OnReadProgress(this, ContentLength, BytesRead, cancel);
    if (cancel) throw OperationCanceledException(kReadCanceled);
  }
  return total;
}

void TKwHttpWebResponse::ReadChunkSize() {
  std::string line;
  connection_->ReadLine(line, nullptr);
  // An empty line in place of a size is taken as the end of the chunked body.
  if (line.empty()) {
    Chunked = false;
    return;
  }
  // Anything after ";" is a chunk extension and is ignored, so "1A;x=y" gives 1A, which the loop
  // below turns into 1 * 16 + 10 = 26.
  std::string text = TrimText(line.substr(0, line.find(';')));
  if (text.empty()) throw EConvertError(Format(kNotAnInteger, {text}));
  uint64_t size = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      throw EConvertError(Format(kNotAnInteger, {text}));
    size = size * 16 + static_cast<uint64_t>(d);
    if (size > static_cast<uint64_t>(INT64_MAX / 2)) throw EConvertError(Format(kNotAnInteger, {text}));
  }
  // Size zero marks the last chunk; with Chunked off, ReadChunked goes on to the trailers.
  if (size == 0) {
    Chunked = false;
    return;
  }
  if (ContentLength > INT64_MAX - static_cast<int64_t>(size)) throw HttpException(kLengthInvalid);
  // Chunks of 5 and 3 bytes take ContentLength to 5 and then to 8, so ReadBody can use its
  // ordinary limit for each chunk.
  ContentLength += static_cast<int64_t>(size);
}

void TKwHttpWebResponse::ReadTrailers() { ReadHeaderLines(nullptr); }

// Hands out data from at most one chunk per call. For a chunk of 5 and a count of 100, the first
// call returns 5 and the next one reads the zero size and the trailers and returns 0.
int32_t TKwHttpWebResponse::ReadChunked(uint8_t* buffer, int32_t offset, int32_t count) {
  if (!Chunked) return ReadBody(buffer, offset, count);
  if (!connection_ || count < 1) return 0;
  // Equal counters mean that the current chunk is used up and a size line comes next.
  if (BytesRead == ContentLength) {
    ReadChunkSize();
    if (!Chunked) {
      ReadTrailers();
      return 0;
    }
  }
  int64_t remaining = ContentLength - BytesRead;
  int32_t want = remaining < count ? static_cast<int32_t>(remaining) : count;
  // A chunk cut short hands out what came; the next read fails (ReadBody).
  int32_t n = ReadBody(buffer, offset, count);
  // Bytes were due but the connection gave none; returning 0 would look like the regular end of
  // the body.
  if (n == 0 && want > 0) throw HttpException(kLengthInvalid);
  // The CRLF behind the data must be consumed here, or ReadChunkSize would meet an empty line and
  // end the body too early.
  if (BytesRead == ContentLength) {
    if (connection_->FillBuffer(2, -1) < 2) {
      // With Chunked off, a later read finds BytesRead equal to ContentLength and gets 0, instead
      // of parsing on from an unknown position.
      Chunked = false;
      throw HttpException(kMessageInvalid);
    }
    uint8_t crlf[2];
    connection_->ReadFromBuffer(crlf, 0, 2);
    if (crlf[0] != '\r' || crlf[1] != '\n') {
      Chunked = false;
      throw HttpException(kMessageInvalid);
    }
  }
  return n;
}

std::string TKwHttpWebResponse::ReadAsString() {
  TBytes bytes;
  ReadAsBytes(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Stops at maxBytes without an error and leaves the rest of the body unread.
std::string TKwHttpWebResponse::ReadAsStringLimited(int64_t maxBytes) {
  std::string out;
  uint8_t buf[32768];
  while (static_cast<int64_t>(out.size()) < maxBytes) {
    int64_t want = std::min<int64_t>(sizeof buf, maxBytes - static_cast<int64_t>(out.size()));
    int32_t n = ReadChunked(buf, 0, static_cast<int32_t>(want));
    if (n <= 0) break;
    out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return out;
}

void TKwHttpWebResponse::ReadAsBytes(TBytes& bytes) {
  bytes.clear();
  size_t used = 0;
  for (;;) {
    // Tops up by 32768 whenever fewer than 1024 bytes are free, so each read has room; the surplus
    // is cut off at the end.
    if (bytes.size() - used < 1024) bytes.resize(bytes.size() + 32768);
    int32_t n = ReadChunked(bytes.data(), static_cast<int32_t>(used), static_cast<int32_t>(bytes.size() - used));
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
}

int64_t TKwHttpWebResponse::ReadToStream(TStream* stream) {
  if (bodyBuffer_.size() < 32768) bodyBuffer_.resize(32768);
  int64_t total = 0;
  for (;;) {
    int32_t n = ReadChunked(bodyBuffer_.data(), 0, static_cast<int32_t>(bodyBuffer_.size()));
    // Write is also called once with a count of 0 at the end of the body.
    stream->Write(bodyBuffer_.data(), n > 0 ? n : 0);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

void TKwHttpWebResponse::SkipBody() {
  if (!connection_) return;
  // Without framing the end cannot be found short of waiting for the connection to close, so just
  // the bytes already buffered are dropped.
  if (ContentLength == -1 && !Chunked) {
    connection_->ReadFromBuffer(nullptr, 0, connection_->BufferedCount());
    return;
  }
  do {
    int64_t before = BytesRead;
    bool wasChunked = Chunked;
    // One pass reads a body of known length; a chunked one takes a pass per chunk until the last
    // chunk clears Chunked.
    ReadChunked(nullptr, 0, INT32_MAX);
    // Stop when nothing moves (a connection that went away).
    if (BytesRead == before && Chunked == wasChunked) break;
  } while (Chunked);
}

// True means that a read is worth trying, not that bytes have arrived: a chunked body answers true
// at once. Only a body of unknown length with nothing buffered waits for timeoutMs.
bool TKwHttpWebResponse::WaitForData(int32_t timeoutMs) {
  if (Chunked) return true;
  if (connection_ && connection_->BufferedCount() > 0) return true;
  if (ContentLength != -1) return BytesRead < ContentLength;
  return connection_ && connection_->WaitForData(timeoutMs);
}

// Raises for a missing header, where HeaderOrEmpty returns an empty text.
std::string TKwHttpWebResponse::GetResponseHeader(const std::string& name) {
  std::string value;
  if (!Headers.TryGetValue(name, value)) throw Exception(Format(kHeaderNotFound, {name}));
  return value;
}

std::string TKwHttpWebResponse::HeaderOrEmpty(const std::string& name) {
  std::string value;
  Headers.TryGetValue(name, value);
  return value;
}

double TKwHttpWebResponse::GetLastModified() {
  std::string value;
  // Zero stands for a missing header.
  if (!Headers.TryGetValue("Last-Modified", value)) return 0;
  return ParseInternetDate(value);
}

bool TKwHttpWebResponse::IsSecure() { return connection_ && connection_->GetIsSecure(); }

// Works on the response's own reference without a lock, so the response must stay alive and keep
// its connection during the call.
void TKwHttpWebResponse::Abort() {
  if (connection_) connection_->Disconnect();
}

}  // namespace kw
