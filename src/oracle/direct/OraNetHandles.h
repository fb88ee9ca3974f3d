// Direct-mode handles: every client-interface handle is one of these
// objects, and the handle value handed out is the object itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "base/KwBytes.h"
#include "oracle/client/OraOCINames.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetHandleSet.h"

namespace kw {

class TNetEnvHandle;
class TNetErrorHandle;
class TNetDescriptor;
class TNetObjectInstance;
class TNetSession;

// The addresses of the handles that exist now: each handle is in it from
// its construction to its destruction. Set up before any code runs and
// never destroyed (handles may outlive the static objects of any unit).
union TLiveHandleRegistry {
  constexpr TLiveHandleRegistry() : Set() {}
  ~TLiveHandleRegistry() {}
  TNetHandleSet Set;
};
extern TLiveHandleRegistry liveHandleRegistry;

class TNetHandle {
 public:
  explicit TNetHandle(TNetHandle* owner);
  virtual ~TNetHandle();
  TNetHandle(const TNetHandle&) = delete;
  TNetHandle& operator=(const TNetHandle&) = delete;

  virtual int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error);
  virtual int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error);
  virtual int32_t ParamGet(TNetErrorHandle* error, void** param, uint32_t position);
  // Whether the client may free this handle itself (OCIHandleFree,
  // OCIDescriptorFree); false for handles another object owns.
  virtual bool FreedByCaller() const { return true; }
  // This handle as an environment handle, or nullptr.
  virtual TNetEnvHandle* AsEnv() { return nullptr; }
  // This handle as an object instance, or nullptr (a check without a
  // search of the class tree, for the values of every fetched row).
  virtual TNetObjectInstance* AsObjectInstance() { return nullptr; }
  // This handle as a descriptor, or nullptr (the same check for the
  // instances a fetch made, freed one a row).
  virtual TNetDescriptor* AsDescriptor() { return nullptr; }

  void* GetHandle() {
    if (identity_ == nullptr) identity_ = this;
    return identity_;
  }
  TNetHandle* Owner() const { return owner_; }
  // Whether a value handed in as a handle is a handle that exists now (not
  // freed, not some other pointer). Every handle is registered from its
  // construction to its destruction. Takes no lock.
  static bool IsLive(const void* handle) { return liveHandleRegistry.Set.Contains(handle); }
  static void PrefetchLive(const void* handle) { liveHandleRegistry.Set.Prefetch(handle); }
  // The handle a client-interface value stands for, when it is a live
  // handle of class T; else nullptr.
  template <class T>
  static T* Checked(const void* handle) {
    if (!IsLive(handle)) return nullptr;
    return OfClass<T>(static_cast<TNetHandle*>(const_cast<void*>(handle)));
  }
  // A live handle (one that passed Checked) as class T, or nullptr; the
  // registry is not asked again.
  template <class T>
  static T* OfClass(TNetHandle* h) {
    // Any live handle will do: no class test.
    if constexpr (std::is_same_v<T, TNetHandle>) return h;
    // Object instances come in several classes: asked of the handle, the
    // class tree is not searched on every attribute read of a row.
    if constexpr (std::is_same_v<T, TNetObjectInstance>) return h->AsObjectInstance();
    if constexpr (std::is_same_v<T, TNetDescriptor>) return h->AsDescriptor();
    // A handle of exactly class T (the usual case) needs no search of
    // the class tree.
    if (typeid(*h) == typeid(T)) return static_cast<T*>(h);
    return dynamic_cast<T*>(h);
  }
  // Keeps the text as client-interface bytes; gives their start and length.
  const uint8_t* SetTextResult(bool utf16Mode, const std::string& text, uint32_t& length);

 private:
  TNetHandle* owner_;
  void* identity_ = nullptr;
  TBytes textResult_;
};

class TNetEnvHandle : public TNetHandle {
 public:
  explicit TNetEnvHandle(uint32_t mode)
      : TNetHandle(nullptr), Utf16Mode((mode & OCI_UTF16) != 0), NationalLiterals((mode & OCI_NCHAR_LITERAL_REPLACE_ON) != 0) {}
  int32_t AttrGet(void* value, uint32_t* size, uint32_t attribute, TNetErrorHandle* error) override;
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;
  TNetEnvHandle* AsEnv() override { return this; }
  bool Utf16Mode;
  bool NationalLiterals;
};

struct TNetErrorEntry {
  int32_t Code = 0;
  int32_t RowOffset = 0;
  std::string Message;
  std::string Extra1, Extra2;
};

class TNetErrorHandle : public TNetHandle {
 public:
  explicit TNetErrorHandle(TNetHandle* owner) : TNetHandle(owner) {}
  int32_t LastCode = 0;
  std::string LastMessage;
  std::vector<TNetErrorEntry> Entries;
  const TNetErrorEntry& GetEntry(size_t index) const { return Entries.at(index); }
  // Records one of Direct mode's own Oracle errors.
  void Set(TNetOraError id, int64_t argument = 0) {
    LastCode = NetOraError(id).Number;
    LastMessage = NetOraErrorText(id, argument);
  }
};

class TNetServerHandle : public TNetHandle {
 public:
  explicit TNetServerHandle(TNetHandle* owner) : TNetHandle(owner) {}
  std::string ServerText;
};

class TNetUserSessionHandle : public TNetHandle {
 public:
  explicit TNetUserSessionHandle(TNetHandle* owner) : TNetHandle(owner) {}
  int32_t AttrSet(void* value, uint32_t size, uint32_t attribute, TNetErrorHandle* error) override;
  std::string UserName, Password, ClientIdentifier;
};

class TOCIDateTime;
class TOCIInterval;

// Base of value descriptors.
class TNetDescriptor : public TNetHandle {
 public:
  using TNetHandle::TNetHandle;
  // A value an object instance holds in a slot is the instance's: the
  // caller does not free it.
  bool FreedByCaller() const override { return !HeldInSlot; }
  TNetDescriptor* AsDescriptor() override { return this; }
  bool HeldInSlot = false;
};

// Descriptors 68, 69 and 70: a date-time value.
class TNetDateTimeDescriptor : public TNetDescriptor {
 public:
  TNetDateTimeDescriptor(TNetHandle* owner, uint32_t type);
  ~TNetDateTimeDescriptor() override;
  TOCIDateTime& Value() { return *value_; }

 private:
  std::unique_ptr<TOCIDateTime> value_;
};

// Descriptors 62 (year to month) and 63 (day to second).
class TNetIntervalDescriptor : public TNetDescriptor {
 public:
  TNetIntervalDescriptor(TNetHandle* owner, uint32_t type);
  ~TNetIntervalDescriptor() override;
  TOCIInterval& Value() { return *value_; }

 private:
  std::unique_ptr<TOCIInterval> value_;
};

// The environment that owns a handle (walking the owners), or none.
TNetEnvHandle* EnvOf(TNetHandle* handle);

// Shared holder of a TNS session: statements keep it past their context.
class TNetSessionRef {
 public:
  explicit TNetSessionRef(std::unique_ptr<TNetSession> session);
  ~TNetSessionRef();
  void AddRef() { ++count_; }
  void Release();
  void Close();
  bool HasSession() const { return session_ != nullptr; }
  TNetSession* Session() const { return session_.get(); }

 private:
  int32_t count_ = 1;
  std::unique_ptr<TNetSession> session_;
};

}  // namespace kw
