// HTTP/1.1 client: request (headers, credentials, proxy, TLS settings,
// body, redirects and reconnects) and response (status, headers, sized
// and chunked bodies) over the connections of KwSecureConnection.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/CLRClasses.StringBuilder.h"
#include "base/KwErrors.h"
#include "base/KwNameValueLists.h"
#include "base/KwStream.h"
#include "transport/KwHttpParser.h"
#include "transport/KwSecureConnection.h"

namespace kw {

// Describes an HTTP/1.1 exchange as two objects that meet at a pooled connection. The caller
// configures a request through setters that first check it is not executing, optionally fills a
// body buffer or names a stream, and calls GetResponse, which hands over a response object to own.
// The response holds its own counted reference to the connection and pulls the body through it on
// demand, so the connection goes back to its pool when the response is destroyed. Header
// collections are members of the request or response and point back to it. Status codes are kept
// as numbers and turned into enum names on request.
class Encoding;
class TJtCancellationToken;
class TKwHttpWebRequest;
class TKwHttpWebResponse;

// Status names in their declared order; a numeric code maps to the first
// name that has it.
enum TJtHttpStatusCode : uint8_t {
  // The enumerators are alphabetical positions, not HTTP numbers: scAccepted is 0 and scOK is 34.
  // Use HttpStatusCodeValue and HttpStatusFromCode to convert, never a cast. scUnknown has to stay
  // last because the size of the status set is computed from it.
  scAccepted, scAlreadyReported, scBadGateway, scBadRequest, scConflict, scContinue, scCreated,
  scEarlyHints, scExpectationFailed, scFailedDependency, scForbidden, scFound, scGatewayTimeout, scGone,
  scHttpVersionNotSupported, scIMUsed, scInsufficientStorage, scInternalServerError, scLengthRequired,
  scLocked, scLoopDetected, scMethodNotAllowed, scMisdirectedRequest, scMovedPermanently,
  scMultipleChoices, scMultiStatus, scNetworkAuthenticationRequired, scNoContent,
  scNonAuthoritativeInformation, scNotAcceptable, scNotExtended, scNotFound, scNotImplemented,
  scNotModified, scOK, scPartialContent, scPaymentRequired, scPermanentRedirect, scPreconditionFailed,
  scPreconditionRequired, scProcessing, scProxyAuthenticationRequired, scRedirect, scRedirectKeepVerb,
  scRedirectMethod, scRequestedRangeNotSatisfiable, scRequestEntityTooLarge,
  scRequestHeaderFieldsTooLarge, scRequestTimeout, scRequestUriTooLong, scResetContent, scSeeOther,
  scServiceUnavailable, scSwitchingProtocols, scTemporaryRedirect, scTooManyRequests, scUnauthorized,
  scUnavailableForLegalReasons, scUnprocessableEntity, scUnsupportedMediaType, scUnused,
  scUpgradeRequired, scUseProxy, scVariantAlsoNegotiates, scUnknown
};
using TJtHttpStatusCodes = std::bitset<scUnknown + 1>;
int32_t HttpStatusCodeValue(TJtHttpStatusCode status);  // 0 for scUnknown
// Names that share a number collapse to the first declared one, so converting a name to its number
// and back may give a different name. A status set tested with this result needs that first name
// in it.
TJtHttpStatusCode HttpStatusFromCode(int32_t code);

enum TJtRequestMethod : uint8_t { rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH };
const char* RequestMethodName(TJtRequestMethod method);
bool MethodMayHaveBody(TJtRequestMethod method);

enum TJtRequestCacheLevel : uint8_t { clDefault, clNoCacheNoStore, clReload };

class HttpException : public Exception {
 public:
  // Leaves StatusCode at 0, the same number HttpStatusCodeValue gives for scUnknown, for errors
  // that have no HTTP status.
  explicit HttpException(std::string message) : Exception(std::move(message)) {}
  HttpException(int32_t status, std::string message) : Exception(std::move(message)), StatusCode(status) {}
  // Stores the HTTP number and not the enum position, so scOK does not end up as 34. An enum
  // argument matches this overload exactly and an integer picks the int32_t one.
  HttpException(TJtHttpStatusCode status, std::string message)
      : Exception(std::move(message)), StatusCode(HttpStatusCodeValue(status)) {}
  HttpException(int32_t status, std::string message, std::string serverMessage)
      : Exception(std::move(message)), StatusCode(status), ServerMessage(std::move(serverMessage)) {}
  // Computed from StatusCode at each call, so it follows later changes to that public field and
  // names a shared number by its first enumerator.
  TJtHttpStatusCode GetStatus() const { return HttpStatusFromCode(StatusCode); }
  int32_t StatusCode = 0;
  std::string ServerMessage;
};

class TJtRequestCachePolicy : public TPersistent {
 public:
  explicit TJtRequestCachePolicy(TJtRequestCacheLevel level = clDefault) : Level(level) {}
  TJtRequestCacheLevel Level;

 protected:
  // This object is the source and dest receives the values. A field added to the class must be
  // copied here too, or Assign and SetCachePolicy will lose it.
  void AssignTo(TPersistent& dest) const override;
};

// Extra header fields: an unsorted, case-insensitive list with duplicates.
class TJtWebHeaderCollection : public TStrValueStringList {
 public:
  using TOnCheckNewStrValue = std::function<void(const std::string& key, const std::string& value)>;
  TJtWebHeaderCollection() : builder_(1024) {}
  // Name ": " Value CR LF for every item.
  virtual std::string BuildHeaderText();
  // Name, separator, Value, CR LF for every item.
  std::string GetText(const std::string& separator);
  // Clears, then adds a "Name=Value" line each (no "=": empty value).
  void SetText(const std::string& text);
  // When set, decides alone whether an item may be added.
  TOnCheckNewStrValue OnCheckNewStrValue;

 protected:
  void CheckInsert(std::string_view name, std::string_view value) override;
  // Returns nothing and gets its arguments as const, so an item can be refused only by raising an
  // exception. The same holds for an OnCheckNewStrValue handler.
  virtual void CheckNewStrValue(const std::string& name, const std::string& value);
  AnsiStringBuilder builder_;
};

class TJtWebRequestHeaderCollection : public TJtWebHeaderCollection {
 public:
  // Keeps a plain back pointer. It stays valid because the collection is a member of its request,
  // and the request can be neither copied nor moved.
  explicit TJtWebRequestHeaderCollection(TKwHttpWebRequest* owner) : owner_(owner) {}
  std::string BuildHeaderText() override;
  // The qualified call bypasses the override above and yields just the stored items: an item
  // X-Trace with value 1 gives "X-Trace: 1" and CR LF. An unqualified call would dispatch to the
  // override instead.
  std::string ItemsText() { return TJtWebHeaderCollection::BuildHeaderText(); }

 protected:
  // Refuses the names that have a property of their own.
  void CheckNewStrValue(const std::string& name, const std::string& value) override;

 private:
  TKwHttpWebRequest* owner_;
};

class TJtWebResponseHeaderCollection : public TJtWebHeaderCollection {
 public:
  explicit TJtWebResponseHeaderCollection(TKwHttpWebResponse* owner) : owner_(owner) {}
  TKwHttpWebResponse* Owner() const { return owner_; }

 private:
  TKwHttpWebResponse* owner_;
};

using TKwNotifyEvent = std::function<void(TKwHttpWebRequest* sender)>;
using TJtBeforeSendDataEvent =
    std::function<void(TKwHttpWebRequest* sender, int64_t bytesSent, int64_t contentLength, bool& cancel)>;
using TJtOnGetNextChunkDataEvent = std::function<void(TKwHttpWebRequest* sender, const uint8_t*& buffer, int32_t& count)>;
using TJtReadProgressEvent =
    std::function<void(TKwHttpWebResponse* sender, int64_t contentLength, int64_t bytesRead, bool& cancel)>;

class TKwHttpWebRequest {
 public:
  explicit TKwHttpWebRequest(const std::string& uri);
  ~TKwHttpWebRequest();
  TKwHttpWebRequest(const TKwHttpWebRequest&) = delete;
  TKwHttpWebRequest& operator=(const TKwHttpWebRequest&) = delete;

// Generates a getter and a checked setter over a field named with a trailing underscore: Accept
// gives Accept(), SetAccept() and Accept_. The check runs before the assignment, so when it
// raises, the old value is kept. A type with a comma outside parentheses, such as a two-parameter
// template, would be split into two macro arguments and needs an alias first.
#define KW_HTTP_PROPERTY(Type, Name)                 \
  const Type& Name() const { return Name##_; }      \
  void Set##Name(const Type& value) {               \
    CheckNotExecuted();                             \
    Name##_ = value;                                \
  }
  KW_HTTP_PROPERTY(std::string, Accept)
  KW_HTTP_PROPERTY(std::string, Connection)
  KW_HTTP_PROPERTY(std::string, ConnectionGroupName)
  KW_HTTP_PROPERTY(int64_t, ContentLength)
  KW_HTTP_PROPERTY(std::string, ContentType)
  KW_HTTP_PROPERTY(std::vector<std::string>, Cookies)
  KW_HTTP_PROPERTY(double, Date)
  KW_HTTP_PROPERTY(std::string, Expect)
  KW_HTTP_PROPERTY(std::string, From)
  KW_HTTP_PROPERTY(std::string, Host)
  KW_HTTP_PROPERTY(double, IfModifiedSince)
  KW_HTTP_PROPERTY(TJtRequestMethod, Method)
  KW_HTTP_PROPERTY(std::string, Range)
  KW_HTTP_PROPERTY(std::string, Referer)
  KW_HTTP_PROPERTY(std::string, Upgrade)
  KW_HTTP_PROPERTY(std::string, UserAgent)
  KW_HTTP_PROPERTY(TIPVersion, IPVersion)
  KW_HTTP_PROPERTY(int32_t, MaximumAutomaticRedirections)
  KW_HTTP_PROPERTY(int32_t, MaximumAutomaticReconnections)
  KW_HTTP_PROPERTY(int32_t, SendBlockSize)
#undef KW_HTTP_PROPERTY

  // Objects whose fields may be set directly; their setters copy.
  TJtRequestCachePolicy& CachePolicy() { return cachePolicy_; }
  // The check guards this setter alone. A change made through the reference from CachePolicy()
  // does not pass CheckNotExecuted, and the same is true of the other reference accessors in this
  // group.
  void SetCachePolicy(const TJtRequestCachePolicy& v) { CheckNotExecuted(); cachePolicy_.Assign(v); }
  TJtNetworkCredential& Credentials() { return credentials_; }
  void SetCredentials(const TJtNetworkCredential& v) { CheckNotExecuted(); credentials_.Assign(v); }
  TJtWebHeaderCollection& Headers() { return headers_; }
  void SetHeaders(const TJtWebHeaderCollection& v);
  TJtVersion& ProtocolVersion() { return protocolVersion_; }
  void SetProtocolVersion(const TJtVersion& v) { CheckNotExecuted(); protocolVersion_.Assign(v); }
  TJtWebProxy& Proxy() { return proxy_; }
  void SetProxy(const TJtWebProxy& v) { CheckNotExecuted(); proxy_.Assign(v); }
  TSSLOptions& SSLOptions() { return sslOptions_; }
  void SetSSLOptions(const TSSLOptions& v) { CheckNotExecuted(); sslOptions_.Assign(v); }

  bool KeepAlive() const { return keepAlive_; }
  void SetKeepAlive(bool value);
  int32_t ReadWriteTimeout() const { return readWriteTimeout_; }
  void SetReadWriteTimeout(int32_t value);
  const std::string& RequestUri() const { return requestUri_; }
  void SetRequestUri(const std::string& value);
  const std::string& TransferEncoding() const { return transferEncoding_; }
  void SetTransferEncoding(const std::string& value);
  bool SendChunked() const { return sendChunked_; }
  void SetSendChunked(bool value);
  TStream* RequestStream() const { return requestStream_; }
  // Stores the pointer without copying any data, so the stream has to stay alive while a request
  // that uses it is being sent.
  void SetRequestStream(TStream* value) { CheckNotExecuted(); requestStream_ = value; }
  const TJtHttpStatusCodes& AllowedStatusCodes() const { return allowedStatusCodes_; }
  void SetAllowedStatusCodes(const TJtHttpStatusCodes& value) { CheckNotExecuted(); allowedStatusCodes_ = value; }
  TKwIOHandler* IOHandler() const { return ioHandler_; }
  void SetIOHandler(TKwIOHandler* value) { CheckNotExecuted(); ioHandler_ = value; }

  // Handlers run synchronously inside Fire, on the thread that is executing the request, and an
  // exception from one passes through Fire to the code that called it.
  TKwNotifyEvent OnConnected, OnAuthenticationNeeded, BeforeSendRequest, AfterSendRequest, AfterRetrieveHeaders;
  TJtBeforeSendDataEvent BeforeSendData;
  // Both buffer and count are references that the handler fills in. Just a pointer is handed back,
  // so the memory must outlive the handler call; a local array in the handler would not.
  TJtOnGetNextChunkDataEvent OnGetNextChunkData;

  // Body buffer.
  void WriteBuffer(const uint8_t* buffer, int32_t offset, int32_t count);
  void WriteData(const TBytes& bytes);
  void WriteStream(TStream* stream);
  // name=value lines, URL-encoded with the encoding, joined by "&".
  void WriteUrlEncodedParams(const std::vector<std::string>& lines, const Encoding* encoding = nullptr);
  TBytes GetRequestData() const;
  // COM-stream style access to the body buffer.
  int32_t Read(void* buffer, int32_t count) const;
  int32_t Write(const void* buffer, int32_t count);

  // Sends the request and answers the response, which the caller owns.
  std::unique_ptr<TKwHttpWebResponse> GetResponse(TJtCancellationToken* token = nullptr);
  // Closes the connection's stream at once (from any thread).
  void Abort();
  void Disconnect();
  // lastStatusCode_ starts at 0, so before any response this maps 0 and not a real HTTP status.
  TJtHttpStatusCode GetLastStatus() const { return HttpStatusFromCode(lastStatusCode_); }
  int32_t LastStatusCode() const { return lastStatusCode_; }
  const std::string& LastStatusText() const { return lastStatusText_; }
  bool IsSecure();
  const std::string& CurrentUri() const { return currentUri_; }
  TJtSecureConnection* SecureConnection() const { return secureConnection_; }
  int64_t BytesSent() const { return bytesSent_; }

  // The header block of the request (Host first, User-Agent last).
  std::string BuildHeaderText();
  // Streamed form of the extra headers ("HeadersText").
  std::string GetHeadersText() { return headers_.GetText("="); }
  // Replaces the whole list, because SetText clears it first. The "=" separator matches the one
  // GetHeadersText writes, so text from one can be fed to the other: Accept-Language=en becomes
  // that name with value en.
  void SetHeadersText(const std::string& text) { headers_.SetText(text); }

  // URI parts of the current attempt.
  const TJtUrlParts& Uri() const { return uri_; }
  int32_t UriPort() const { return uriPort_; }

 private:
  void CheckNotExecuted() const;
  void CheckRequest();
  void UpdateConnectionHeader();
  void WriteRequest(TJtCancellationToken* token);
  void WriteBody(TJtCancellationToken* token);
  void SendData(const uint8_t* data, int32_t n, TJtCancellationToken* token);
  void SplitUri();
  void ReleaseConnection(bool close);
  void SetConnection(TJtSecureConnection* connection);
  void Fire(const TKwNotifyEvent& e) {
    // An empty std::function throws std::bad_function_call when called, so events without a
    // handler are skipped here.
    if (e) e(this);
  }

  std::string Accept_, Connection_, ConnectionGroupName_;
  // -1 cannot be a real length, which keeps "not set" apart from an explicit length of 0.
  int64_t ContentLength_ = -1;
  std::string ContentType_;
  std::vector<std::string> Cookies_;
  double Date_ = 0;
  std::string Expect_, From_, Host_;
  double IfModifiedSince_ = 0;
  TJtRequestMethod Method_ = rmGET;
  std::string Range_, Referer_, Upgrade_, UserAgent_;
  TIPVersion IPVersion_ = ivIPv4;
  int32_t MaximumAutomaticRedirections_ = 50;
  int32_t MaximumAutomaticReconnections_ = 10;
  int32_t SendBlockSize_ = 16384;

  TJtRequestCachePolicy cachePolicy_;
  TJtNetworkCredential credentials_;
  TJtWebRequestHeaderCollection headers_;
  TJtVersion protocolVersion_{1, 1};
  TJtWebProxy proxy_;
  TSSLOptions sslOptions_;
  bool keepAlive_ = true;
  int32_t readWriteTimeout_ = 15;
  std::string requestUri_, currentUri_, transferEncoding_;
  bool sendChunked_ = false;
  TStream* requestStream_ = nullptr;
  // A bitset starts with all bits clear, so no status is listed until SetAllowedStatusCodes is
  // called.
  TJtHttpStatusCodes allowedStatusCodes_;
  TKwIOHandler* ioHandler_ = nullptr;
  // Change this pointer only while holding connectionLock_, since Abort may be using it from
  // another thread at that moment.
  TJtSecureConnection* secureConnection_ = nullptr;
  std::mutex connectionLock_;  // Abort from another thread against changes
  TBytes requestBuffer_;
  int64_t bytesSent_ = 0;
  int32_t lastStatusCode_ = 0;
  std::string lastStatusText_;
  TJtUrlParts uri_;
  int32_t uriPort_ = 80;
  TJtRequestMethod savedMethod_ = rmGET;
};

class TKwHttpWebResponse {
 public:
  TKwHttpWebResponse();
  // Drains the body of a pooled connection and returns it to its pool;
  // drops the reference.
  ~TKwHttpWebResponse();
  TKwHttpWebResponse(const TKwHttpWebResponse&) = delete;
  TKwHttpWebResponse& operator=(const TKwHttpWebResponse&) = delete;

  // Call this before reading the body: the status, the length and the chunked flag come from the
  // header block. The body readers below take no token; Abort or the cancel flag of OnReadProgress
  // can stop them.
  void ReadHeaders(TJtCancellationToken* token);
  // Same operation as ReadChunked, as is Read, so calls to the three can be mixed and continue
  // through one body.
  int32_t ReadBuffer(uint8_t* buffer, int32_t offset, int32_t count) { return ReadChunked(buffer, offset, count); }
  int32_t ReadChunked(uint8_t* buffer, int32_t offset, int32_t count);
  std::string ReadAsString();
  // At most maxBytes of the remaining body, as text.
  std::string ReadAsStringLimited(int64_t maxBytes);
  void ReadAsBytes(TBytes& bytes);
  int64_t ReadToStream(TStream* stream);
  // On a kept-alive connection, unread body bytes would be taken for the start of the next
  // response. With a ContentLength of 100 and 40 bytes read, 60 must still be consumed before
  // reuse.
  void SkipBody();
  bool WaitForData(int32_t timeoutMs);
  // Raises "\"%s\" header field is not found".
  std::string GetResponseHeader(const std::string& name);
  // Uses HeaderOrEmpty and not GetResponseHeader, so a missing field is not an error here; the
  // caller cannot tell it from a field with an empty value.
  std::string GetContentEncoding() { return HeaderOrEmpty("Content-Encoding"); }
  std::string GetContentType() { return HeaderOrEmpty("Content-Type"); }
  std::string GetServer() { return HeaderOrEmpty("Server"); }
  double GetLastModified();
  TJtHttpStatusCode GetStatus() const { return HttpStatusFromCode(StatusCode); }
  bool IsSecure();
  void Abort();
  // COM-stream style access: Read is ReadChunked; Write writes nothing,
  // reports 0 bytes and answers 1 (S_FALSE).
  int32_t Read(void* buffer, int32_t count) { return ReadChunked(static_cast<uint8_t*>(buffer), 0, count); }
  // S_FALSE is a success code in COM, so a SUCCEEDED test passes although nothing was written.
  // Callers have to look at the written count, which may be null if they do not want it.
  int32_t Write(const void*, int32_t, int32_t* written) {
    if (written) *written = 0;
    return 1;
  }

  std::vector<std::string> Cookies;
  // The response is still under construction when this is passed, which works because the
  // collection's constructor merely stores the pointer.
  TJtWebResponseHeaderCollection Headers{this};
  TJtRequestMethod Method = rmGET;
  TJtVersion ProtocolVersion{0, 0};
  std::string Location;
  int32_t StatusCode = 0;
  std::string StatusDescription;
  std::string ResponseUri;
  int32_t RetryAfter = 0;
  // -1 stands for a length that is not known, as with a chunked body, while 0 is a known empty
  // body. Code that computes a percentage from it must test for values below 1 first.
  int64_t ContentLength = -1;
  int64_t BytesRead = 0;
  bool Chunked = false;
  TJtReadProgressEvent OnReadProgress;

  // Lends the pointer without adding a reference. It is good while this response holds the
  // connection; keeping it longer needs a reference of its own.
  TJtSecureConnection* SecureConnection() const { return connection_; }
  // Takes a reference to the connection (none: drops the current one).
  void SetConnection(TJtSecureConnection* connection);

 private:
  friend class TJtHttpWebResponseHelper;
  int32_t ReadBody(uint8_t* buffer, int32_t offset, int32_t count);
  // In chunked coding each chunk starts with a line giving its size in hexadecimal, so "1A"
  // announces 26 data bytes. A size of 0 marks the end of the data, after which the trailers
  // follow.
  void ReadChunkSize();
  // The trailer section ends with an empty line and is part of the message even when it has no
  // fields. Left unread, it would stay in front of the next response on the same connection.
  void ReadTrailers();
  void ReadHeaderLines(TJtCancellationToken* token);
  std::string HeaderOrEmpty(const std::string& name);

  // Counted reference: SetConnection takes it and the destructor drops it. A plain assignment
  // changes no count, so use SetConnection unless the reference itself is being moved.
  TJtSecureConnection* connection_ = nullptr;
  TBytes bodyBuffer_;
  int64_t headBytes_ = 0;
};

// Lets code outside the class move a connection in or out of a response without touching its
// count. After reading the pointer and setting the field to null, the caller holds the reference
// the response had and must drop it; overwriting the field without doing so would leak that
// reference.
class TJtHttpWebResponseHelper {
 public:
  static TJtSecureConnection* GetSecureConnection(TKwHttpWebResponse& r) { return r.connection_; }
  // Replaces the field without reference counting.
  static void SetSecureConnection(TKwHttpWebResponse& r, TJtSecureConnection* c) { r.connection_ = c; }
};

}  // namespace kw
