// Pooled OCI environments and the service contexts attached to them.
#include <algorithm>

#include "base/KwFormat.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraCharsets.h"
#include "oracle/client/OraText.h"

namespace kw {

namespace {

// Hands out OCI environments from a home's pool, creates their native handles and ties service
// contexts to them. AllocEnvironment may return an environment that is not initialised yet; Init
// runs when TOCISvcCtx::SetEnvironment attaches a context. An attached context counts as one use
// and sits in the environment's list, so FreeHandles can find it and either release it during
// shutdown or refuse with an exception. Handles must go child first: service context, error
// handle, then environment.
const char kInitError[] = "Can't initialize OCI. Error %d";
const char kDirectInitError[] = "Can't initialize Direct mode";
const char kEnvInUse[] = "OCI Environment cannot be released, because it is being used";
const char kSvcCtxInUse[] = "OCISvcCtx cannot be released, because it is being used";

// Serialises AllocEnvironment (and the pool list of every home).
std::recursive_mutex& EnvironmentLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Guards the service-context list of every environment.
std::recursive_mutex& SvcCtxListLock() {
  static std::recursive_mutex lock;
  return lock;
}

// A home that is null or has no owner counts as not shutting down, so in-use checks stay strict
// for it.
bool HomesDestroying(const TOracleHome* home) {
  return home && home->Owner() && home->Owner()->Destroying();
}

}  // namespace

// Environment pool of a home.

TOCIEnvironment* TOracleHome::AllocEnvironment(bool exclusive, bool unicodeEnv,
                                               int32_t subscriptionPort) {
  std::lock_guard<std::recursive_mutex> guard(EnvironmentLock());
  // An exclusive request skips the pool. A shared one needs an equal Unicode flag and port, so a
  // request for port 0 does not share an environment that has a port set.
  if (!exclusive)
    for (int i = 0; i < environments_.Count(); ++i) {
      TOCIEnvironment* env = environments_[i];
      if (!env->Exclusive() && env->UnicodeEnv() == unicodeEnv &&
          env->SubscriptionPort() == subscriptionPort)
        return env;
    }
  return NewEnvironment(exclusive, unicodeEnv, subscriptionPort);
}

TOCIEnvironment* TOracleHome::NewEnvironment(bool exclusive, bool unicodeEnv,
                                             int32_t subscriptionPort) {
  std::lock_guard<std::recursive_mutex> guard(EnvironmentLock());
  Load();
  std::unique_ptr<TOCIEnvironment> env = CreateEnvironment(exclusive, unicodeEnv, subscriptionPort);
  TOCIEnvironment* result = env.get();
  environments_.Add(std::move(env));
  return result;
}

void TOracleHome::RemoveEnvironment(TOCIEnvironment* environment) {
  std::lock_guard<std::recursive_mutex> guard(EnvironmentLock());
  environments_.Remove(environment);
}

std::unique_ptr<TOCIEnvironment> TOracleHome::CreateEnvironment(bool exclusive, bool unicodeEnv,
                                                                int32_t subscriptionPort) {
  return std::make_unique<TOCIEnvironment>(this, exclusive, unicodeEnv, subscriptionPort);
}

std::unique_ptr<TOCIEnvironment> TDirectHome::CreateEnvironment(bool exclusive, bool unicodeEnv,
                                                                int32_t subscriptionPort) {
  return std::make_unique<TDirectEnvironment>(this, exclusive, unicodeEnv, subscriptionPort);
}

// TOCIEnvironment.

TOCIEnvironment::TOCIEnvironment(TOracleHome* home, bool exclusive, bool unicodeEnv,
                                 int32_t subscriptionPort)
    : home_(home),
      exclusive_(exclusive),
      unicodeEnv_(unicodeEnv),
      subscriptionPort_(subscriptionPort) {}

TOCIEnvironment::~TOCIEnvironment() {
  try {
    FreeHandles();
  } catch (...) {
    // Still in use outside shutdown: the handles stay with the process.
  }
}

TOCI8API* TOCIEnvironment::API() const { return home_->GetOCI8(); }

int TOCIEnvironment::SvcCtxCount() const {
  std::lock_guard<std::recursive_mutex> guard(SvcCtxListLock());
  return static_cast<int>(svcCtxList_.size());
}

void TOCIEnvironment::Init() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (initialized_) return;
  const uint16_t version = home_->OCIVersion;
  if (home_->Capabilities & kCapOCI8) {
    TOCI8API* api = API();
    // The flags depend on the client version. For 11204 without Unicode the mode is OCI_OBJECT,
    // OCI_THREADED and OCI_EVENTS; a Unicode environment adds OCI_UTF16 and
    // OCI_NCHAR_LITERAL_REPLACE_ON.
    ub4 mode = OCI_OBJECT;
    if (unicodeEnv_ && version >= 9000) {
      mode += OCI_UTF16;
      if (version >= 10000 && TOCIOptions::OCINCharLiteralReplace)
        mode += OCI_NCHAR_LITERAL_REPLACE_ON;
    }
    if (TOCIOptions::OCIThreaded && version > 8040) mode += OCI_THREADED;
    if (TOCIOptions::OCIShared && version >= 8140) mode += OCI_SHARED;
    if (TOCIOptions::OCIEvents && version >= 8140 && version >= TOCIOptions::OCIEventsVersion)
      mode += OCI_EVENTS;
    sword status;
    if (version >= 8100) {
      if (!TOCIOptions::OCIUseMutex && TOCIOptions::OCIThreaded) mode += OCI_NO_MUTEX;
      // OCIEnvNlsCreate needs a version 9 client and names both character sets: UTF-8 for ordinary
      // text, UTF-16 for national text. In UTF-16 mode the flag settles this, so OCIEnvCreate is
      // enough.
      if (version < 9000 || (mode & OCI_UTF16))
        status = api->Call<oci8::OCIEnvCreate>(&envHandle_, mode, nullptr,
                                               nullptr, nullptr, nullptr, size_t{0}, nullptr);
      else
        status = api->Call<oci8::OCIEnvNlsCreate>(&envHandle_, mode, nullptr, nullptr, nullptr, nullptr,
            size_t{0}, nullptr, static_cast<ub2>(GetUTF8CharsetId(version)), kUTF16CharsetId);
    } else {
      // Clients before 8.1 lack OCIEnvCreate and need two steps. If the first fails there is no
      // environment handle to free, so it throws at once.
      status = api->Call<oci8::OCIInitialize>(mode, nullptr, nullptr,
                                              nullptr, nullptr);
      if (status != OCI_SUCCESS) RaiseInitError(status);
      status = api->Call<oci8::OCIEnvInit>(&envHandle_,
                                           TOCIOptions::OCIThreaded ? OCI_ENV_NO_MUTEX : 0,
                                           size_t{0}, nullptr);
    }
    auto freeEnv = [&]() {
      if (envHandle_) api->Call<oci8::OCIHandleFree>(envHandle_, OCI_HTYPE_ENV);
      envHandle_ = nullptr;
    };
    if (status != OCI_SUCCESS) {
      freeEnv();
      RaiseInitError(status);
    }
    // The error handle must exist before the port is set, because OCIAttrSet reports through it.
    // If either step fails, both handles are freed and nulled and initialized_ stays false, so a
    // later Init can start again.
    try {
      errorHandle_ = AllocErrorHandle();
      SetSubscriptionPort(subscriptionPort_);
    } catch (...) {
      FreeErrorHandle(errorHandle_);
      errorHandle_ = nullptr;
      freeEnv();
      throw;
    }
  }
  if ((home_->Capabilities & kCapOCI7) && TOCIOptions::OCIThreaded)
    home_->GetOCI7()->InitThreads(true);
  initialized_ = true;
}

// Needs no version tests, as a Direct home has one fixed version. The subscription port is not
// applied; SetSubscriptionPort would ignore it at 9200 anyway.
void TDirectEnvironment::Init() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (initialized_) return;
  ub4 mode = OCI_OBJECT;
  if (unicodeEnv_) {
    mode += OCI_UTF16;
    if (TOCIOptions::OCINCharLiteralReplace) mode += OCI_NCHAR_LITERAL_REPLACE_ON;
  }
  TOCI8API* api = API();
  const sword status = api->Call<oci8::OCIEnvCreate>(&envHandle_, mode, nullptr, nullptr, nullptr, nullptr, size_t{0}, nullptr);
  if (status != OCI_SUCCESS) throw Exception(kDirectInitError);
  try {
    errorHandle_ = AllocErrorHandle();
  } catch (...) {
    api->Call<oci8::OCIHandleFree>(envHandle_, OCI_HTYPE_ENV);
    envHandle_ = nullptr;
    throw;
  }
  initialized_ = true;
}

// Outside shutdown this throws while a context is attached or another use is counted, and the
// environment stays initialised with its handles. During shutdown held contexts are detached and
// the handles are freed whatever the count.
void TOCIEnvironment::FreeHandles() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!initialized_) return;
  // While set, this keeps Release from removing an exclusive environment from its pool when the
  // last context detaches in the loop below. The destructor resets the flag on exceptions too.
  struct FreeingFlag {
    bool& flag;
    explicit FreeingFlag(bool& f) : flag(f) { flag = true; }
    ~FreeingFlag() { flag = false; }
  } freeing(freeing_);
  {
    std::lock_guard<std::recursive_mutex> listGuard(SvcCtxListLock());
    // Walks a copy because ReleaseForEnvironment leads through Detach to RemoveSvcCtx, which
    // erases from svcCtxList_ and would invalidate the iterators.
    const std::vector<TOCISvcCtx*> attached = svcCtxList_;
    for (auto it = attached.rbegin(); it != attached.rend(); ++it) (*it)->ReleaseForEnvironment();
  }
  if (useCount_ > 0 && !HomesDestroying(home_)) throw Exception(kEnvInUse);
  FreeErrorHandle(errorHandle_);
  errorHandle_ = nullptr;
  if (home_->Capabilities & kCapOCI8) {
    if (envHandle_) API()->Call<oci8::OCIHandleFree>(envHandle_, OCI_HTYPE_ENV);
    envHandle_ = nullptr;
  }
  initialized_ = false;
}

void TOCIEnvironment::AddRef() { ++useCount_; }

// The last use takes an exclusive environment out of the pool that owns it, so callers must not
// touch it afterwards. Shared ones stay at 0 for reuse. A new environment also starts at 0 and is
// removed only after a use has been added and dropped.
void TOCIEnvironment::Release() {
  if (--useCount_ == 0 && exclusive_ && !freeing_) home_->RemoveEnvironment(this);
}

void TOCIEnvironment::AddSvcCtx(TOCISvcCtx* svcCtx) {
  std::lock_guard<std::recursive_mutex> guard(SvcCtxListLock());
  AddRef();
  svcCtxList_.push_back(svcCtx);
}

void TOCIEnvironment::RemoveSvcCtx(TOCISvcCtx* svcCtx) {
  {
    std::lock_guard<std::recursive_mutex> guard(SvcCtxListLock());
    svcCtxList_.erase(std::remove(svcCtxList_.begin(), svcCtxList_.end(), svcCtx),
                      svcCtxList_.end());
  }
  // Runs after the guard above has ended, as it may take the pool lock and drop this environment.
  // It lowers the count even when the context was not listed, so pair each call with one
  // AddSvcCtx.
  Release();
}

// The caller owns the handle and returns it through FreeErrorHandle. Failure reports only the
// status number, since during Init there is no error handle to read a message from.
void* TOCIEnvironment::AllocErrorHandle() {
  void* handle = nullptr;
  const sword status = API()->Call<oci8::OCIHandleAlloc>(envHandle_,
                                                         &handle, OCI_HTYPE_ERROR, size_t{0},
                                                         nullptr);
  if (status != OCI_SUCCESS) throw EOCIInitError(Format(kInitError, {status}));
  return handle;
}

void TOCIEnvironment::FreeErrorHandle(void* handle) {
  if (handle) API()->Call<oci8::OCIHandleFree>(handle, OCI_HTYPE_ERROR);
}

void* TOCIEnvironment::AllocSvcCtx() {
  void* handle = nullptr;
  TOCI8API* api = API();
  const sword status = api->Call<oci8::OCIHandleAlloc>(envHandle_, &handle,
                                                       OCI_HTYPE_SVCCTX, size_t{0}, nullptr);
  api->CheckHandle(status, unicodeEnv_, errorHandle_);
  return handle;
}

void* TOCIEnvironment::GetPooledSvcCtx(const std::string& poolName, void* authInfo) {
  TOCI8API* api = API();
  const TOCITextBuffer name(poolName, unicodeEnv_);
  void* handle = nullptr;
  OraText* retTag = nullptr;
  ub4 retTagLen = 0;
  int found = 0;
  // No tag is requested, so the returned tag and the found flag are received for the call's sake
  // and dropped.
  const sword status = api->Call<oci8::OCISessionGet>(envHandle_, errorHandle_, &handle, authInfo, name.Data(), name.Size(),
      static_cast<const OraText*>(nullptr), ub4{0}, &retTag, &retTagLen, &found, OCI_SESSGET_SPOOL);
  api->CheckHandle(status, unicodeEnv_, errorHandle_);
  return handle;
}

void TOCIEnvironment::FreeSvcCtx(void* handle) {
  API()->Call<oci8::OCIHandleFree>(handle, OCI_HTYPE_SVCCTX);
}

void TOCIEnvironment::SetSubscriptionPort(int32_t port) {
  // Older clients are skipped without an error. subscriptionPort_ then keeps the constructor's
  // value, so AllocEnvironment still matches on the requested port.
  if (port == 0 || home_->OCIVersion < 10200) return;
  TOCI8API* api = API();
  ub4 value = static_cast<ub4>(port);
  const sword status = api->Call<oci8::OCIAttrSet>(envHandle_, OCI_HTYPE_ENV,
                                                   &value, ub4{0}, OCI_ATTR_SUBSCR_PORT,
                                                   errorHandle_);
  TOraError::Check(*api, status, unicodeEnv_, errorHandle_);
  subscriptionPort_ = port;
}

void TOCIEnvironment::RaiseInitError(sword status) {
  throw EOCIInitError(Format(kInitError, {status}));
}

// TOCISvcCtx.

TOCISvcCtx::TOCISvcCtx(TOCIEnvironment* environment, bool useUnicode) : useUnicode_(useUnicode) {
  // If this throws, the destructor does not run, so SetEnvironment has to undo a partial
  // attachment itself.
  SetEnvironment(environment);
}

TOCISvcCtx::~TOCISvcCtx() {
  try {
    FreeSvcCtxHandle();
  } catch (...) {
  }
  Detach();
}

void TOCISvcCtx::AddRef() { ++useCount_; }

void TOCISvcCtx::Release() {
  if (--useCount_ == 0) delete this;
}

// The fields are cleared before RemoveSvcCtx, which may drop the last use of an exclusive
// environment. Errors from freeing are swallowed so that unregistering still happens.
// svcCtxHandle_ is left alone, so FreeSvcCtxHandle must run first, while environment_ is still
// set.
void TOCISvcCtx::Detach() {
  if (!environment_) return;
  TOCIEnvironment* env = environment_;
  try {
    env->FreeErrorHandle(errorHandle_);
  } catch (...) {
  }
  home_ = nullptr;
  oci7_ = nullptr;
  oci8_ = nullptr;
  envHandle_ = nullptr;
  errorHandle_ = nullptr;
  unicodeEnv_ = false;
  environment_ = nullptr;
  env->RemoveSvcCtx(this);
}

void TOCISvcCtx::SetEnvironment(TOCIEnvironment* environment) {
  Detach();
  if (!environment) return;
  if (!environment->Initialized()) environment->Init();
  environment_ = environment;
  // Registered before the try block so that Detach in the handler can undo it. If the error handle
  // allocation failed, errorHandle_ is still null and freeing it does nothing.
  environment->AddSvcCtx(this);
  try {
    home_ = environment->Home();
    oci7_ = home_->GetOCI7();
    oci8_ = home_->GetOCI8();
    envHandle_ = environment->EnvHandle();
    errorHandle_ = environment->AllocErrorHandle();
    unicodeEnv_ = environment->UnicodeEnv();
  } catch (...) {
    Detach();
    throw;
  }
}

void TOCISvcCtx::AllocSvcCtxHandle() {
  KW_ASSERT(svcCtxHandle_ == nullptr, "OraCall");
  svcCtxHandle_ = environment_->AllocSvcCtx();
}

void TOCISvcCtx::GetPooledSvcCtx(const std::string& poolName, void* authInfo) {
  KW_ASSERT(svcCtxHandle_ == nullptr, "OraCall");
  svcCtxHandle_ = environment_->GetPooledSvcCtx(poolName, authInfo);
}

void TOCISvcCtx::FreeSvcCtxHandle() {
  if (!svcCtxHandle_) return;
  void* handle = svcCtxHandle_;
  // Cleared before the call, so a throw cannot lead to a second free from the destructor. With
  // OwnsHandle false the handle is merely forgotten.
  svcCtxHandle_ = nullptr;
  if (OwnsHandle && environment_) environment_->FreeSvcCtx(handle);
}

// Once converted, the service context must not be used for OCI 8 calls until FromLda turns it
// back.
void TOCISvcCtx::ToLda(void* lda) {
  oci8_->Check(oci8_->Call<oci8::OCISvcCtxToLda>(svcCtxHandle_,
                                                 errorHandle_, lda),
               this);
}

void TOCISvcCtx::FromLda(void* lda) {
  oci8_->Check(oci8_->Call<oci8::OCILdaToSvcCtx>(&svcCtxHandle_,
                                                 errorHandle_, lda),
               this);
}

// A context with no holders is skipped and stays attached. A held one blocks the release outside
// shutdown; during shutdown it loses its handle and environment, but the object lives on for its
// holders.
void TOCISvcCtx::ReleaseForEnvironment() {
  if (useCount_ <= 0) return;
  if (!HomesDestroying(home_)) throw Exception(kSvcCtxInUse);
  FreeSvcCtxHandle();
  SetEnvironment(nullptr);
}

}  // namespace kw
