/*
 * Creates, pools and periodically checks the connections that the HTTP client talks over. The
 * manager finds or makes the pool whose parameters match a request, and that pool claims a slot
 * and hands out an idle connection or a new one that still needs Open. ReturnToPool offers a
 * usable connection for reuse, while Close gives it up and raises the pool's Version so that idle
 * ones are checked again before reuse. A background thread validates the pools and drops
 * connections that went unused. Where both pool locks are needed, ringLock_ is taken before
 * countLock_.
 */
#include "transport/KwSecureConnection.h"

#include <sys/socket.h>

#include <chrono>

#include "base/KwCancellationToken.h"
#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "transport/KwHttpParser.h"
#include "transport/KwTransportMessages.h"
#include "transport/KwVioTcp.h"

namespace kw {

namespace {

const char* const kInvalidVersion = "Invalid version format";
const char* const kAlreadyCreated = "Secure connection is already created";
const char* const kInvalidArguments = "Invalid input arguments";
const char* const kNotAvailable = "Secure connection is not available";
const char* const kMaxConnections = "Maximum connections reached in pool";
const char* const kClosedDuringReply =
    "Error on data reading from the connection: \r\nThe remote host closed the connection after %d bytes of its reply";

std::mutex& GlobalLock() {
  static std::mutex m;
  return m;
}
// Callers hold GlobalLock while they use this pointer.
std::unique_ptr<TJtConnectionPoolManager>& GlobalManager() {
  static std::unique_ptr<TJtConnectionPoolManager> m;
  return m;
}
std::atomic<bool> gManagerListAlive{true};

struct ManagerListGuard {
  // Once this has run at process exit, Close on a pooled connection closes its stream directly
  // instead of reaching for a pool.
  ~ManagerListGuard() { gManagerListAlive.store(false); }
} gManagerListGuard;

// Runs when a token is cancelled during Open. The data must have been a TKwVio* before it became
// void*, or the cast back is invalid; no exception is let through to the cancelling code.
void CloseStreamCallback(void* data) {
  try {
    static_cast<TKwVio*>(data)->Close();
  } catch (...) {
  }
}

}  // namespace

// ------------------------------------------------------------- settings

std::string TJtVersion::ToString() const {
  std::string s = std::to_string(Major) + "." + std::to_string(Minor);
  if (Build >= 0) s += "." + std::to_string(Build);
  if (Revision >= 0) s += "." + std::to_string(Revision);
  return s;
}

TJtVersion TJtVersion::Parse(const std::string& text) {
  // Build and revision start at -1, which ToString leaves out. "1.2.3" fills the first three
  // entries and keeps the revision at -1; text without a dot is refused.
  int32_t parts[4] = {0, 0, -1, -1};
  int index = 0;
  int64_t value = 0;
  for (char c : text) {
    if (c == '.') {
      if (index >= 3) throw EConvertError(kInvalidVersion);
      parts[index++] = static_cast<int32_t>(value);
      value = 0;
      continue;
    }
    if (c < '0' || c > '9') throw EConvertError(kInvalidVersion);
    value = value * 10 + (c - '0');
    // Checked after each digit, so the value cannot pass 1342177279 before it is refused. That
    // rules out overflow here and makes the casts to int32_t exact.
    if (value > 134217727) throw EConvertError(kInvalidVersion);
  }
  if (index == 0) throw EConvertError(kInvalidVersion);
  parts[index] = static_cast<int32_t>(value);
  return TJtVersion(parts[0], parts[1], index >= 2 ? parts[2] : -1, index >= 3 ? parts[3] : -1);
}

void TJtVersion::AssignTo(TPersistent& dest) const {
  auto* d = dynamic_cast<TJtVersion*>(&dest);
  // A destination of another class is left to the base class.
  if (!d) return TPersistent::AssignTo(dest);
  d->Major = Major;
  d->Minor = Minor;
  d->Build = Build;
  d->Revision = Revision;
}

void TJtNetworkCredential::AssignTo(TPersistent& dest) const {
  auto* d = dynamic_cast<TJtNetworkCredential*>(&dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->Domain = Domain;
  d->Password = Password;
  d->UserName = UserName;
}

void TJtWebProxy::AssignTo(TPersistent& dest) const {
  auto* d = dynamic_cast<TJtWebProxy*>(&dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->Address = Address;
  d->Port = Port;
  d->SocksVersion = SocksVersion;
  d->credentials_.Assign(credentials_);
}

bool TJtSecureConnectionParameters::Equals(const TJtSecureConnectionParameters* o) const {
  if (!o) return false;
  // Pool limits and the group name count too, so two callers that differ only in
  // ConnectionGroupName get separate pools.
  return MinPoolSize == o->MinPoolSize && MaxPoolSize == o->MaxPoolSize &&
         ConnectionLifetime == o->ConnectionLifetime && Port == o->Port && IPVersion == o->IPVersion &&
         IsSecure == o->IsSecure && SameTextIgnoringCase(ConnectionGroupName, o->ConnectionGroupName) &&
         SameTextIgnoringCase(BindAddress, o->BindAddress) && SameTextIgnoringCase(Hostname, o->Hostname) &&
         SameTextIgnoringCase(UserAgent, o->UserAgent) &&
         SameTextIgnoringCase(ProxyOptions.Hostname, o->ProxyOptions.Hostname) &&
         SameTextIgnoringCase(ProxyOptions.Username, o->ProxyOptions.Username) &&
         SameTextIgnoringCase(ProxyOptions.Password, o->ProxyOptions.Password) &&
         ProxyOptions.Port == o->ProxyOptions.Port && ProxyOptions.SocksVersion == o->ProxyOptions.SocksVersion;
}

void TJtSecureConnectionParameters::AssignTo(TPersistent& dest) const {
  auto* d = dynamic_cast<TJtSecureConnectionParameters*>(&dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->ProxyOptions.Assign(ProxyOptions);
  d->SSLOptions.Assign(SSLOptions);
  d->MinPoolSize = MinPoolSize;
  d->MaxPoolSize = MaxPoolSize;
  d->ConnectionLifetime = ConnectionLifetime;
  d->ConnectionGroupName = ConnectionGroupName;
  d->UserAgent = UserAgent;
  d->BindAddress = BindAddress;
  d->Hostname = Hostname;
  d->Port = Port;
  d->IPVersion = IPVersion;
  d->Timeout = Timeout;
  d->IsSecure = IsSecure;
  // Only the pointer is copied. The handler must outlive each pool holding these parameters, since
  // the pool uses it for connections it makes later.
  d->IOHandler = IOHandler;
}

// ----------------------------------------------------------- connection

TJtSecureConnection::TJtSecureConnection() = default;

TJtSecureConnection::~TJtSecureConnection() {
  // The pool is detached first so that Close below takes the stream branch and cannot put a
  // half-destroyed object back into the ring.
  if (TJtConnectionPool* pool = pool_.exchange(nullptr)) pool->GiveBackSlot(this);
  try {
    Close();
  } catch (...) {
  }
  stream_.reset();
}

int32_t TJtSecureConnection::WriteRaw(const uint8_t* buffer, int32_t offset, int32_t count) {
  KW_ASSERT(stream_ != nullptr, "KwSecureConnection");
  int32_t n = stream_->Write(buffer, offset, count);
  // The outcome is read from the stream's error code, not from the count; a count without an error
  // is passed on as it is.
  if (stream_->LastErrorCode() != 0) throw SocketException(stream_->LastError(), stream_->LastErrorCode());
  return n;
}

bool TJtSecureConnection::IsConnected() { return !closed_.load() && stream_ != nullptr; }

void TJtSecureConnection::RaiseConnectionError() {
  if (stream_) {
    std::string error = stream_->LastError();
    if (!error.empty()) throw SocketException(error, stream_->LastErrorCode());
  }
  // An orderly close (a reset leaves its error on the stream): say so, and
  // how much of the reply had come.
  throw SocketException(Format(kClosedDuringReply, {static_cast<long long>(ReplyBytes())}));
}

int32_t TJtSecureConnection::ReadRaw(uint8_t* buffer, int32_t offset, int32_t count) {
  KW_ASSERT(stream_ != nullptr, "KwSecureConnection");
  return stream_->ReadNoWait(buffer, offset, count);
}

bool TJtSecureConnection::WaitForData(int32_t timeoutMs) {
  if (TKwWebHandler::WaitForData(timeoutMs)) return true;
  return stream_ && stream_->GetConnected() && stream_->WaitForData(timeoutMs);
}

void TJtSecureConnection::CreateStream(const TJtSecureConnectionParameters& p, std::unique_ptr<TKwVio> plain) {
  if (stream_) throw Exception(kAlreadyCreated);
  closed_.store(false);
  std::lock_guard<std::recursive_mutex> g(lock_);
  isSecure_ = p.IsSecure;
  if (p.IsSecure) {
    if (!p.IOHandler) throw Exception(kNotAvailable);
    // A SOCKS proxy is handed to the provider too, so that a secure
    // connection does not go around it.
    const TProxyOptions* socks = p.ProxyOptions.Hostname.empty() ? nullptr : &p.ProxyOptions;
    stream_ = std::make_unique<TKwVioHandler>(p.Hostname, p.Port, p.IOHandler, nullptr, socks, &p.SSLOptions,
                                              nullptr, p.IPVersion);
  } else if (plain) {
    stream_ = std::move(plain);
  } else {
    stream_ = std::make_unique<TKwVioTcp>(&p.ProxyOptions, p.UserAgent, p.Hostname, p.Port, p.IPVersion);
  }
  stream_->SetTimeout(p.Timeout);
  if (!p.BindAddress.empty()) {
    // The local address is bound here, before Open connects the stream. Streams that are not
    // TKwVioTcp ignore BindAddress.
    if (auto* tcp = dynamic_cast<TKwVioTcp*>(stream_.get())) {
      tcp->SetBindAddress(p.BindAddress);
      tcp->Bind();
    }
  }
}

void TJtSecureConnection::Connect(const TJtSecureConnectionParameters& parameters) {
  CreateStream(parameters, nullptr);
}

void TJtSecureConnection::ConnectWithStream(const TJtSecureConnectionParameters& parameters,
                                            std::unique_ptr<TKwVio> stream) {
  if (stream_) throw Exception(kAlreadyCreated);
  // CreateStream reads a null plain stream as a request to make its own TCP stream, so a missing
  // one has to be refused here.
  if (!stream) throw Exception(kInvalidArguments);
  CreateStream(parameters, std::move(stream));
}

void TJtSecureConnection::Open(TJtCancellationToken* token) {
  // ConnectionLifetime is measured from this moment, not from the last use.
  openTick_ = vio_detail::MonotonicMs();
  if (stream_) {
    if (token) token->Register(CloseStreamCallback, stream_.get());
    try {
      stream_->Connect();
    } catch (...) {
      // The token holds a raw pointer to the stream, so the registration is removed on the failing
      // path as well as on the normal one. After a failure ready_ stays as it was, and the flags
      // below are set only once the stream has connected.
      if (token) token->Unregister(CloseStreamCallback, stream_.get());
      throw;
    }
    if (token) token->Unregister(CloseStreamCallback, stream_.get());
  }
  closed_.store(false);
  ready_.store(true);
}

void TJtSecureConnection::Close() {
  {
    // The lock makes one caller do the closing; a later call finds closed_ set and returns. It is
    // released before PutConnection, which may destroy this object together with the mutex.
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (closed_.load()) return;
    closed_.store(true);
    ready_.store(false);
  }
  TJtConnectionPool* pool = pool_.load();
  if (pool && gManagerListAlive.load()) {
    // The idle connections were validated under an older version and are now checked before reuse:
    // with Version going from 4 to 5, one validated at 4 is tested again. As ready_ is already
    // false, PutConnection frees this connection instead of keeping it. Touch no member after that
    // call.
    ++pool->Version;
    pool->PutConnection(this);
  } else if (stream_) {
    stream_->Close();
  }
}

void TJtSecureConnection::Disconnect() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    closed_.store(true);
    ready_.store(false);
  }
  // The pool is not told. Close returns early from now on, so the slot comes back through
  // ReturnToPool or the destructor.
  if (stream_) stream_->Close();
}

void TJtSecureConnection::ReturnToPool() {
  // closed_ and ready_ are left alone, which is what allows PutConnection to keep the open stream
  // for the next user. The caller must not use the connection afterwards.
  if (TJtConnectionPool* pool = pool_.load()) pool->PutConnection(this);
}

void TJtSecureConnection::SetIsSecure(bool value) {
  KW_ASSERT(stream_ != nullptr, "KwSecureConnection");
  if (auto* h = dynamic_cast<TKwVioHandler*>(stream_.get())) h->SetIsSecure(value);
}

bool TJtSecureConnection::GetIsSecure() {
  // A dynamic_cast of a null pointer gives null, so a connection without a stream answers false.
  // The TCP address getters below rely on the same rule.
  auto* h = dynamic_cast<TKwVioHandler*>(stream_.get());
  return h ? h->GetIsSecure() : false;
}

void TJtSecureConnection::SetTimeout(int32_t seconds) {
  if (stream_) stream_->SetTimeout(seconds);
}

bool TJtSecureConnection::Validate() {
  bool ok = !closed_.load() && stream_ && stream_->GetConnected();
  // The result is stored as well as returned, so a connection that fails here is also refused by
  // PutConnection.
  ready_.store(ok);
  return ok;
}

void TJtSecureConnection::SetSocketOption(int level, int name, int32_t value) {
  if (auto* tcp = dynamic_cast<TKwVioTcp*>(stream_.get()))
    setsockopt(static_cast<int>(tcp->GetHandle()), level, name, &value, sizeof value);
}

std::string TJtSecureConnection::GetLocalIP() {
  auto* tcp = dynamic_cast<TKwVioTcp*>(stream_.get());
  return tcp ? tcp->GetLocalIP() : std::string();
}
int32_t TJtSecureConnection::GetLocalPort() {
  auto* tcp = dynamic_cast<TKwVioTcp*>(stream_.get());
  return tcp ? tcp->GetLocalPort() : 0;
}
std::string TJtSecureConnection::GetRemoteIP() {
  auto* tcp = dynamic_cast<TKwVioTcp*>(stream_.get());
  return tcp ? tcp->GetRemoteIP() : std::string();
}
int32_t TJtSecureConnection::GetRemotePort() {
  auto* tcp = dynamic_cast<TKwVioTcp*>(stream_.get());
  return tcp ? tcp->GetRemotePort() : 0;
}

TKwVioNotifyEvent TJtSecureConnection::GetOnClose() { return stream_ ? stream_->GetOnClose() : nullptr; }

void TJtSecureConnection::SetOnClose(TKwVioNotifyEvent handler) {
  if (stream_) stream_->SetOnClose(std::move(handler));
}

void TJtSecureConnection::SetOnDataReady(TKwVioNotifyEvent handler) {
  // Noted before the handler is moved from. Clearing a handler that was never set returns early
  // and leaves the stream's notification setting untouched.
  bool assigned = static_cast<bool>(handler);
  if (!assigned && !hasDataReady_) return;
  onDataReady_ = handler;
  hasDataReady_ = assigned;
  if (stream_) {
    stream_->SetOnDataReady(std::move(handler));
    stream_->SetNotifyOnData(assigned);
  }
}

// ------------------------------------------------------------------ pool

TJtConnectionPool::TJtConnectionPool(TJtConnectionPoolManager* manager,
                                     const TJtSecureConnectionParameters& parameters)
    : manager_(manager) {
  parameters_.Assign(parameters);
  // This size limits the idle ring and the number handed out alike, and is at least 1 so that the
  // index arithmetic never divides by zero.
  int32_t size = parameters_.MaxPoolSize > 0 ? parameters_.MaxPoolSize : 1;
  ring_.assign(static_cast<size_t>(size), nullptr);
  stamps_.assign(static_cast<size_t>(size), 0);
}

TJtConnectionPool::~TJtConnectionPool() {
  Clear();
  // Connections still handed out must never reach this pool again.
  std::lock_guard<std::mutex> g(countLock_);
  for (TJtSecureConnection* c : out_) c->pool_.store(nullptr);
  out_.clear();
}

bool TJtConnectionPool::WithinLifetime(TJtSecureConnection* c) const {
  // With a lifetime of 60000, a connection opened at tick 10000 passes up to and including tick
  // 70000, however busy it has been.
  return parameters_.ConnectionLifetime <= 0 ||
         vio_detail::MonotonicMs() - c->OpenTick() <= parameters_.ConnectionLifetime;
}

bool TJtConnectionPool::TakeIdle(TJtSecureConnection*& connection, int32_t& stamp, bool counting) {
  std::lock_guard<std::mutex> r(ringLock_);
  if (idleCount_ == 0) return false;
  // With counting set, the taken connection also claims a slot, which PutIdle or the caller must
  // give back. GetConnection passes false because it has already claimed one, and Clear because
  // nothing returns to the ring. If all slots are taken, the ring is left unchanged.
  if (counting) {
    std::lock_guard<std::mutex> c(countLock_);
    if (handedOut_ >= static_cast<int32_t>(ring_.size())) return false;
    ++handedOut_;
    if (handedOut_ >= static_cast<int32_t>(ring_.size())) freeSlot_.Reset();
  }
  connection = ring_[static_cast<size_t>(takeIndex_)];
  stamp = stamps_[static_cast<size_t>(takeIndex_)];
  ring_[static_cast<size_t>(takeIndex_)] = nullptr;
  takeIndex_ = (takeIndex_ + 1) % static_cast<int32_t>(ring_.size());
  --idleCount_;
  return true;
}

void TJtConnectionPool::PutIdle(TJtSecureConnection* connection, int32_t stamp) {
  {
    // The connection enters the ring before its slot is released. In the other order a woken
    // waiter could find the ring empty and make one connection too many for its size.
    std::lock_guard<std::mutex> r(ringLock_);
    ring_[static_cast<size_t>(putIndex_)] = connection;
    stamps_[static_cast<size_t>(putIndex_)] = stamp;
    putIndex_ = (putIndex_ + 1) % static_cast<int32_t>(ring_.size());
    ++idleCount_;
  }
  std::lock_guard<std::mutex> c(countLock_);
  --handedOut_;
  out_.erase(connection);
  freeSlot_.Set();
}

void TJtConnectionPool::GiveBackSlot(TJtSecureConnection* connection) {
  std::lock_guard<std::mutex> c(countLock_);
  // The count drops only if the connection was still listed as handed out, so a slot already given
  // back is not counted twice.
  if (out_.erase(connection) || !connection) {
    --handedOut_;
    freeSlot_.Set();
  }
}

bool TJtConnectionPool::Revalidate(TJtSecureConnection* connection) {
  bool ok = connection->Validate();
  // Recorded even after a failure; callers go by the returned result and free the connection.
  connection->ValidatedVersion = Version.load();
  return ok;
}

void TJtConnectionPool::FreeConnection(TJtSecureConnection* connection) {
  // Cleared first so that Close shuts the stream instead of calling PutConnection again. The slot
  // is not touched here; callers settle handedOut_ themselves. Errors are swallowed so that one
  // bad connection does not stop a pass over the others.
  connection->pool_.store(nullptr);
  try {
    connection->Close();
  } catch (...) {
  }
  try {
    TKwWebHandler::Release(connection);
  } catch (...) {
  }
}

TJtSecureConnection* TJtConnectionPool::GetConnection() {
  freeSlot_.Wait(-1);
  {
    std::lock_guard<std::mutex> c(countLock_);
    // The event and the count are not read in one step, so a validation pass can take the last
    // slot after the wait has ended. That is when this is raised.
    if (handedOut_ >= static_cast<int32_t>(ring_.size())) throw Exception(kMaxConnections);
    ++handedOut_;
    if (handedOut_ >= static_cast<int32_t>(ring_.size())) freeSlot_.Reset();
  }
  TJtSecureConnection* connection = nullptr;
  int32_t stamp = 0;
  if (TakeIdle(connection, stamp, false)) {
    // The stream is tested only if some connection of the pool was closed since this one was last
    // validated.
    if (connection->ValidatedVersion < Version.load() && !Revalidate(connection)) {
      FreeConnection(connection);  // its slot serves the new connection
      connection = nullptr;
    }
  }
  if (!connection) {
    connection = new TJtSecureConnection();
    try {
      connection->Connect(parameters_);
    } catch (...) {
      // pool_ is still null here, so the destructor does not give the slot back and the decrement
      // below is the only one.
      TKwWebHandler::Release(connection);
      // A failed creation gives its slot back.
      std::lock_guard<std::mutex> c(countLock_);
      --handedOut_;
      freeSlot_.Set();
      throw;
    }
  }
  {
    std::lock_guard<std::mutex> c(countLock_);
    // The list lets the pool's destructor detach connections still in use and lets GiveBackSlot
    // recognise its own.
    out_.insert(connection);
  }
  connection->pool_.store(this);
  connection->ValidatedVersion = Version.load();
  return connection;
}

void TJtConnectionPool::PutConnection(TJtSecureConnection* connection) {
  // The exchange lets one caller alone win the connection; a second return finds null and fails
  // the assertion.
  TJtConnectionPool* owner = connection->pool_.exchange(nullptr);
  KW_ASSERT(owner == this, "KwSecureConnection");
  bool keep = WithinLifetime(connection) && connection->Ready() &&
              (connection->ValidatedVersion >= Version.load() || Revalidate(connection));
  if (keep) {
    int32_t stamp;
    {
      std::lock_guard<std::mutex> s(stampLock_);
      // The stamp is the running number of returns to this pool, not a time. Validate compares it
      // with earlier counter values to tell how long a connection has lain idle.
      stamp = ++useCounter_;
    }
    PutIdle(connection, stamp);
    return;
  }
  {
    std::lock_guard<std::mutex> c(countLock_);
    out_.erase(connection);
    --handedOut_;
    freeSlot_.Set();
  }
  FreeConnection(connection);
}

void TJtConnectionPool::Validate() {
  // a is the return counter at the previous pass and b the one from eight passes ago, about four
  // minutes at one pass every 30 s. During the first eight passes b is 0 and stamps start at 1, so
  // none is dropped for lack of use.
  int32_t a = history_[0], b = history_[7];
  for (size_t i = 7; i > 0; --i) history_[i] = history_[i - 1];
  {
    std::lock_guard<std::mutex> s(stampLock_);
    history_[0] = useCounter_;
  }
  // Surplus above MinPoolSize is closed gradually, about an eighth per pass. With 20 idle and a
  // minimum of 4, the first pass has c = 0 and sets excess_ to 16; the next has c = 22 / 8 = 2 and
  // leaves 20 - 4 - 2 = 14.
  int32_t c = (excess_ + 6) / 8;
  excess_ = IdleCount() - parameters_.MinPoolSize - c;
  int32_t closed = 0;
  // Each connection idle at the start is looked at once; the ones kept go
  // back behind the others.
  int32_t toVisit = IdleCount();
  for (int32_t i = 0; i < toVisit; ++i) {
    TJtSecureConnection* conn = nullptr;
    int32_t stamp = 0;
    if (!TakeIdle(conn, stamp, true)) break;
    // A stamp up to b means no use in eight passes, and the connection goes. One returned since
    // the last pass with a current version is kept untested; the rest must pass Revalidate.
    bool keep = stamp > b && WithinLifetime(conn) &&
                ((stamp > a && conn->ValidatedVersion >= Version.load()) || Revalidate(conn));
    if (keep) {
      // The old stamp is kept, so being looked at does not count as use.
      PutIdle(conn, stamp);
    } else {
      {
        std::lock_guard<std::mutex> cl(countLock_);
        --handedOut_;
        freeSlot_.Set();
      }
      FreeConnection(conn);
      ++closed;
    }
  }
  // Those dropped above count towards c; if they were too few, the connections at the front of the
  // ring make up the rest.
  for (; closed < c; ++closed) {
    TJtSecureConnection* conn = nullptr;
    int32_t stamp = 0;
    if (!TakeIdle(conn, stamp, true)) break;
    {
      std::lock_guard<std::mutex> cl(countLock_);
      --handedOut_;
      freeSlot_.Set();
    }
    FreeConnection(conn);
  }
}

void TJtConnectionPool::Clear() {
  TJtSecureConnection* conn = nullptr;
  int32_t stamp = 0;
  while (TakeIdle(conn, stamp, false)) FreeConnection(conn);
}

int32_t TJtConnectionPool::IdleCount() {
  std::lock_guard<std::mutex> r(ringLock_);
  return idleCount_;
}

int32_t TJtConnectionPool::HandedOutCount() {
  std::lock_guard<std::mutex> c(countLock_);
  return handedOut_;
}

int32_t TJtConnectionPool::GetTotalCount() {
  // Both locks are held together so that the sum belongs to one moment.
  std::lock_guard<std::mutex> r(ringLock_);
  std::lock_guard<std::mutex> c(countLock_);
  return handedOut_ + idleCount_;
}

// --------------------------------------------------------------- manager

TJtConnectionPoolManager::TJtConnectionPoolManager() {
  // Started in the body, when the members that Execute uses have all been constructed.
  thread_ = std::thread([this] { Execute(); });
}

TJtConnectionPoolManager::~TJtConnectionPoolManager() {
  // The flag stops a pass between two pools and the event ends the wait. The thread is joined
  // before Clear, and before the members it uses are destroyed.
  terminated_.store(true);
  stop_.Set();
  if (thread_.joinable()) thread_.join();
  Clear();
}

TJtConnectionPoolManager* TJtConnectionPoolManager::Instance() {
  std::lock_guard<std::mutex> g(GlobalLock());
  auto& m = GlobalManager();
  if (!m) m = std::make_unique<TJtConnectionPoolManager>();
  return m.get();
}

bool TJtConnectionPoolManager::Exists() {
  std::lock_guard<std::mutex> g(GlobalLock());
  return GlobalManager() != nullptr;
}

TJtSecureConnection* TJtConnectionPoolManager::GetConnection(const TJtSecureConnectionParameters& parameters) {
  TJtConnectionPoolManager* m = Instance();
  TJtConnectionPool* pool = m->GetPool(parameters);
  try {
    // GetPool has raised Users, which keeps Clear and ValidateAll from erasing the pool during the
    // wait for a slot. PoolLock lets one caller at a time wait; returning a connection does not
    // need it, so a waiter can be woken.
    std::lock_guard<std::mutex> g(pool->PoolLock);
    TJtSecureConnection* c = pool->GetConnection();
    m->ReleasePool(pool);
    return c;
  } catch (...) {
    m->ReleasePool(pool);
    throw;
  }
}

void TJtConnectionPoolManager::ClearAll() {
  std::lock_guard<std::mutex> g(GlobalLock());
  if (GlobalManager()) GlobalManager()->Clear();
}

TJtConnectionPool* TJtConnectionPoolManager::GetPool(const TJtSecureConnectionParameters& parameters) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (auto& p : pools_) {
    if (p->Parameters().Equals(&parameters)) {
      ++p->Users;
      return p.get();
    }
  }
  // The vector holds pointers, so a pool's address stays valid when the vector grows.
  pools_.push_back(std::make_unique<TJtConnectionPool>(this, parameters));
  ++pools_.back()->Users;
  return pools_.back().get();
}

void TJtConnectionPoolManager::ReleasePool(TJtConnectionPool* pool) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  --pool->Users;
}

int32_t TJtConnectionPoolManager::PoolCount() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return static_cast<int32_t>(pools_.size());
}

void TJtConnectionPoolManager::Clear() {
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      // Going backwards keeps the remaining indexes valid after an erase. Handed-out connections
      // do not hold a pool back, as its destructor detaches them.
      for (size_t i = pools_.size(); i-- > 0;)
        if (pools_[i]->Users == 0) pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
      if (pools_.empty()) return;
    }
    // Sleeps without the lock, since ReleasePool needs it to bring Users down to 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TJtConnectionPoolManager::ValidateAll() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (size_t i = pools_.size(); i-- > 0;) {
    if (terminated_.load()) return;
    pools_[i]->Validate();
    // A pool goes once nobody is using it and it has neither idle nor handed-out connections; the
    // next matching request makes a new one.
    if (pools_[i]->Users == 0 && pools_[i]->GetTotalCount() == 0)
      pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TJtConnectionPoolManager::Execute() {
  int64_t elapsed = 0;
  try {
    while (!terminated_.load()) {
      // The duration of the last pass is deducted so that passes start about 30 s apart: after one
      // of 2000 ms the wait is 28000 ms, and after one of 30000 ms or more there is none.
      if (elapsed < 30000 && stop_.Wait(30000 - elapsed)) return;
      int64_t t0 = vio_detail::MonotonicMs();
      ValidateAll();
      elapsed = vio_detail::MonotonicMs() - t0;
    }
  } catch (...) {
  }
}

// ---------------------------------------------------------------- stream

TJtSecureConnectionStream::TJtSecureConnectionStream(TJtSecureConnection* connection) : connection_(connection) {
  // The connection is borrowed, not owned, and must outlive this stream.
  KW_ASSERT(connection != nullptr, "KwSecureConnection");
}

int32_t TJtSecureConnectionStream::Read(void* buffer, int32_t count) {
  return connection_->ReadNoWait(static_cast<uint8_t*>(buffer), 0, count);
}

int32_t TJtSecureConnectionStream::Write(const void* buffer, int32_t count) {
  connection_->Write(static_cast<const uint8_t*>(buffer), 0, count);
  return count;
}

}  // namespace kw
