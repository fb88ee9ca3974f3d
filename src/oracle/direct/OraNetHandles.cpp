#include "oracle/direct/OraNetHandles.h"

#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/CLRClasses.Encoding.h"
#include "base/KwUtf.h"
#include "base/KwErrors.h"
#include "oracle/client/OraDateTime.h"
#include "oracle/client/OraInterval.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetHandleSet.h"
#include "oracle/direct/OraNetSession.h"

namespace kw {

namespace {

// Serializes the registry's changes (a handle made or destroyed): held for
// one hash-set operation, never while anything blocks. Checks take no lock.
class TRegistryLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

constinit TRegistryLock registryLock;

}  // namespace

constinit TLiveHandleRegistry liveHandleRegistry;

TNetHandle::TNetHandle(TNetHandle* owner) : owner_(owner) {
  std::lock_guard<TRegistryLock> guard(registryLock);
  liveHandleRegistry.Set.Insert(this);
}

TNetHandle::~TNetHandle() {
  identity_ = nullptr;
  std::lock_guard<TRegistryLock> guard(registryLock);
  liveHandleRegistry.Set.Erase(this);
}

int32_t TNetHandle::AttrGet(void*, uint32_t*, uint32_t, TNetErrorHandle*) { return -2; }
int32_t TNetHandle::AttrSet(void*, uint32_t, uint32_t, TNetErrorHandle*) { return -2; }
int32_t TNetHandle::ParamGet(TNetErrorHandle*, void**, uint32_t) { return -2; }

const uint8_t* TNetHandle::SetTextResult(bool utf16Mode, const std::string& text, uint32_t& length) {
  if (utf16Mode)
    textResult_ = Encoding::Unicode()->GetBytes(ConvertAnsiToWide(text));
  else  // UTF-8, the default encoding: the bytes as they are, in the buffer kept
    textResult_.assign(text.begin(), text.end());
  length = uint32_t(textResult_.size());
  return textResult_.data();
}

int32_t TNetEnvHandle::AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) {
  if (attribute != OCI_ATTR_ENV_UTF16) return TNetHandle::AttrGet(value, size, attribute, error);
  if (value) *static_cast<uint8_t*>(value) = Utf16Mode ? 1 : 0;
  return 0;
}

int32_t TNetEnvHandle::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  if (attribute != OCI_ATTR_ENV_UTF16) return TNetHandle::AttrSet(value, size, attribute, error);
  Utf16Mode = value != nullptr && *static_cast<uint8_t*>(value) != 0;
  return 0;
}

int32_t TNetUserSessionHandle::AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) {
  std::string* target = attribute == OCI_ATTR_USERNAME     ? &UserName
                        : attribute == OCI_ATTR_PASSWORD ? &Password
                        : attribute == OCI_ATTR_CLIENT_IDENTIFIER ? &ClientIdentifier
                                                                   : nullptr;
  if (target == nullptr) return TNetHandle::AttrSet(value, size, attribute, error);
  TNetEnvHandle* env = EnvOf(this);
  if (value == nullptr) {
    target->clear();
  } else if (env != nullptr && env->Utf16Mode) {
    std::u16string w(size / 2, u'\0');
    std::memcpy(w.data(), value, w.size() * 2);
    *target = ConvertWideToAnsi(w);
  } else {
    target->assign(static_cast<const char*>(value), size);
  }
  return 0;
}

TNetDateTimeDescriptor::TNetDateTimeDescriptor(TNetHandle* owner, uint32_t type)
    : TNetDescriptor(owner), value_(std::make_unique<TOCIDateTime>(type)) {}
TNetDateTimeDescriptor::~TNetDateTimeDescriptor() = default;

TNetIntervalDescriptor::TNetIntervalDescriptor(TNetHandle* owner, uint32_t type) : TNetDescriptor(owner) {
  KW_ASSERT(type == OCI_DTYPE_INTERVAL_YM || type == OCI_DTYPE_INTERVAL_DS, "OraNetClasses");
  if (type == OCI_DTYPE_INTERVAL_YM)
    value_ = std::make_unique<TOCIIntervalYM>();
  else
    value_ = std::make_unique<TOCIIntervalDS>();
}
TNetIntervalDescriptor::~TNetIntervalDescriptor() = default;

TNetEnvHandle* EnvOf(TNetHandle* handle) {
  // An owner freed before the handles it made ends the walk.
  for (TNetHandle* h = handle; h != nullptr && TNetHandle::IsLive(h); h = h->Owner())
    if (TNetEnvHandle* env = h->AsEnv()) return env;
  return nullptr;
}

TNetSessionRef::TNetSessionRef(std::unique_ptr<TNetSession> session) : session_(std::move(session)) {}
TNetSessionRef::~TNetSessionRef() = default;

void TNetSessionRef::Release() {
  if (--count_ == 0) delete this;
}

void TNetSessionRef::Close() {
  session_.reset();
  Release();
}

}  // namespace kw
