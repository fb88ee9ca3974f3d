/*
 * Hands out pooled database connections and takes them back. A request finds or makes the manager
 * of its manager class in a process-wide list, then the pool whose parameters match, and gets an
 * idle connection or a newly connected one. The connection remembers its pool, so returning it
 * leads to PutConnection, which stores it in a ring of idle connections or closes it. Each manager
 * runs a thread that periodically validates its pools and drops unused ones. A pool removed while
 * connections are out is retired and frees itself once they are back. Nested locks are taken in
 * the order list, manager, retire, ring, count.
 */
#include "dataaccess/KwConnectionPool.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "base/KwFormat.h"
#include "base/KwTextUtils.h"
#include "base/KwTimeZone.h"
#include "dataaccess/KwAccessConsts.h"
#include "dataaccess/KwConnection.h"
#include "dataaccess/KwPropCodes.h"
#include "memdata/MemData.Data.h"

namespace kw {

namespace {

constexpr const char* kPoolUnit = "KwConnectionPool";

// Process-wide list of managers; a slot is emptied (not removed) when its
// manager goes, so the indices kept by the manager classes stay valid.
std::vector<std::unique_ptr<TKwConnectionPoolManager>>* g_managerList = nullptr;

TCriticalSection& ManagerListLock() {
  static TCriticalSection lock;
  return lock;
}

}  // namespace

// ---------------------------------------------------------------- parameters

std::string TKwConnectionParameters::ServerInfoText() const {
  return Format("Username=%s\rServer=%s\r", {Username, Server});
}

std::string TKwConnectionParameters::PoolInfoText() const {
  return Format("PoolId=%d\rMinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                {PoolId, MinPoolSize, MaxPoolSize, ConnectionLifeTime}) +
         (Validate ? "True" : "False") + "\r";
}

// Decides whether two requests share a pool. Username and server are compared through SameText,
// the password and connection string exactly. Extra1 and Extra2 take no part, which is why GetPool
// copies them into a pool it finds.
bool TKwConnectionParameters::Equals(const TKwConnectionParameters* other) const {
  if (!other) return false;
  bool result = PoolId == other->PoolId && ConnectionString == other->ConnectionString &&
                MinPoolSize == other->MinPoolSize && MaxPoolSize == other->MaxPoolSize &&
                ConnectionLifeTime == other->ConnectionLifeTime && SameText(Username, other->Username) &&
                SameText(Server, other->Server) && Password == other->Password && Validate == other->Validate &&
                IOHandler == other->IOHandler;
  // An option object present on one side only makes the parameters unequal; when it is missing on
  // both sides, the group is skipped. The two groups below follow the same rule.
  if (SSLOptions && other->SSLOptions)
    result = result && SSLOptions->Equals(other->SSLOptions.get());
  else if (SSLOptions || other->SSLOptions)
    return false;
  if (HttpOptions && other->HttpOptions)
    result = result && HttpOptions->Equals(other->HttpOptions.get());
  else if (HttpOptions || other->HttpOptions)
    return false;
  if (ProxyOptions && other->ProxyOptions)
    result = result && ProxyOptions->Equals(other->ProxyOptions.get());
  else if (ProxyOptions || other->ProxyOptions)
    return false;
  return result;
}

bool TKwConnectionParameters::SetProp(int32_t code, const Variant& value) {
  // This first switch checks that the option object exists and turns away unknown codes; the
  // second one stores the value. A code added here but not below would be accepted and then
  // dropped by the default branch there.
  switch (code) {
    case prUseHttp:
    case prHttpUrl:
    case prHttpUsername:
    case prHttpPassword:
    case prHttpTrustServerCertificate:
      KW_ASSERT(HttpOptions != nullptr, kAccessUnit);
      break;
    case prProxyHostname:
    case prProxyPort:
    case prProxyUsername:
    case prProxyPassword:
    case prProxySocksVersion:
    case prProxyResolveDNS:
      KW_ASSERT(ProxyOptions != nullptr, kAccessUnit);
      break;
    case prSSLCA:
    case prSSLCert:
    case prSSLKey:
    case prSSLCipherList:
      KW_ASSERT(SSLOptions != nullptr, kAccessUnit);
      break;
    default:
      KW_UNKNOWN_PROP(code);
  }
  switch (code) {
    case prUseHttp: HttpOptions->Enabled = VarToBoolean(value); break;
    case prHttpUrl: HttpOptions->Url = VarToStr(value); break;
    case prHttpUsername: HttpOptions->Username = VarToStr(value); break;
    case prHttpPassword: HttpOptions->Password = VarToStr(value); break;
    case prHttpTrustServerCertificate: HttpOptions->TrustServerCertificate = VarToBoolean(value); break;
    case prProxyHostname: ProxyOptions->Hostname = VarToStr(value); break;
    case prProxyPort: ProxyOptions->Port = VarToInt32(value); break;
    case prProxyUsername: ProxyOptions->Username = VarToStr(value); break;
    case prProxyPassword: ProxyOptions->Password = VarToStr(value); break;
    case prProxySocksVersion:
      ProxyOptions->SocksVersion = static_cast<TKwSocksVersion>(static_cast<uint8_t>(VarToInt32(value)));
      break;
    case prProxyResolveDNS: ProxyOptions->ResolveDNS = VarToBoolean(value); break;
    case prSSLCA: SSLOptions->CA = VarToStr(value); break;
    case prSSLCert: SSLOptions->Cert = VarToStr(value); break;
    case prSSLKey: SSLOptions->Key = VarToStr(value); break;
    case prSSLCipherList: SSLOptions->Cipher = VarToStr(value); break;
    default: break;
  }
  return true;
}

void TKwConnectionParameters::CreateOptions() {
  SSLOptions = std::make_unique<TSSLOptions>();
  HttpOptions = std::make_unique<THttpOptions>();
  ProxyOptions = std::make_unique<TProxyOptions>();
}

void TKwConnectionParameters::AssignTo(TPersistent& dest) const {
  auto* d = dynamic_cast<TKwConnectionParameters*>(&dest);
  if (!d) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->PoolId = PoolId;
  d->ConnectionString = ConnectionString;
  d->MinPoolSize = MinPoolSize;
  d->MaxPoolSize = MaxPoolSize;
  d->Username = Username;
  d->Password = Password;
  d->Server = Server;
  d->ConnectionLifeTime = ConnectionLifeTime;
  d->Validate = Validate;
  d->IOHandler = IOHandler;
  d->Extra1 = Extra1;
  d->Extra2 = Extra2;
  // A group is copied only where both sides have the object; none is created here.
  if (d->SSLOptions && SSLOptions) d->SSLOptions->Assign(*SSLOptions);
  if (d->HttpOptions && HttpOptions) d->HttpOptions->Assign(*HttpOptions);
  if (d->ProxyOptions && ProxyOptions) d->ProxyOptions->Assign(*ProxyOptions);
}

// ---------------------------------------------------------------- pool

TKwConnectionPool::TKwConnectionPool(TKwConnectionPoolManager* manager, const TKwConnectionParameters& parameters)
    : Manager(manager), Parameters(parameters.NewInstance()) {
  // The pool's copy gets the same option groups as the request before Assign, which skips groups
  // the destination lacks. With a group on one side only, Equals would fail and each such request
  // would open a new pool.
  if (parameters.SSLOptions) Parameters->SSLOptions = std::make_unique<TSSLOptions>();
  if (parameters.HttpOptions) Parameters->HttpOptions = std::make_unique<THttpOptions>();
  if (parameters.ProxyOptions) Parameters->ProxyOptions = std::make_unique<TProxyOptions>();
  Parameters->Assign(parameters);
}

TKwConnectionPool::~TKwConnectionPool() = default;

int32_t TKwConnectionPool::GetTotalConnections() { return InUseCount; }

// busy_ is raised and Manager read under the lock that FreeIfDone uses, so a pool retired
// meanwhile is not freed before this return ends, and a manager already detached is not called.
bool TKwConnectionPool::ReturnConnection(TKwConnection* connection) {
  TKwConnection* returned = connection;
  {
    std::lock_guard<TCriticalSection> guard(retireLock_);
    ++busy_;
    if (Manager) returned = Manager->InternalReturnConnection(connection);
  }
  bool kept = false;
  try {
    kept = PutConnection(returned);
  } catch (...) {
    EndUse();
    throw;
  }
  // Ending the last use of a retired pool can free it, so nothing but locals may be used from here
  // on.
  EndUse();
  return kept;
}

void TKwConnectionPool::Retire(std::unique_ptr<TKwConnectionPool> pool) {
  // From here the pool belongs to itself: it is deleted now or by the call that ends its last use.
  if (pool) pool.release()->FreeIfDone(false, true);
}

void TKwConnectionPool::BeginUse() {
  std::lock_guard<TCriticalSection> guard(retireLock_);
  ++busy_;
}

void TKwConnectionPool::FreeIfDone(bool endUse, bool retire) {
  bool last = false;
  {
    // One step under the lock: a return ending on another thread may free
    // the pool as soon as it is let go.
    std::lock_guard<TCriticalSection> guard(retireLock_);
    if (endUse) --busy_;
    if (retire) {
      // The manager may be gone before the last connection is back, so later returns must not call
      // it.
      Manager = nullptr;
      retired_ = true;
    }
    if (!retired_ || freeing_) return;
    // A connection put back while the pool was being retired is closed too.
    Clear();
    last = freeing_ = busy_ == 0 && GetTotalConnections() == 0;
  }
  // The lock is a member of the pool, so its guard must be released before the delete. freeing_
  // lets just one call get here.
  if (last) delete this;
}

// ---------------------------------------------------------------- local pool

TKwLocalConnectionPool::TKwLocalConnectionPool(TKwConnectionPoolManager* manager,
                                               const TKwConnectionParameters& parameters)
    : TKwConnectionPool(manager, parameters) {
  // At least one slot, even for a limit of zero: ring positions are taken modulo the size, which
  // must not be zero.
  const int32_t n = Parameters->MaxPoolSize > 0 ? Parameters->MaxPoolSize : 1;
  idle_.assign(static_cast<size_t>(n), nullptr);
  idleTags_.assign(static_cast<size_t>(n), 0);
}

// Idle connections have to be closed here, while the ring and its locks still exist; the base
// destructor cannot reach them.
TKwLocalConnectionPool::~TKwLocalConnectionPool() { Clear(); }

int32_t TKwLocalConnectionPool::GetTotalConnections() {
  // Both locks are held so that a connection changing between idle and in use is not missed.
  // PopConnection and PushConnection also take ring before count; the reverse order could
  // deadlock.
  std::lock_guard<TCriticalSection> ring(ringLock_);
  std::lock_guard<TCriticalSection> count(countLock_);
  return InUseCount + idleCount_ + pendingCount_;
}

std::unique_ptr<TKwConnection> TKwLocalConnectionPool::NewConnection() {
  AbstractMethodAssertion(kPoolUnit, __LINE__);
}

// To be called with countLock_ held. With a limit of 2, the second connection taken resets the
// event, and later requests wait until a place is given up. An overflow pool does not reset it, so
// its requests do not wait.
void TKwLocalConnectionPool::IncInUse() {
  ++InUseCount;
  if (InUseCount >= Parameters->MaxPoolSize && !Overflow) freeSlotEvent_.ResetEvent();
}

bool TKwLocalConnectionPool::CheckLifeTime(TKwConnection* connection) const {
  if (Parameters->ConnectionLifeTime == 0) return true;
  // Unsigned subtraction stays right when the 32-bit tick count wraps: connected at 4294967000 and
  // checked at 200 gives an age of 496. A connection exactly as old as the lifetime still passes.
  const uint32_t age = static_cast<uint32_t>(GetTickCountMs()) - connection->ConnectTime;
  return static_cast<int64_t>(age) <= static_cast<int64_t>(Parameters->ConnectionLifeTime);
}

bool TKwLocalConnectionPool::ValidateConnection(TKwConnection* connection) {
  bool ok = false;
  try {
    ok = connection->CheckIsValid();
  } catch (...) {
    ok = false;
  }
  // Stamped whatever the outcome: a connection that passed is not tested again for its version
  // until version_ is raised, and one that failed is freed by the caller.
  connection->PoolVersion = version_;
  return ok;
}

// Takes the connection at the head, the one longest in the ring. With checkLimit it is also
// counted as in use, and refused if the limit is reached. Without it the caller has already
// counted a place, as GetConnection does, or wants no count, as in Clear.
bool TKwLocalConnectionPool::PopConnection(TKwConnection*& connection, int32_t& tag, bool checkLimit) {
  connection = nullptr;
  std::lock_guard<TCriticalSection> ring(ringLock_);
  // Held through a pointer because the lock is needed in one case only, yet must last until the
  // method returns.
  std::unique_ptr<std::lock_guard<TCriticalSection>> count;
  if (checkLimit) {
    count = std::make_unique<std::lock_guard<TCriticalSection>>(countLock_);
    if (InUseCount >= Parameters->MaxPoolSize) return false;
  }
  if (idleCount_ == 0) return false;
  const size_t h = static_cast<size_t>(head_);
  connection = idle_[h];
  tag = idleTags_[h];
  idle_[h] = nullptr;
  idleTags_[h] = 0;
  head_ = (head_ + 1) % static_cast<int32_t>(idle_.size());
  --idleCount_;
  if (checkLimit) IncInUse();
  return true;
}

// Errors from closing are swallowed and the caller's pointer is set to null. keepCount is for a
// place that stays taken, as when GetConnection goes on to make a replacement, or for a connection
// that was not counted. Otherwise the place is given up and the event lets a waiting request go
// on.
void TKwLocalConnectionPool::FreeConnection(TKwConnection*& connection, bool keepCount) {
  if (connection) {
    try {
      connection->Disconnect();
    } catch (...) {
    }
    try {
      delete connection;
    } catch (...) {
    }
    connection = nullptr;
  }
  if (!keepCount) {
    std::lock_guard<TCriticalSection> count(countLock_);
    --InUseCount;
    freeSlotEvent_.SetEvent();
  }
}

// The connection has to be counted as in use, and the ring must have a free slot, since nothing
// here tests for one. The count changes while the ring is still locked, so GetTotalConnections
// cannot see the step half done.
void TKwLocalConnectionPool::PushConnection(TKwConnection* connection, int32_t tag) {
  std::lock_guard<TCriticalSection> ring(ringLock_);
  const size_t t = static_cast<size_t>(tail_);
  idle_[t] = connection;
  idleTags_[t] = tag;
  tail_ = (tail_ + 1) % static_cast<int32_t>(idle_.size());
  ++idleCount_;
  std::lock_guard<TCriticalSection> count(countLock_);
  --InUseCount;
  freeSlotEvent_.SetEvent();
}

std::unique_ptr<TKwConnection> TKwLocalConnectionPool::GetConnection() {
  // The event alone is no promise of a place, so the limit is tested again under the lock. The
  // place is counted before a connection is looked for, and each way out after that either hands
  // out a connection or gives the place back.
  freeSlotEvent_.WaitFor();
  {
    std::lock_guard<TCriticalSection> count(countLock_);
    if (InUseCount < Parameters->MaxPoolSize || Overflow)
      IncInUse();
    else
      throw Exception(SMaxConnectionsReached);
  }
  TKwConnection* raw = nullptr;
  int32_t tag = 0;
  if (PopConnection(raw, tag, false)) {
    // Below invalidVersion_ the connection is closed without a test; merely below version_, or
    // with Validate on, it is tested first. keepCount is true because the place goes to the
    // replacement made further down.
    if (raw->PoolVersion < invalidVersion_) {
      FreeConnection(raw, true);
    } else if (Parameters->Validate || raw->PoolVersion < version_) {
      if (!ValidateConnection(raw)) FreeConnection(raw, true);
    }
  }
  std::unique_ptr<TKwConnection> connection(raw);
  if (!connection) {
    try {
      connection = CreateNewConnection();
    } catch (...) {
      // No connection was made: the counted place is released.
      std::lock_guard<TCriticalSection> count(countLock_);
      --InUseCount;
      freeSlotEvent_.SetEvent();
      throw;
    }
    // A failing connect closes the connection and releases its place.
    if (connection) ConnectConnection(connection);
  }
  if (!connection) {
    // Nothing to hand out: the place is not kept as in use. An overflow
    // request may bring a connection of its own back: it stays pending.
    std::lock_guard<TCriticalSection> count(countLock_);
    --InUseCount;
    if (Overflow) ++pendingCount_;
    freeSlotEvent_.SetEvent();
    return nullptr;
  }
  // ReturnToPool needs the pool pointer, and PutConnection uses PoolCounted to tell this
  // connection from one the caller made itself.
  connection->Pool = this;
  connection->PoolVersion = version_;
  connection->PoolCounted = true;
  return connection;
}

// For a caller that got null from an overflow pool and will not bring a connection back. Ending
// the use afterwards lets a retired pool that was waiting for this place alone be freed.
void TKwLocalConnectionPool::CancelPendingConnection() {
  BeginUse();
  {
    std::lock_guard<TCriticalSection> count(countLock_);
    if (pendingCount_ > 0) --pendingCount_;
  }
  EndUse();
}

std::unique_ptr<TKwConnection> TKwLocalConnectionPool::CreateNewConnection() {
  std::unique_ptr<TKwConnection> c = NewConnection();
  InitConnection(c.get());
  return c;
}

void TKwLocalConnectionPool::InitConnection(TKwConnection* connection) {
  connection->SetServer(Parameters->Server);
  connection->SetUsername(Parameters->Username);
  connection->SetPassword(Parameters->Password);
  CopyOptions(connection);
}

// Option values go through SetProp, so a server class can override how they are taken. A group the
// parameters lack leaves the connection's own defaults in place.
void TKwLocalConnectionPool::CopyOptions(TKwConnection* connection) {
  connection->IOHandler = Parameters->IOHandler;
  if (const TSSLOptions* o = Parameters->SSLOptions.get()) {
    connection->SetProp(prSSLCipherList, Variant(o->Cipher));
    connection->SetProp(prSSLCA, Variant(o->CA));
    connection->SetProp(prSSLKey, Variant(o->Key));
    connection->SetProp(prSSLCert, Variant(o->Cert));
  }
  if (const THttpOptions* o = Parameters->HttpOptions.get()) {
    connection->SetProp(prUseHttp, Variant(o->Enabled));
    connection->SetProp(prHttpUrl, Variant(o->Url));
    connection->SetProp(prHttpUsername, Variant(o->Username));
    connection->SetProp(prHttpPassword, Variant(o->Password));
    connection->SetProp(prHttpTrustServerCertificate, Variant(o->TrustServerCertificate));
  }
  if (const TProxyOptions* o = Parameters->ProxyOptions.get()) {
    connection->SetProp(prProxyHostname, Variant(o->Hostname));
    connection->SetProp(prProxyPort, Variant(o->Port));
    connection->SetProp(prProxyUsername, Variant(o->Username));
    connection->SetProp(prProxyPassword, Variant(o->Password));
    connection->SetProp(prProxySocksVersion, Variant(static_cast<int32_t>(o->SocksVersion)));
    connection->SetProp(prProxyResolveDNS, Variant(o->ResolveDNS));
  }
}

void TKwLocalConnectionPool::ConnectConnection(std::unique_ptr<TKwConnection>& connection) {
  NotifyLongOperationStart(this, nullptr);
  try {
    connection->Connect(std::string());
  } catch (...) {
    NotifyLongOperationEnd();
    // Taken out of the unique_ptr so that FreeConnection alone deletes it. That call also gives up
    // the place; the handler in GetConnection covers only CreateNewConnection, so the place is not
    // given up twice.
    TKwConnection* raw = connection.release();
    FreeConnection(raw, false);
    throw;
  }
  NotifyLongOperationEnd();
}

bool TKwLocalConnectionPool::PutConnection(TKwConnection* connection) {
  KW_ASSERT(connection->Pool == this, kAccessUnit);
  connection->Pool = nullptr;
  if (!connection->PoolCounted) {
    // A connection the caller made after a request got none: it is
    // counted from here on, and its pending place is used up.
    std::lock_guard<TCriticalSection> count(countLock_);
    ++InUseCount;
    if (pendingCount_ > 0) --pendingCount_;
  }
  connection->PoolCounted = false;
  // ValidateConnection comes last and runs only if all else passed and the stamp is old. With
  // version_ 3 and invalidVersion_ 2, a connection stamped 1 is closed, one stamped 2 is tested
  // and one stamped 3 is kept untested.
  bool keep = !Retired() && CheckLifeTime(connection) && connection->IsValid &&
              connection->PoolVersion >= invalidVersion_ &&
              (connection->PoolVersion >= version_ || ValidateConnection(connection));
  if (keep && Overflow) {
    // An overflow pool may have more connections out than the ring has slots, so those that do not
    // fit are closed on return.
    std::lock_guard<TCriticalSection> ring(ringLock_);
    keep = idleCount_ < Parameters->MaxPoolSize;
  }
  if (keep) {
    int32_t tag;
    {
      std::lock_guard<TCriticalSection> r(returnLock_);
      // A running number of returns. Validate compares it with the counts of earlier passes to
      // tell how long a connection has been idle.
      tag = ++returnCount_;
    }
    PushConnection(connection, tag);
    return true;
  }
  FreeConnection(connection, false);
  return false;
}

void TKwLocalConnectionPool::Validate() {
  const int32_t previous = returnCountHistory_[0];
  // Read before the shift, entry 7 is the return count of eight passes ago. A tag not above it
  // belongs to a connection that has not been returned since, so the walk below closes it. Tags
  // start at 1, so the zeros of the first passes match none.
  const int32_t old = returnCountHistory_[7];
  // Runs from the end down; going up would copy entry 0 over the whole history.
  for (int i = 7; i >= 1; --i) returnCountHistory_[i] = returnCountHistory_[i - 1];
  {
    std::lock_guard<TCriticalSection> r(returnLock_);
    returnCountHistory_[0] = returnCount_;
  }
  // Idle connections beyond MinPoolSize are closed gradually, from the surplus the previous pass
  // saw: 10 gives 16 / 8 = 2, and 1 gives 7 / 8 = 0. With 12 now idle and a minimum of 3, the
  // surplus left for the next pass is 12 - 3 - 2 = 7.
  const int32_t toRemove = (surplus_ + 6) / 8;
  int32_t tailMark;
  {
    std::lock_guard<TCriticalSection> ring(ringLock_);
    surplus_ = idleCount_ - Parameters->MinPoolSize - toRemove;
    tailMark = tail_;
  }
  int32_t closed = 0;
  for (;;) {
    {
      std::lock_guard<TCriticalSection> ring(ringLock_);
      if (head_ == tailMark) break;
    }
    TKwConnection* c = nullptr;
    int32_t tag = 0;
    // The connection counts as in use while it is examined. If requests have reached the limit
    // meanwhile, the walk ends early.
    if (!PopConnection(c, tag, true)) break;
    bool close = tag <= old || !CheckLifeTime(c) || c->PoolVersion < invalidVersion_;
    // One returned since the previous pass and carrying a current stamp is kept without a test;
    // the others still open have to pass ValidateConnection.
    if (!close && !(tag > previous && c->PoolVersion >= version_)) close = !ValidateConnection(c);
    if (close) {
      FreeConnection(c, false);
      ++closed;
    } else {
      // The old tag is kept, so going round the ring does not make the connection look recently
      // used.
      PushConnection(c, tag);
    }
  }
  // Connections closed above count towards the target: with toRemove 3 and one closed, at most two
  // more go.
  for (int32_t i = closed; i < toRemove; ++i) {
    TKwConnection* c = nullptr;
    int32_t tag = 0;
    if (!PopConnection(c, tag, true)) break;
    FreeConnection(c, false);
  }
}

// Connections handed out are not touched. The first loop passes idle ones through the in-use
// count; the second takes what is left when the limit stops the first.
void TKwLocalConnectionPool::Clear() {
  TKwConnection* c = nullptr;
  int32_t tag = 0;
  while (PopConnection(c, tag, true)) FreeConnection(c, false);
  // Idle connections beyond the in-use limit are closed too.
  while (PopConnection(c, tag, false)) FreeConnection(c, true);
}

// Closes nothing itself. With both at 4 before, a connection stamped 4 is then below
// invalidVersion_ 5 and is closed when it is next taken from the ring or returned.
void TKwLocalConnectionPool::Invalidate() {
  ++version_;
  ++invalidVersion_;
}

// Raises version_ alone, so this step makes older connections due for a test without condemning
// them.
void TKwLocalConnectionPool::IncVersion() { ++version_; }

// For this pool MaxPoolSize limits the idle connections kept on return, while GetConnection goes
// past it.
TKwOverflowConnectionPool::TKwOverflowConnectionPool(TKwConnectionPoolManager* manager,
                                                     const TKwConnectionParameters& parameters)
    : TKwLocalConnectionPool(manager, parameters) {
  Overflow = true;
}

// ---------------------------------------------------------------- manager classes

int32_t TKwPoolManagerClass::GetPoolManagerIndex() const { AbstractMethodAssertion(kPoolUnit, __LINE__); }
void TKwPoolManagerClass::SetPoolManagerIndex(int32_t) const { AbstractMethodAssertion(kPoolUnit, __LINE__); }

// ---------------------------------------------------------------- validation thread

TValidateThread::TValidateThread(TKwConnectionPoolManager* manager) : manager_(manager) {
  SetStackSize(4u * 1024u * 1024u);
}

// Execute uses wake_ and manager_, so the thread must have ended before those members go.
TValidateThread::~TValidateThread() { TerminateAndWait(); }

void TValidateThread::Terminate() {
  // The flag is set before the event, so the woken thread finds it.
  TKwThread::Terminate();
  wake_.SetEvent();
}

void TValidateThread::Execute() {
  int64_t elapsed = 0;
  std::atomic<bool> terminated{false};
  while (!Terminated()) {
    // Waits in steps of 200 ms: an interval of 30000 takes 150 steps. The interval is read again
    // before each step, so a change works within the current wait, and Terminate cuts a step
    // short.
    while (elapsed < manager_->ValidateIntervalMs.load()) {
      wake_.WaitFor(200);
      if (Terminated()) return;
      elapsed += 200;
    }
    const int64_t start = GetTickCountMs();
    manager_->ValidatePools(nullptr);
    if (Terminated()) return;
    // The time the pass took counts towards the next interval; the 32-bit subtraction stays right
    // when the tick count wraps.
    elapsed = static_cast<uint32_t>(static_cast<uint32_t>(GetTickCountMs()) - static_cast<uint32_t>(start));
  }
  (void)terminated;
}

// ---------------------------------------------------------------- manager

TKwConnectionPoolManager::TKwConnectionPoolManager(const TKwPoolManagerClass& managerClass) : class_(managerClass) {
  // Stored before it is started, because ValidatePools reads validateThread_ on the new thread.
  validateThread_ = std::make_unique<TValidateThread>(this);
  validateThread_->Start();
}

// The order matters: leaving the list keeps new requests from finding the manager, stopping the
// thread ends its passes over the pools, and only then, with running requests finished, are the
// pools cleared.
TKwConnectionPoolManager::~TKwConnectionPoolManager() {
  {
    std::lock_guard<TCriticalSection> guard(ManagerListLock());
    const int32_t index = class_.GetPoolManagerIndex();
    class_.SetPoolManagerIndex(-1);
    // The slot is released rather than reset, as the object is already being destroyed.
    // FreeManagerList clears the list pointer beforehand, so in that case this step is skipped.
    if (g_managerList && index >= 0 && index < static_cast<int32_t>(g_managerList->size()) &&
        (*g_managerList)[static_cast<size_t>(index)].get() == this)
      (*g_managerList)[static_cast<size_t>(index)].release();
  }
  if (validateThread_) {
    validateThread_->Terminate();
    validateThread_->WaitFor();
    validateThread_.reset();
  }
  // Requests that found this manager before it left the list finish first.
  while (activeRequests_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ClearPools();
}

// Pair each call with ReleasePool. UsageCount, raised under lock_, keeps ClearPools and
// ValidatePools from retiring the pool between this lookup and the request made on it.
TKwConnectionPool* TKwConnectionPoolManager::GetPool(const TKwConnectionParameters& parameters) {
  std::lock_guard<TCriticalSection> guard(lock_);
  TKwConnectionPool* pool = nullptr;
  for (auto& p : pools_)
    if (p->Parameters->Equals(&parameters)) {
      pool = p.get();
      pool->Parameters->Extra1 = parameters.Extra1;
      pool->Parameters->Extra2 = parameters.Extra2;
      break;
    }
  if (!pool) {
    pools_.push_back(CreateConnectionPool(parameters));
    pool = pools_.back().get();
  }
  ++pool->UsageCount;
  return pool;
}

void TKwConnectionPoolManager::ReleasePool(TKwConnectionPool* pool) {
  std::lock_guard<TCriticalSection> guard(lock_);
  --pool->UsageCount;
}

void TKwConnectionPoolManager::ClearPools() {
  // The lock is let go between rounds: a request that still uses a pool
  // needs it to release the pool. A pool with connections out or requests
  // pending is retired, not freed: those still come back to it.
  for (;;) {
    {
      std::lock_guard<TCriticalSection> guard(lock_);
      // Goes backwards, so erasing an entry does not move those still to be looked at.
      for (size_t i = pools_.size(); i-- > 0;)
        if (pools_[i]->UsageCount == 0) {
          TKwConnectionPool::Retire(std::move(pools_[i]));
          pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
        }
      if (pools_.empty()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TKwConnectionPoolManager::InvalidatePools() {
  std::lock_guard<TCriticalSection> guard(lock_);
  for (auto& p : pools_) p->Invalidate();
}

int32_t TKwConnectionPoolManager::PoolCount() {
  std::lock_guard<TCriticalSection> guard(lock_);
  return static_cast<int32_t>(pools_.size());
}

// lock_ is held for the whole pass, so GetPool waits meanwhile. The argument is ignored; the
// thread's own flag is tested between pools, so a stopping manager need not wait for the remaining
// ones.
void TKwConnectionPoolManager::ValidatePools(const std::atomic<bool>*) {
  std::lock_guard<TCriticalSection> guard(lock_);
  for (size_t i = pools_.size(); i-- > 0;) {
    if (validateThread_ && validateThread_->Terminated()) return;
    TKwConnectionPool* pool = pools_[i].get();
    // A failed pass of one pool neither stops the others nor later passes.
    try {
      pool->Validate();
    } catch (...) {
    }
    // A return or cancel still under way frees it when it ends.
    if (pool->UsageCount == 0 && pool->GetTotalConnections() == 0) {
      TKwConnectionPool::Retire(std::move(pools_[i]));
      pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

std::unique_ptr<TKwConnection> TKwConnectionPoolManager::InternalGetConnection(TKwConnectionPool* pool,
                                                                               TKwConnectionParameters&) {
  // Requests to one pool go one at a time, including the wait for a free place. Returning a
  // connection does not take this lock, so it can still end that wait.
  std::lock_guard<TCriticalSection> guard(pool->Lock);
  return pool->GetConnection();
}

std::unique_ptr<TKwConnection> TKwConnectionPoolManager::GetConnection(const TKwPoolManagerClass& managerClass,
                                                                       TKwConnectionParameters& parameters,
                                                                       void* ownerValue) {
  TKwConnectionPoolManager* manager = nullptr;
  {
    std::lock_guard<TCriticalSection> guard(ManagerListLock());
    if (!g_managerList) g_managerList = new std::vector<std::unique_ptr<TKwConnectionPoolManager>>();
    int32_t index = managerClass.GetPoolManagerIndex();
    if (index < 0 || index >= static_cast<int32_t>(g_managerList->size()) ||
        !(*g_managerList)[static_cast<size_t>(index)]) {
      std::unique_ptr<TKwConnectionPoolManager> m = managerClass.CreateManager();
      // Set by the request that makes the manager; values passed by later requests are ignored.
      m->OwnerValue = ownerValue;
      g_managerList->push_back(std::move(m));
      index = static_cast<int32_t>(g_managerList->size()) - 1;
      managerClass.SetPoolManagerIndex(index);
    }
    manager = (*g_managerList)[static_cast<size_t>(index)].get();
    // Raised under the list lock, so a manager being destroyed is either not found here or waits
    // for this request.
    ++manager->activeRequests_;
  }
  // Lowers the count on return and on an exception alike, after ReleasePool has run, so the
  // manager outlives its last use here.
  struct RequestGuard {
    TKwConnectionPoolManager* m;
    ~RequestGuard() { --m->activeRequests_; }
  } requestGuard{manager};
  TKwConnectionPool* pool = manager->GetPool(parameters);
  std::unique_ptr<TKwConnection> result;
  try {
    result = manager->InternalGetConnection(pool, parameters);
  } catch (...) {
    manager->ReleasePool(pool);
    throw;
  }
  manager->ReleasePool(pool);
  return result;
}

// Makes nothing and returns null for an emptied slot too. The pointer stays good only while the
// caller also holds the list lock.
TKwConnectionPoolManager* TKwConnectionPoolManager::FindManager(const TKwPoolManagerClass& managerClass) {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  const int32_t index = managerClass.GetPoolManagerIndex();
  if (!g_managerList || index < 0 || index >= static_cast<int32_t>(g_managerList->size())) return nullptr;
  return (*g_managerList)[static_cast<size_t>(index)].get();
}

// The list lock is held across the call, so that the manager found cannot
// be freed by FreeManagerList meanwhile; requests in flight never need it.
void TKwConnectionPoolManager::Clear(const TKwPoolManagerClass& managerClass) {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  // FindManager takes the list lock a second time on this thread, so that lock must be re-entrant.
  if (TKwConnectionPoolManager* m = FindManager(managerClass)) m->ClearPools();
}

void TKwConnectionPoolManager::Invalidate(const TKwPoolManagerClass& managerClass) {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  if (TKwConnectionPoolManager* m = FindManager(managerClass)) m->InvalidatePools();
}

void TKwConnectionPoolManager::CreateManagerList() {
  std::lock_guard<TCriticalSection> guard(ManagerListLock());
  if (!g_managerList) g_managerList = new std::vector<std::unique_ptr<TKwConnectionPoolManager>>();
}

void TKwConnectionPoolManager::FreeManagerList() {
  std::vector<std::unique_ptr<TKwConnectionPoolManager>>* list = nullptr;
  {
    // The list is detached under the lock but destroyed outside it: each manager's destructor
    // waits for its thread and running requests, which must not hold up other threads at the list
    // lock.
    std::lock_guard<TCriticalSection> guard(ManagerListLock());
    list = g_managerList;
    g_managerList = nullptr;
  }
  if (!list) return;
  for (auto& m : *list) m.reset();
  delete list;
}

// ---------------------------------------------------------------- overflow manager

std::unique_ptr<TKwConnectionPool> TKwOverflowConnectionPoolManager::CreateConnectionPool(
    const TKwConnectionParameters& parameters) {
  return std::make_unique<TKwOverflowConnectionPool>(this, parameters);
}

std::unique_ptr<TKwConnection> TKwOverflowConnectionPoolManager::InternalGetConnection(
    TKwConnectionPool* pool, TKwConnectionParameters& parameters) {
  std::unique_ptr<TKwConnection> c = TKwConnectionPoolManager::InternalGetConnection(pool, parameters);
  // Recorded even when the result is null, so the caller still knows the pool for a connection of
  // its own. The place left pending by that request keeps the pool from being freed until the
  // connection is returned or the place is cancelled.
  parameters.LastPool = pool;
  auto* local = dynamic_cast<TKwLocalConnectionPool*>(pool);
  parameters.LastPoolVersion = local ? local->Version() : 0;
  return c;
}

}  // namespace kw
