// Oracle homes: the client library, its version and capabilities.
#include <dlfcn.h>

#include <charconv>
#include <cstdlib>

#include "base/KwFormat.h"
#include "oracle/client/OraCall.h"

namespace kw {

namespace {

// Opens Oracle client libraries, works out their version and capabilities, and unloads them again.
// Adding a home only records its settings; Load opens the library and then lets DetectVersion
// probe it, and the resulting number selects the OCI calls used by environments. Unload frees
// environments first, entry tables next and the home's state last, because freeing handles still
// needs the tables and capability flags. The Direct home has no library and reports fixed values
// instead.
const char kDefaultLibrary[] = "libclntsh.so";
const char kCannotLoad[] = "Cannot load OCI: %s";
const char kInvalidHome[] = "Invalid Oracle Home: %s";
const char kNotInitialized[] = "OCI is not inizialized";
const char kNeedOCI80[] = "Need Oracle 8 Call Interface";
const char kNeedOCI81[] = "Need Oracle 8i Call Interface";
const char kNeedOCI90[] = "Need Oracle 9 Call Interface";

// Serialises loading and unloading of every home.
std::recursive_mutex& HomeLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Returns 0 unless the whole part is a number, so "12c" and an empty part both give 0.
uint16_t ToNumber16(const std::string& text) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
  return static_cast<uint16_t>(value);
}

}  // namespace

uint16_t OCIVersionToNumber(const std::string& text) {
  uint16_t result = 0;
  std::string rest = text;
  // Missing parts still shift the number, which keeps short texts comparable: "9.2" goes 9, 92,
  // 920, 9200.
  for (int i = 0; i < 4; ++i) {
    if (rest.empty()) {
      result = static_cast<uint16_t>(result * 10);
      continue;
    }
    const size_t dot = rest.find('.');
    if (dot != std::string::npos) {
      result = static_cast<uint16_t>(result * 10 + ToNumber16(rest.substr(0, dot)));
      rest = rest.substr(dot + 1);
    } else {
      result = static_cast<uint16_t>(result * 10 + ToNumber16(rest));
      rest.clear();
    }
  }
  return result;
}

void DetectVersion(TOracleHome& home) {
  home.OCIVersionSt.clear();
  home.OCIVersion = 0;
  // Goes through GetOCI8Table because GetOCI8 returns null until Capabilities is set further down.
  TOCI8API* api = home.GetOCI8Table();
  void* proc = api->GetProc("OCIClientVersion");
  if (proc != NotLinkedProc()) {
    sword major = 0, minor = 0, update = 0, patch = 0, port = 0;
    reinterpret_cast<ocifn::OCIClientVersion>(proc)(&major, &minor, &update, &patch, &port);
    // Every client from 10 on reports its version through this call.
    if (major >= 10)
      home.OCIVersionSt = Format("%d.%d.%d.%d.%d", {major, minor, update, patch, port});
  }
  if (home.OCIVersionSt.empty()) {
    struct Probe {
      const char* symbol;
      const char* version;
    };
    // Ordered newest first, and the first symbol found decides. A library with OCIStmtFetch2 and
    // OCIEnvCreate but none of the entries above them gives 9000; one with no listed symbol gives
    // 8000.
    static const Probe kProbes[] = {{"OCIArrayDescriptorFree", "11.1.0.0.0"},
                                    {"OCIClientVersion", "10.2.0.0.0"},
                                    {"OCILobWrite2", "10.1.0.0.0"},
                                    {"OCISessionPoolCreate", "9.2.0.0.0"},
                                    {"OCIStmtFetch2", "9.0.0.0.0"},
                                    {"OCIEnvCreate", "8.1.0.0.0"}};
    home.OCIVersionSt = "8.0.0.0.0";
    for (const Probe& p : kProbes)
      if (TOCIAPI::HasProc(home.LibraryHandle(), p.symbol)) {
        home.OCIVersionSt = p.version;
        break;
      }
  }
  home.OCIVersion = OCIVersionToNumber(home.OCIVersionSt);
  home.Capabilities |= kCapOCI7 | kCapOCI8;
  if (home.OCICallStyle == 0) home.OCICallStyle = kCallStyleOCI80;
}

// TOracleHome.

TOracleHome::TOracleHome(TOracleHomes* owner)
    : owner_(owner),
      oci7_(std::make_unique<TOCI7API>(this)),
      oci8_(std::make_unique<TOCI8API>(this)) {
  UnloadState();
}

TOracleHome::~TOracleHome() {
  try {
    Unload();
  } catch (...) {
    // Environments still in use: their handles are left to the process.
  }
}

bool TOracleHome::IsLoaded() const { return libraryHandle_ != nullptr; }

bool TOracleHome::IsDirect() const { return owner_ && owner_->DirectHomeIs(this); }

// Returns null before Load, when Capabilities is still 0, and for a home without this interface,
// such as the Direct one.
TOCI7API* TOracleHome::GetOCI7() {
  if (!(Capabilities & kCapOCI7)) return nullptr;
  oci7_->Load();
  return oci7_.get();
}

TOCI8API* TOracleHome::GetOCI8() {
  if (!(Capabilities & kCapOCI8)) return nullptr;
  oci8_->Load();
  return oci8_.get();
}

TOracleHome* TOracleHome::CheckOCI() {
  if (OCICallStyle != kCallStyleOCI73 && OCICallStyle != kCallStyleOCI80)
    throw Exception(kNotInitialized);
  return this;
}

void TOracleHome::CheckOCI80() const {
  if (OCICallStyle != kCallStyleOCI80) throw Exception(kNeedOCI80);
}

void TOracleHome::CheckOCI81() const {
  if (OCIVersion < 8100) throw Exception(kNeedOCI81);
}

void TOracleHome::CheckOCI90() const {
  if (OCIVersion < 9000) throw Exception(kNeedOCI90);
}

void TOracleHome::Load() {
  std::lock_guard<std::recursive_mutex> guard(HomeLock());
  if (IsLoaded()) return;
  if (OCIDLL.empty()) OCIDLL = kDefaultLibrary;
  // A failed open leaves the handle null, so a later Load tries again. The handle must be set
  // before DetectVersion, which looks up symbols through it.
  if (!libraryHandle_) libraryHandle_ = dlopen(OCIDLL.c_str(), RTLD_LAZY);
  if (!libraryHandle_) throw Exception(Format(kCannotLoad, {OCIDLL}));
  DetectVersion(*this);
}

void TOracleHome::UnloadState() {
  // The library stays mapped: entries resolved from it stay callable.
  libraryHandle_ = nullptr;
  // A later Load falls back to the default library unless OCIDLL is set again.
  OCIDLL.clear();
  OCIVersionSt.clear();
  OCIVersion = 0;
  OCICallStyle = 0;
  Capabilities = 0;
}

void TOracleHome::Unload() {
  std::lock_guard<std::recursive_mutex> guard(HomeLock());
  // FreeHandles throws for an environment in use outside shutdown; the steps below are then
  // skipped and the home stays loaded.
  for (int i = environments_.Count() - 1; i >= 0; --i) environments_[i]->FreeHandles();
  environments_.Clear();
  oci8_->Unload();
  oci7_->Unload();
  UnloadState();
}

// TDirectHome.

TDirectHome::TDirectHome(TOracleHomes* owner) : TOracleHome(owner) {
  oci8_ = std::make_unique<TDirectAPI>(this);
  Name = "Direct";
}

// There is no library handle here, so the loaded state is read from fields that Load sets and
// UnloadState zeroes.
bool TDirectHome::IsLoaded() const { return OCICallStyle != 0 && Capabilities != 0; }

void TDirectHome::Load() {
  OCIVersion = 9200;
  OCICallStyle = kCallStyleOCI80;
  Capabilities = kCapOCI8;
}

// TOracleHomes.

TOracleHomes::TOracleHomes() = default;

TOracleHomes::~TOracleHomes() {
  // Set before Clear so that environments release contexts that are still held instead of
  // throwing.
  destroying_ = true;
  Clear();
  directHome_.reset();
}

void TOracleHomes::InitDefaultHome() {
  if (inited_) return;
  const char* ocidll = std::getenv("OCIDLL");
  const char* nlsLang = std::getenv("NLS_LANG");
  // Unset variables become empty strings, and an empty OCIDLL makes Load use libclntsh.so.
  AddHome("", ocidll ? ocidll : "", nlsLang ? nlsLang : "");
  default_ = homes_[0];
  inited_ = true;
}

TOracleHome* TOracleHomes::AddHome(const std::string& name, const std::string& ocidll,
                                   const std::string& nlsLang) {
  auto home = std::make_unique<TOracleHome>(this);
  home->Name = name;
  home->OCIDLL = ocidll;
  home->NLSLang = nlsLang;
  TOracleHome* result = home.get();
  homes_.Add(std::move(home));
  return result;
}

TOracleHome* TOracleHomes::GetDefault() {
  InitDefaultHome();
  return default_;
}

// An empty name means the default home. Names must match exactly, and among duplicates the one
// added first wins. An unknown name gives null here, while GetHome throws.
TOracleHome* TOracleHomes::FindHome(const std::string& name) {
  InitDefaultHome();
  if (name.empty()) return default_;
  for (int i = 0; i < homes_.Count(); ++i)
    if (homes_[i]->Name == name) return homes_[i];
  return nullptr;
}

TOracleHome* TOracleHomes::GetHome(const std::string& name) {
  TOracleHome* home = FindHome(name);
  if (!home) throw Exception(Format(kInvalidHome, {name}));
  return home;
}

// Kept outside homes_, so FindHome and Count do not see it. Clear unloads it but keeps the object,
// so the pointer lasts until the destructor.
TOracleHome* TOracleHomes::GetDirectHome() {
  if (!directHome_) directHome_ = std::make_unique<TDirectHome>(this);
  return directHome_.get();
}

bool TOracleHomes::DirectHomeIs(const TOracleHome* home) const {
  return directHome_ && directHome_.get() == home;
}

void TOracleHomes::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Unloading comes before the list changes, so an in-use exception leaves default_ and inited_ as
  // they were. After a successful Clear, pointers to listed homes are invalid and the next
  // GetDefault reads the environment variables again.
  for (int i = homes_.Count() - 1; i >= 0; --i) homes_[i]->Unload();
  if (directHome_) directHome_->Unload();
  default_ = nullptr;
  homes_.Clear();
  inited_ = false;
}

TOracleHomes& OracleHomes() {
  static TOracleHomes homes;
  return homes;
}

}  // namespace kw
