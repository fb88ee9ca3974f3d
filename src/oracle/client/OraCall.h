// The client-interface binding: entry-point tables, Oracle homes (the
// client library and its version), pooled environments and service
// contexts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/KwObjectList.h"
#include "oracle/client/OraCallEntries.h"
#include "oracle/client/OraCallSignatures.h"
#include "oracle/client/OraError.h"
#include "oracle/client/OraOCITypes.h"

namespace kw {

class TOracleHome;
class TOracleHomes;
class TOCIEnvironment;
class TOCISvcCtx;

// The UTF-16 character-set id (OCI_UTF16ID) under the binding's own name.
constexpr ub2 kUTF16CharsetId = OCI_UTF16ID;

// The stub every unresolved entry holds: raises "OCI function is not
// linked" whatever it is called with.
sword OCINotLinked(...);
void* NotLinkedProc();

// Base of the entry-point tables.
class TOCIAPI {
 public:
  explicit TOCIAPI(TOracleHome* home) : home_(home) {}
  virtual ~TOCIAPI() = default;
  TOCIAPI(const TOCIAPI&) = delete;
  TOCIAPI& operator=(const TOCIAPI&) = delete;

  virtual void Load() = 0;
  virtual void Unload() = 0;

  // The address of a library function, or the stub when the home has no
  // library or the library lacks it.
  void* GetProc(const char* name) const;
  static bool HasProc(void* libraryHandle, const char* name);

  bool Loaded() const { return loaded_.load(); }
  TOracleHome* Home() const { return home_; }

 protected:
  mutable std::recursive_mutex lock_;
  TOracleHome* home_;
  std::atomic<bool> loaded_{false};
};

// TId: the enumeration of the table's entry ids.
template <class TId>
class TOCIEntryTable : public TOCIAPI {
 public:
  using TOCIAPI::TOCIAPI;

  static constexpr int kCount = TId::kEntryCount;
  void* Entry(int entry) const { return entries_[entry]; }
  bool IsLinked(int entry) const { return entries_[entry] != NotLinkedProc(); }

  // Calls an entry with the signature its id is paired with
  // (TEntrySignature); an unresolved entry raises "OCI function is not
  // linked".
  template <TId Id, typename... Args>
  decltype(auto) Call(Args&&... args) const {
    return Proc<Id>()(std::forward<Args>(args)...);
  }
  template <TId Id>
  TEntryFn<Id> Proc() const {
    void* p = entries_[Id];
    if (p == NotLinkedProc()) RaiseNotLinked();
    return reinterpret_cast<TEntryFn<Id>>(p);
  }

 protected:
  [[noreturn]] static void RaiseNotLinked();
  void SetEntry(int entry, void* proc) { entries_[entry] = proc ? proc : NotLinkedProc(); }
  void ClearEntries() {
    for (int i = 0; i < kCount; ++i) entries_[i] = NotLinkedProc();
  }

  void* entries_[kCount];
};

// The OCI 7 table.
class TOCI7API : public TOCIEntryTable<oci7::TEntry> {
 public:
  explicit TOCI7API(TOracleHome* home);
  ~TOCI7API() override;
  void Load() override;
  void Unload() override;
  // Calls opinit(0) when the home offers the OCI 7 interface.
  void InitThreads(bool threadMode);
  static bool GetOCI7ThreadMode();
};

// The OCI 8+ table of a home backed by a client library.
class TOCI8API : public TOCIEntryTable<oci8::TEntry> {
 public:
  explicit TOCI8API(TOracleHome* home);
  ~TOCI8API() override;
  void Load() override;
  void Unload() override;

  // Status checks; a status of 1 (success with information) raises nothing.
  void Check(sword status, const TOCISvcCtx* svcCtx) const {
    if (status != OCI_SUCCESS) RaiseSvcCtxError(status, svcCtx);
  }
  void RaiseSvcCtxError(sword status, const TOCISvcCtx* svcCtx) const;
  void CheckHandle(sword status, bool unicodeEnv, void* errorHandle) const {
    if (status != OCI_SUCCESS) RaiseHandleError(status, unicodeEnv, errorHandle);
  }
  void RaiseHandleError(sword status, bool unicodeEnv, void* errorHandle) const;
  int32_t GetErrorText(sword status, const TOCISvcCtx* svcCtx, std::string& message) const;
  int32_t GetErrorCode(sword status, const TOCISvcCtx* svcCtx) const;
  TOCIErrorGet ErrorGet() const { return Proc<oci8::OCIErrorGet>(); }
};

// The Direct-mode functions come from the Direct-mode layer, which
// registers a resolver (entry id -> function) at start-up.
using TDirectEntryResolver = void* (*)(int entry);
void SetDirectEntryResolver(TDirectEntryResolver resolver);
TDirectEntryResolver GetDirectEntryResolver();
// The entries the Direct-mode table fills (113 of them).
const std::vector<int>& DirectEntries();

class TDirectAPI : public TOCI8API {
 public:
  using TOCI8API::TOCI8API;
  // Resolves the entries once per installed resolver (value objects ask
  // for the table for every value).
  void Load() override;

 private:
  std::atomic<TDirectEntryResolver> resolver_{nullptr};
};

// Options fixed at start-up.
struct TOCIOptions {
  static constexpr bool OCIThreaded = true;
  static constexpr bool OCIUseMutex = true;
  static constexpr bool OCIShared = false;
  static constexpr bool OCIEvents = true;
  static constexpr uint16_t OCIEventsVersion = 10200;
  static constexpr bool OCINCharLiteralReplace = true;
  static constexpr bool ObjectEntryPoints = true;
};

// Capability flags and call styles of a home.
constexpr uint8_t kCapOCI7 = 2;
constexpr uint8_t kCapOCI8 = 4;
constexpr uint8_t kCallStyleOCI73 = 1;
constexpr uint8_t kCallStyleOCI80 = 2;

// The version number of a version text: its first four parts in base 10
// (11.2.0.4.0 gives 11204).
uint16_t OCIVersionToNumber(const std::string& text);
// Sets the version text and number, capabilities and call style of a home
// whose library has just been opened.
void DetectVersion(TOracleHome& home);

// One Oracle client installation.
class TOracleHome {
 public:
  explicit TOracleHome(TOracleHomes* owner);
  virtual ~TOracleHome();
  TOracleHome(const TOracleHome&) = delete;
  TOracleHome& operator=(const TOracleHome&) = delete;

  virtual bool IsLoaded() const;
  virtual void Load();
  virtual void Unload();

  bool IsDirect() const;
  TOCI7API* GetOCI7();
  TOCI8API* GetOCI8();

  TOracleHome* CheckOCI();
  void CheckOCI80() const;
  void CheckOCI81() const;
  void CheckOCI90() const;

  // Environment pool.
  TOCIEnvironment* AllocEnvironment(bool exclusive, bool unicodeEnv, int32_t subscriptionPort);
  TOCIEnvironment* NewEnvironment(bool exclusive, bool unicodeEnv, int32_t subscriptionPort);
  void RemoveEnvironment(TOCIEnvironment* environment);
  int EnvironmentCount() const { return environments_.Count(); }

  TOracleHomes* Owner() const { return owner_; }
  void* LibraryHandle() const { return libraryHandle_; }
  // The OCI 8+ table whether loaded or not (version detection looks up
  // through it).
  TOCI8API* GetOCI8Table() const { return oci8_.get(); }

  std::string Name;
  std::string NLSLang;
  std::string OCIDLL;
  std::string OCIVersionSt;
  uint16_t OCIVersion = 0;
  uint8_t OCICallStyle = 0;
  uint8_t Capabilities = 0;

 protected:
  virtual std::unique_ptr<TOCIEnvironment> CreateEnvironment(bool exclusive, bool unicodeEnv,
                                                             int32_t subscriptionPort);
  void UnloadState();

  TOracleHomes* owner_;
  void* libraryHandle_ = nullptr;
  std::unique_ptr<TOCI7API> oci7_;
  std::unique_ptr<TOCI8API> oci8_;
  TKwObjectList<TOCIEnvironment> environments_;
};

// The home of Direct mode: no library, fixed version 9200.
class TDirectHome : public TOracleHome {
 public:
  explicit TDirectHome(TOracleHomes* owner);
  bool IsLoaded() const override;
  void Load() override;

 protected:
  std::unique_ptr<TOCIEnvironment> CreateEnvironment(bool exclusive, bool unicodeEnv,
                                                     int32_t subscriptionPort) override;
};

// The process's homes: the default one built from OCIDLL and NLS_LANG, and
// the Direct home.
class TOracleHomes {
 public:
  TOracleHomes();
  ~TOracleHomes();
  TOracleHomes(const TOracleHomes&) = delete;
  TOracleHomes& operator=(const TOracleHomes&) = delete;

  void InitDefaultHome();
  TOracleHome* AddHome(const std::string& name, const std::string& ocidll,
                       const std::string& nlsLang);
  TOracleHome* GetDefault();
  TOracleHome* FindHome(const std::string& name);
  TOracleHome* GetHome(const std::string& name);
  TOracleHome* GetDirectHome();
  void Clear();

  bool Destroying() const { return destroying_.load(); }
  bool DirectHomeIs(const TOracleHome* home) const;
  bool Inited() const { return inited_; }
  int Count() const { return homes_.Count(); }

 private:
  std::recursive_mutex lock_;
  bool inited_ = false;
  std::atomic<bool> destroying_{false};
  TKwObjectList<TOracleHome> homes_;
  std::unique_ptr<TDirectHome> directHome_;
  TOracleHome* default_ = nullptr;
};

// The process-wide homes.
TOracleHomes& OracleHomes();

// An OCI environment of a home's pool.
class TOCIEnvironment {
 public:
  TOCIEnvironment(TOracleHome* home, bool exclusive, bool unicodeEnv, int32_t subscriptionPort);
  virtual ~TOCIEnvironment();
  TOCIEnvironment(const TOCIEnvironment&) = delete;
  TOCIEnvironment& operator=(const TOCIEnvironment&) = delete;

  virtual void Init();
  virtual void FreeHandles();

  void AddRef();
  void Release();
  void AddSvcCtx(TOCISvcCtx* svcCtx);
  void RemoveSvcCtx(TOCISvcCtx* svcCtx);
  void* AllocErrorHandle();
  void FreeErrorHandle(void* handle);
  void* AllocSvcCtx();
  void* GetPooledSvcCtx(const std::string& poolName, void* authInfo);
  void FreeSvcCtx(void* handle);
  void SetSubscriptionPort(int32_t port);
  [[noreturn]] void RaiseInitError(sword status);

  TOracleHome* Home() const { return home_; }
  bool Exclusive() const { return exclusive_; }
  bool UnicodeEnv() const { return unicodeEnv_; }
  int32_t SubscriptionPort() const { return subscriptionPort_; }
  void* EnvHandle() const { return envHandle_; }
  void* ErrorHandle() const { return errorHandle_; }
  int32_t UseCount() const { return useCount_.load(); }
  bool Initialized() const { return initialized_.load(); }
  int SvcCtxCount() const;

 protected:
  TOCI8API* API() const;
  std::recursive_mutex lock_;
  TOracleHome* home_;
  bool exclusive_;
  bool unicodeEnv_;
  int32_t subscriptionPort_;
  void* envHandle_ = nullptr;
  void* errorHandle_ = nullptr;
  std::vector<TOCISvcCtx*> svcCtxList_;
  std::atomic<int32_t> useCount_{0};
  std::atomic<bool> initialized_{false};
  bool freeing_ = false;
};

class TDirectEnvironment : public TOCIEnvironment {
 public:
  using TOCIEnvironment::TOCIEnvironment;
  void Init() override;
};

// The service context every server call of a session goes through.
class TOCISvcCtx {
 public:
  TOCISvcCtx(TOCIEnvironment* environment, bool useUnicode);
  ~TOCISvcCtx();
  TOCISvcCtx(const TOCISvcCtx&) = delete;
  TOCISvcCtx& operator=(const TOCISvcCtx&) = delete;

  void AddRef();
  // Frees the object when the count reaches 0.
  void Release();

  void SetEnvironment(TOCIEnvironment* environment);
  void AllocSvcCtxHandle();
  void GetPooledSvcCtx(const std::string& poolName, void* authInfo);
  void FreeSvcCtxHandle();
  void ToLda(void* lda);
  void FromLda(void* lda);
  void ReleaseForEnvironment();

  TOCIEnvironment* Environment() const { return environment_; }
  TOracleHome* Home() const { return home_; }
  TOCI7API* OCI7() const { return oci7_; }
  TOCI8API* OCI8() const { return oci8_; }
  void* EnvHandle() const { return envHandle_; }
  void* SvcCtxHandle() const { return svcCtxHandle_; }
  void* ErrorHandle() const { return errorHandle_; }
  bool UnicodeEnv() const { return unicodeEnv_; }
  bool UseUnicode() const { return useUnicode_; }
  int32_t UseCount() const { return useCount_.load(); }
  bool OwnsHandle = true;

 private:
  void Detach();

  TOCIEnvironment* environment_ = nullptr;
  TOracleHome* home_ = nullptr;
  TOCI7API* oci7_ = nullptr;
  TOCI8API* oci8_ = nullptr;
  void* envHandle_ = nullptr;
  void* svcCtxHandle_ = nullptr;
  void* errorHandle_ = nullptr;
  bool unicodeEnv_ = false;
  bool useUnicode_;
  std::atomic<int32_t> useCount_{0};
};

}  // namespace kw
