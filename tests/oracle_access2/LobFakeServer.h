// An in-memory stand-in for the server side of LOB and BFILE locators: the
// LOB functions of the client interface over values kept here, installed
// in a Direct-mode home of its own (every other entry is Direct mode's).
// It records what the LOB values ask of it so that tests can check pieces,
// amounts and offsets.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oracle/OraValueLob.h"
#include "oracle/client/OraCall.h"
#include "oracle/direct/OraNetEntries.h"

namespace kw::test {

struct FakeLob {
  std::string Data;
  bool Init = true;
  bool Temporary = false;
  bool File = false;
  bool Clob = false;      // lengths in characters (UTF-8 or UTF-16 by the read's charset)
  bool Utf16 = false;     // Data holds UTF-16 text
  ub1 Form = 1;
  std::string Dir, Name;  // BFILE names
  bool FileExists = true;
  bool Open = false;
  size_t StreamPosition = 0;  // of a piecewise read in progress
};

// The home of a client library whose every entry point comes from the
// resolver installed when the table loads (a stand-in's functions).
class TestClientAPI : public TOCI8API {
 public:
  using TOCI8API::TOCI8API;
  void Load() override {
    TDirectEntryResolver resolver = GetDirectEntryResolver();
    for (int i = 0; i < kCount; ++i) SetEntry(i, resolver ? resolver(i) : nullptr);
    loaded_ = true;
  }
  void Unload() override {
    ClearEntries();
    loaded_ = false;
  }
};

class TestClientHome : public TDirectHome {
 public:
  explicit TestClientHome(TOracleHomes* owner) : TDirectHome(owner) {
    oci8_ = std::make_unique<TestClientAPI>(this);
    Name = "Test client";
  }
};

struct LobCall {
  std::string Function;
  uint64_t Amount = 0;
  uint64_t Offset = 0;
  uint64_t BufferLength = 0;
};

class LobFakeServer {
 public:
  static LobFakeServer*& Current() {
    static LobFakeServer* server = nullptr;
    return server;
  }

  LobFakeServer() {
    Current() = this;
    // The Direct table takes its entries from the resolver whenever it is
    // loaded, so this one stays installed while the server lives.
    previous_ = GetDirectEntryResolver();
    SetDirectEntryResolver(&Resolve);
    homes_ = std::make_unique<TOracleHomes>();
  }
  ~LobFakeServer() {
    for (TOCISvcCtx* s : svcCtxs_) s->Release();
    svcCtxs_.clear();
    clientHome_.reset();
    homes_.reset();
    for (auto& [locator, lob] : lobs_) delete lob;
    SetDirectEntryResolver(previous_ ? previous_ : &DirectEntryPoint);
    Current() = nullptr;
  }

  // A service context of the home; unicode: a UTF-16 environment.
  TOCISvcCtx* SvcCtx(bool unicode = false) {
    TOCIEnvironment* env = homes_->GetDirectHome()->AllocEnvironment(false, unicode, 0);
    if (!env->Initialized()) env->Init();
    auto* svc = new TOCISvcCtx(env, unicode);
    svc->AddRef();
    svcCtxs_.push_back(svc);
    return svc;
  }
  TOracleHome* Home() { return homes_->GetDirectHome(); }

  // A home that is no Direct-mode home yet is served by this table: it
  // stands for a client library of the given version.
  TOracleHome* ClientHome(uint16_t version) {
    if (!clientHome_) {
      clientHome_ = std::make_unique<TestClientHome>(homes_.get());
      clientHome_->Load();
    }
    clientHome_->OCIVersion = version;
    return clientHome_.get();
  }
  // A service context of a home with its handle allocated.
  TOCISvcCtx* SvcCtxOf(TOracleHome* home, bool unicode = false) {
    TOCIEnvironment* env = home->AllocEnvironment(false, unicode, 0);
    if (!env->Initialized()) env->Init();
    auto* svc = new TOCISvcCtx(env, unicode);
    svc->AddRef();
    svc->AllocSvcCtxHandle();
    svcCtxs_.push_back(svc);
    return svc;
  }

  // The error the next ErrorGet reports.
  void SetLastError(sb4 code, std::string text = std::string()) {
    lastError_ = code;
    lastErrorText_ = std::move(text);
  }

  static void* Resolve(int entry) {
    switch (entry) {
      case oci8::OCIDescriptorAlloc: return P(&DescriptorAlloc);
      case oci8::OCIDescriptorFree: return P(&DescriptorFree);
      case oci8::OCIErrorGet: return P(&ErrorGet);
      case oci8::OCILobGetLength: return P(&GetLength);
      case oci8::OCILobRead: return P(&Read);
      case oci8::OCILobWrite: return P(&Write);
      case oci8::OCILobTrim: return P(&Trim);
      case oci8::OCILobIsTemporary: return P(&IsTemporary);
      case oci8::OCILobLocatorIsInit: return P(&LocatorIsInit);
      case oci8::OCILobCharSetForm: return P(&CharSetForm);
      case oci8::OCILobCreateTemporary: return P(&CreateTemporary);
      case oci8::OCILobFreeTemporary: return P(&FreeTemporary);
      case oci8::OCILobFileOpen: return P(&FileOpen);
      case oci8::OCILobFileClose: return P(&FileClose);
      case oci8::OCILobFileExists: return P(&FileExists);
      case oci8::OCILobFileGetName: return P(&FileGetName);
      case oci8::OCILobFileSetName: return P(&FileSetName);
      default: return DirectEntryPoint(entry);
    }
  }

  FakeLob* Of(void* locator) { return lobs_.at(locator); }
  bool IsLob(void* locator) const { return lobs_.count(locator) != 0; }
  int LiveDescriptors() const { return static_cast<int>(lobs_.size()); }
  std::vector<LobCall> Calls;
  int FreedTemporaries = 0;
  int FailNextWith = 0;  // an Oracle error code for the next LOB call

 private:
  static FakeLob* L(void* locator) { return Current()->lobs_.at(locator); }
  static sword Fail() {
    LobFakeServer* s = Current();
    if (s->FailNextWith == 0) return OCI_SUCCESS;
    s->lastError_ = s->FailNextWith;
    s->FailNextWith = 0;
    return OCI_ERROR;
  }

  static sword DescriptorAlloc(const void* parent, void** descriptor, ub4 type, size_t extra, void** mem) {
    if (type != OCI_DTYPE_LOB && type != OCI_DTYPE_FILE) {
      auto real = reinterpret_cast<sword (*)(const void*, void**, ub4, size_t, void**)>(
          DirectEntryPoint(oci8::OCIDescriptorAlloc));
      return real(parent, descriptor, type, extra, mem);
    }
    auto* lob = new FakeLob();
    lob->File = type == OCI_DTYPE_FILE;
    lob->Init = false;
    *descriptor = lob;
    Current()->lobs_[lob] = lob;
    return OCI_SUCCESS;
  }
  static sword DescriptorFree(void* descriptor, ub4 type) {
    if (type != OCI_DTYPE_LOB && type != OCI_DTYPE_FILE) {
      auto real = reinterpret_cast<sword (*)(void*, ub4)>(DirectEntryPoint(oci8::OCIDescriptorFree));
      return real(descriptor, type);
    }
    auto it = Current()->lobs_.find(descriptor);
    if (it == Current()->lobs_.end()) return OCI_INVALID_HANDLE;
    delete it->second;
    Current()->lobs_.erase(it);
    return OCI_SUCCESS;
  }
  static sword ErrorGet(void*, ub4 record, OraText*, sb4* code, OraText* buffer, ub4 size, ub4) {
    if (record != 1) return OCI_NO_DATA;
    *code = Current()->lastError_;
    const std::string text = "ORA-" + std::to_string(*code) + ": " +
                             (Current()->lastErrorText_.empty() ? "fake server error" : Current()->lastErrorText_);
    std::snprintf(reinterpret_cast<char*>(buffer), size, "%s", text.c_str());
    return OCI_SUCCESS;
  }
  static size_t Chars(const FakeLob& lob) {
    if (!lob.Clob) return lob.Data.size();
    if (lob.Utf16) return lob.Data.size() / 2;
    size_t n = 0;
    for (unsigned char c : lob.Data) n += (c & 0xC0) != 0x80;
    return n;
  }
  static sword GetLength(void*, void*, void* locator, ub4* length) {
    if (sword st = Fail()) return st;
    Current()->Calls.push_back({"GetLength", 0, 0, 0});
    *length = static_cast<ub4>(Chars(*L(locator)));
    return OCI_SUCCESS;
  }
  static sword Read(void*, void*, void* locator, ub4* amount, ub4 offset, void* buffer, ub4 bufferLength, void*,
                    ocilob::ReadCallback, ub2 charsetId, ub1) {
    if (sword st = Fail()) return st;
    FakeLob& lob = *L(locator);
    Current()->Calls.push_back({"Read", *amount, offset, bufferLength});
    const size_t unit = charsetId == 1000 ? 2 : 1;
    if (*amount == 0) {  // streaming from the start in pieces
      const size_t n = std::min<size_t>(bufferLength, lob.Data.size() - lob.StreamPosition);
      std::memcpy(buffer, lob.Data.data() + lob.StreamPosition, n);
      lob.StreamPosition += n;
      *amount = static_cast<ub4>(lob.Clob ? n / unit : n);
      if (lob.StreamPosition < lob.Data.size()) return OCI_NEED_DATA;
      lob.StreamPosition = 0;
      return OCI_SUCCESS;
    }
    const size_t start = (offset - 1) * (lob.Clob ? unit : 1);
    const size_t n = std::min<size_t>({bufferLength, static_cast<size_t>(*amount) * (lob.Clob ? unit : 1),
                                       start < lob.Data.size() ? lob.Data.size() - start : 0});
    if (n) std::memcpy(buffer, lob.Data.data() + start, n);
    *amount = static_cast<ub4>(lob.Clob ? n / unit : n);
    return OCI_SUCCESS;
  }
  static sword Write(void*, void*, void* locator, ub4* amount, ub4 offset, void* buffer, ub4 bufferLength, ub1,
                     void*, ocilob::ReadCallback, ub2 charsetId, ub1) {
    if (sword st = Fail()) return st;
    FakeLob& lob = *L(locator);
    // Offsets count characters of a CLOB: the bytes written so far tell
    // where the next write starts.
    const size_t unit = charsetId == 1000 ? 2 : 1;
    size_t start = 0;
    if (!lob.Clob) {
      start = offset - 1;
    } else if (unit == 2) {
      start = (offset - 1) * 2;
    } else {
      size_t chars = 0;
      while (start < lob.Data.size() && chars < offset - 1) {
        ++start;
        while (start < lob.Data.size() && (static_cast<unsigned char>(lob.Data[start]) & 0xC0) == 0x80) ++start;
        ++chars;
      }
    }
    if (lob.Data.size() < start) lob.Data.resize(start);
    lob.Data.replace(start, std::min<size_t>(bufferLength, lob.Data.size() - start),
                     static_cast<const char*>(buffer), bufferLength);
    if (lob.Clob && unit == 1) {
      size_t chars = 0;
      for (size_t i = 0; i < bufferLength; ++i) chars += (static_cast<const uint8_t*>(buffer)[i] & 0xC0) != 0x80;
      *amount = static_cast<ub4>(chars);
    }
    Current()->Calls.push_back({"Write", *amount, offset, bufferLength});
    return OCI_SUCCESS;
  }
  static sword Trim(void*, void*, void* locator, ub4 length) {
    Current()->Calls.push_back({"Trim", length, 0, 0});
    L(locator)->Data.resize(length);
    return OCI_SUCCESS;
  }
  static sword IsTemporary(void*, void*, void* locator, ocilob::boolean* value) {
    *value = L(locator)->Temporary;
    return OCI_SUCCESS;
  }
  static sword LocatorIsInit(void*, void*, const void* locator, ocilob::boolean* value) {
    *value = L(const_cast<void*>(locator))->Init;
    return OCI_SUCCESS;
  }
  static sword CharSetForm(void*, void*, const void* locator, ub1* form) {
    *form = L(const_cast<void*>(locator))->Form;
    return OCI_SUCCESS;
  }
  static sword CreateTemporary(void*, void*, void* locator, ub2, ub1 form, ub1 kind, ocilob::boolean, ub2) {
    FakeLob& lob = *L(locator);
    lob.Init = true;
    lob.Temporary = true;
    lob.Clob = kind == 2;
    lob.Form = form;
    return OCI_SUCCESS;
  }
  static sword FreeTemporary(void*, void*, void* locator) {
    L(locator)->Temporary = false;
    ++Current()->FreedTemporaries;
    return OCI_SUCCESS;
  }
  static sword FileOpen(void*, void*, void* file, ub1) {
    if (sword st = Fail()) return st;
    FakeLob& lob = *L(file);
    if (!lob.FileExists) {
      Current()->lastError_ = 22288;
      return OCI_ERROR;
    }
    lob.Open = true;
    Current()->Calls.push_back({"FileOpen", 0, 0, 0});
    return OCI_SUCCESS;
  }
  static sword FileClose(void*, void*, void* file) {
    L(file)->Open = false;
    Current()->Calls.push_back({"FileClose", 0, 0, 0});
    return OCI_SUCCESS;
  }
  static sword FileExists(void*, void*, void* file, ocilob::boolean* exists) {
    Current()->Calls.push_back({"FileExists", 0, 0, 0});
    if (sword st = Fail()) return st;
    FakeLob& lob = *L(file);
    if (lob.Dir == "NOSUCHDIR") {
      Current()->lastError_ = 22285;
      return OCI_ERROR;
    }
    *exists = lob.FileExists;
    return OCI_SUCCESS;
  }
  static sword FileGetName(void*, void*, const void* file, OraText* dir, ub2* dirLength, OraText* name,
                           ub2* nameLength) {
    const FakeLob& lob = *L(const_cast<void*>(file));
    std::memcpy(dir, lob.Dir.data(), lob.Dir.size());
    *dirLength = static_cast<ub2>(lob.Dir.size());
    std::memcpy(name, lob.Name.data(), lob.Name.size());
    *nameLength = static_cast<ub2>(lob.Name.size());
    return OCI_SUCCESS;
  }
  static sword FileSetName(void*, void*, void** file, const OraText* dir, ub2 dirLength, const OraText* name,
                           ub2 nameLength) {
    FakeLob& lob = *L(*file);
    lob.Dir.assign(reinterpret_cast<const char*>(dir), dirLength);
    lob.Name.assign(reinterpret_cast<const char*>(name), nameLength);
    if (lob.Dir == std::string(1, '\0')) lob.Dir.clear();
    if (lob.Name == std::string(1, '\0')) lob.Name.clear();
    lob.Init = true;
    return OCI_SUCCESS;
  }

  template <class F>
  static void* P(F f) {
    return reinterpret_cast<void*>(f);
  }
  TDirectEntryResolver previous_ = nullptr;
  std::unique_ptr<TOracleHomes> homes_;
  std::vector<TOCISvcCtx*> svcCtxs_;
  std::map<void*, FakeLob*> lobs_;
  sb4 lastError_ = 0;
  std::string lastErrorText_;
  std::unique_ptr<TOracleHome> clientHome_;
};

}  // namespace kw::test
