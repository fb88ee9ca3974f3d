/*
 * Checks how an Oracle client library is loaded, how its function tables are filled by version,
 * and how environments and service contexts are pooled, counted and freed. Most tests first build
 * a FakeLib for a library path, which resets that library's counters, and then a set of homes that
 * loads the same path, so the counters show what the homes' calls did. The homes give out
 * environments, a service context initialises its environment when it is built, and releasing
 * contexts and homes should bring the handle counts down again. The Direct-mode tests need no
 * library: a resolver function supplies the table entries instead.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeOci.h"
#include "oracle/client/OraCall.h"
#include "oracle/client/OraText.h"

namespace kw {
namespace {

// The client-library stand-in of one level, with its control interface.
class FakeLib {
 public:
  // Opening a path that is already loaded yields the same image, so this object and the home share
  // one set of counters. Nothing here closes the handle, which keeps the library mapped and its
  // counters readable after the homes are gone.
  explicit FakeLib(const char* path) : path_(path) {
    handle_ = dlopen(path, RTLD_NOW);
    if (!handle_) ADD_FAILURE() << dlerror();
    counts_ = reinterpret_cast<FakeOciCountsFn>(dlsym(handle_, "fakeoci_counts"));
    reset_ = reinterpret_cast<FakeOciResetFn>(dlsym(handle_, "fakeoci_reset"));
    setVersion_ = reinterpret_cast<FakeOciSetVersionFn>(dlsym(handle_, "fakeoci_set_version"));
    failNext_ = reinterpret_cast<FakeOciFailNextFn>(dlsym(handle_, "fakeoci_fail_next"));
    // The counters belong to the loaded library, not to this object, so they carry over between
    // tests and loop passes. Loops that open one library several times expect each pass to count
    // from zero.
    reset_();
  }
  const char* Path() const { return path_; }
  FakeOciCounts Counts() const {
    FakeOciCounts c;
    counts_(&c);
    return c;
  }
  // Adds the descriptors to the sum over all handle types, so zero means that neither kind is
  // left. A pooled environment that is initialised but idle counts 2: its own handle and its error
  // handle.
  int LiveHandles() const {
    const FakeOciCounts c = Counts();
    int n = 0;
    for (int i = 0; i < 16; ++i) n += c.liveHandles[i];
    return n + c.liveDescriptors;
  }
  void SetVersion(int a, int b, int c, int d, int e) { setVersion_(a, b, c, d, e); }
  // The failure hits one call of the named function; the tests rely on the call after it
  // succeeding again.
  void FailNext(const char* function, int status) { failNext_(function, status); }

 private:
  const char* path_;
  void* handle_;
  FakeOciCountsFn counts_;
  FakeOciResetFn reset_;
  FakeOciSetVersionFn setVersion_;
  FakeOciFailNextFn failNext_;
};

// A fresh set of homes whose default home loads the given library.
class HomesFixture : public ::testing::Test {
 protected:
  // A null library removes the variable, so that a value from the caller's shell cannot reach the
  // default home.
  std::unique_ptr<TOracleHomes> MakeHomes(const char* library) {
    if (library) setenv("OCIDLL", library, 1);
    else unsetenv("OCIDLL");
    auto homes = std::make_unique<TOracleHomes>();
    homes->InitDefaultHome();
    // The name is already stored in the home's OCIDLL by now, so a later Load still finds the
    // library. Clearing the variable keeps it from leaking into the next set of homes.
    unsetenv("OCIDLL");
    return homes;
  }
};

// Returns a fixed text when nothing is thrown, so a missing error shows up as a plain text
// mismatch. Exceptions of other types pass through and fail the test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

class OraLoadTest : public HomesFixture {};

TEST_F(OraLoadTest, VersionGatesResolveTheirGroups) {
  struct Case {
    const char* library;
    uint16_t version;
    const char* versionText;
    bool envCreate, envNlsCreate, dateTime, ping, stmtPrepare2, lobRead2, dirPath;
  };
  // Each flag may stand for several entries: dateTime also covers OCIIntervalCheck, and
  // stmtPrepare2 also covers OCIStmtRelease. The level 9 row differs from the level 19 row only in
  // lobRead2, while the level 8 row has none of the seven.
  const Case cases[] = {
      {FAKE_OCI19, 19300, "19.3.0.0.0", true, true, true, true, true, true, true},
      {FAKE_OCI9, 9000, "9.0.0.0.0", true, true, true, true, true, false, true},
      {FAKE_OCI8, 8000, "8.0.0.0.0", false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    FakeLib lib(c.library);
    auto homes = MakeHomes(c.library);
    TOracleHome* home = homes->GetDefault();
    home->Load();
    EXPECT_EQ(home->OCIVersion, c.version);
    EXPECT_EQ(home->OCIVersionSt, c.versionText);
    EXPECT_EQ(home->Capabilities, kCapOCI7 | kCapOCI8);
    EXPECT_EQ(home->OCICallStyle, kCallStyleOCI80);
    TOCI8API* api = home->GetOCI8();
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->Loaded());
    EXPECT_TRUE(api->IsLinked(oci8::OCIHandleAlloc));
    EXPECT_TRUE(api->IsLinked(oci8::OCIAttrGet));
    EXPECT_TRUE(api->IsLinked(oci8::OCIAttrGetInt));
    // The two entries are different typed views of one library function, so they must hold the
    // same address.
    EXPECT_EQ(api->Entry(oci8::OCIAttrGet), api->Entry(oci8::OCIAttrGetInt));
    EXPECT_TRUE(api->IsLinked(oci8::OCITableSize));  // object group
    EXPECT_EQ(api->IsLinked(oci8::OCIEnvCreate), c.envCreate);
    EXPECT_EQ(api->IsLinked(oci8::OCIEnvNlsCreate), c.envNlsCreate);
    EXPECT_EQ(api->IsLinked(oci8::OCIDateTimeCheck), c.dateTime);
    EXPECT_EQ(api->IsLinked(oci8::OCIIntervalCheck), c.dateTime);
    EXPECT_EQ(api->IsLinked(oci8::OCIPing), c.ping);
    EXPECT_EQ(api->IsLinked(oci8::OCIStmtPrepare2), c.stmtPrepare2);
    EXPECT_EQ(api->IsLinked(oci8::OCIStmtRelease), c.stmtPrepare2);
    if (c.version >= 9000) {
      EXPECT_NO_THROW(home->CheckOCI81());
      EXPECT_NO_THROW(home->CheckOCI90());
    }
    EXPECT_EQ(api->IsLinked(oci8::OCILobRead2), c.lobRead2);
    EXPECT_EQ(api->IsLinked(oci8::OCIDirPathPrepare), c.dirPath);
    // Never looked up in OCI mode, although the library exports them.
    EXPECT_FALSE(api->IsLinked(oci8::OCIPStreamRead));
    EXPECT_FALSE(api->IsLinked(oci8::DirectStmtPrepare));
    EXPECT_FALSE(api->IsLinked(oci8::DirectObjectImage));
    EXPECT_FALSE(api->IsLinked(oci8::DirectObjectText));
    EXPECT_FALSE(api->IsLinked(oci8::DirectObjectPrefetch));
    EXPECT_FALSE(api->IsLinked(oci8::DirectObjectFromRef));
    // A function the library lacks is no load error; calling it is.
    EXPECT_FALSE(api->IsLinked(oci8::OCIBindByName));
    // Asking for the pointer is enough to raise the error; the lambda never calls the function it
    // would get.
    EXPECT_EQ(MessageOf([&] { api->Proc<oci8::OCIBindByName>(); }),
              "OCI function is not linked");
    // The OCI 7 table resolves what the library has.
    TOCI7API* oci7 = home->GetOCI7();
    ASSERT_NE(oci7, nullptr);
    EXPECT_TRUE(oci7->IsLinked(oci7::opinit));
    EXPECT_FALSE(oci7->IsLinked(oci7::olog));
  }
}

TEST_F(OraLoadTest, TheStubRaisesWhateverItIsCalledWith) {
  EXPECT_EQ(MessageOf([] { OCINotLinked(1, "x", 2.5); }), "OCI function is not linked");
  // The stub is called here through a typed pointer, the way a table entry is used, and has to
  // raise whatever signature the caller assumes.
  auto fn = reinterpret_cast<sword (*)(void*, ub4)>(NotLinkedProc());
  EXPECT_THROW(fn(nullptr, 3), Exception);
  // Every entry of a new table holds the stub.
  TOracleHomes homes;
  TOracleHome home(&homes);
  TOCI8API table(&home);
  for (int i = 0; i < oci8::kEntryCount; ++i) EXPECT_FALSE(table.IsLinked(i)) << i;
  // OCIAttrGetInt reports the name of the library function it shares with OCIAttrGet, not its own.
  EXPECT_STREQ(oci8::EntryName(oci8::OCIAttrGetInt), "OCIAttrGet");
  EXPECT_STREQ(oci8::EntryName(oci8::OCISubscriptionDisable), "OCISubscriptionDisable");
  EXPECT_STREQ(oci7::EntryName(oci7::sqlld2), "sqlld2");
}

TEST_F(OraLoadTest, UnloadEmptiesTheTablesAndLoadResolvesAgain) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOracleHome* home = homes->GetDefault();
  home->Load();
  TOCI8API* api = home->GetOCI8();
  ASSERT_TRUE(api->IsLinked(oci8::OCIDateTimeCheck));
  // Only the table is emptied here; the home stays loaded and keeps its capabilities, which is
  // what allows the reload below.
  api->Unload();
  EXPECT_FALSE(api->Loaded());
  for (int i = 0; i < oci8::kEntryCount; ++i) EXPECT_FALSE(api->IsLinked(i)) << i;
  // This call does the reloading, so it has to come before the check on the next line. The table
  // object stays the same, so pointers to it held elsewhere remain good.
  EXPECT_EQ(home->GetOCI8(), api);
  EXPECT_TRUE(api->IsLinked(oci8::OCIDateTimeCheck));
  // Unloading the home clears its capabilities.
  home->Unload();
  EXPECT_EQ(home->GetOCI8(), nullptr);
  EXPECT_EQ(home->GetOCI7(), nullptr);
  EXPECT_FALSE(home->IsLoaded());
}

TEST_F(OraLoadTest, MissingLibraryIsReportedAndRetried) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes("/nonexistent/libmissingoci.so");
  TOracleHome* home = homes->GetDefault();
  // Allocating an environment loads the home on demand. When the load fails, no environment may be
  // left in the home's list.
  EXPECT_EQ(MessageOf([&] { home->AllocEnvironment(false, false, 0); }),
            "Cannot load OCI: /nonexistent/libmissingoci.so");
  EXPECT_FALSE(home->IsLoaded());
  EXPECT_EQ(home->EnvironmentCount(), 0);
  // A failed load is not remembered: changing the name is enough for the next request to try
  // again.
  home->OCIDLL = FAKE_OCI19;
  TOCIEnvironment* env = home->AllocEnvironment(false, false, 0);
  EXPECT_NE(env, nullptr);
  EXPECT_TRUE(home->IsLoaded());
}

TEST_F(OraLoadTest, DefaultLibraryName) {
  auto homes = MakeHomes(nullptr);
  TOracleHome* home = homes->GetDefault();
  EXPECT_EQ(home->OCIDLL, "");
  // No client is installed where these tests run.
  EXPECT_EQ(MessageOf([&] { home->Load(); }), "Cannot load OCI: libclntsh.so");
  // Load writes the default name into the empty field, and it stays there even though the library
  // could not be opened.
  EXPECT_EQ(home->OCIDLL, "libclntsh.so");
}

TEST_F(OraLoadTest, ClientVersionCall) {
  struct Case {
    int v[5];
    const char* text;
    uint16_t number;
  };
  // The number is the first part times 1000, plus the second times 100, the third times 10 and the
  // fourth; the fifth is dropped. So 12.2.0.1.0 gives 12000 + 200 + 0 + 1 = 12201. A fourth part
  // above 9 runs into the tens: 23.4.0.24.5 gives 23000 + 400 + 0 + 24 = 23424.
  const Case cases[] = {
      {{12, 2, 0, 1, 0}, "12.2.0.1.0", 12201},
      {{10, 2, 0, 5, 0}, "10.2.0.5.0", 10205},
      {{19, 3, 0, 0, 0}, "19.3.0.0.0", 19300},
      // Clients from 21 on are taken at their word.
      {{21, 3, 0, 0, 0}, "21.3.0.0.0", 21300},
      {{23, 4, 0, 24, 5}, "23.4.0.24.5", 23424},
      // Below 10 the call is not believed; the probes decide.
      {{9, 2, 0, 0, 0}, "11.1.0.0.0", 11100},
  };
  for (const Case& c : cases) {
    FakeLib lib(FAKE_OCI19);
    // Must come before Load, which asks the library for its version and stores the result in the
    // home.
    lib.SetVersion(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4]);
    auto homes = MakeHomes(FAKE_OCI19);
    TOracleHome* home = homes->GetDefault();
    home->Load();
    EXPECT_EQ(home->OCIVersionSt, c.text);
    EXPECT_EQ(home->OCIVersion, c.number) << c.text;
  }
}

TEST(OraVersion, VersionTextToNumber) {
  struct Case {
    const char* text;
    uint16_t number;
  };
  // Missing parts count as zero, so 8.1.7 gives 8000 + 100 + 70 = 8170 and an empty text gives 0.
  // A part that is not a number is also zero but keeps its place: x.2.y.1 gives 0 + 200 + 0 + 1 =
  // 201.
  const Case cases[] = {{"11.2.0.4.0", 11204}, {"19.3.0.0.0", 19300}, {"9.2.0.0.0", 9200},
                        {"8.1.7", 8170},       {"10", 10000},        {"", 0},
                        {"x.2.y.1", 201},      {"12.1.0.2.0", 12102}};
  for (const Case& c : cases) EXPECT_EQ(OCIVersionToNumber(c.text), c.number) << c.text;
}

TEST_F(OraLoadTest, CapabilityChecks) {
  {
    // This home is never loaded, so it has no capabilities and even the most general check fails.
    TOracleHomes homes;
    TOracleHome home(&homes);
    EXPECT_EQ(MessageOf([&] { home.CheckOCI(); }), "OCI is not inizialized");
  }
  FakeLib lib(FAKE_OCI8);
  auto homes = MakeHomes(FAKE_OCI8);
  TOracleHome* home = homes->GetDefault();
  home->Load();
  EXPECT_EQ(home->CheckOCI(), home);
  EXPECT_NO_THROW(home->CheckOCI80());
  EXPECT_EQ(MessageOf([&] { home->CheckOCI81(); }), "Need Oracle 8i Call Interface");
  EXPECT_EQ(MessageOf([&] { home->CheckOCI90(); }), "Need Oracle 9 Call Interface");
  // The Direct home fails the checks until it is loaded. Its fixed version, 9200, then satisfies
  // the 8.0, 8.1 and 9.0 checks alike.
  TOracleHome* direct = homes->GetDirectHome();
  EXPECT_EQ(MessageOf([&] { direct->CheckOCI80(); }), "Need Oracle 8 Call Interface");
  direct->Load();
  EXPECT_NO_THROW(direct->CheckOCI());
  EXPECT_NO_THROW(direct->CheckOCI80());
  EXPECT_NO_THROW(direct->CheckOCI81());
  EXPECT_NO_THROW(direct->CheckOCI90());
}

TEST_F(OraLoadTest, HomesLookups) {
  // Set only while the homes are built: the default home copies the value then, so the later check
  // holds although the variable is gone.
  setenv("NLS_LANG", "AMERICAN_AMERICA.AL32UTF8", 1);
  auto homes = MakeHomes(FAKE_OCI19);
  unsetenv("NLS_LANG");
  TOracleHome* home = homes->GetDefault();
  EXPECT_EQ(homes->GetDefault(), home);
  EXPECT_EQ(homes->GetHome(""), home);
  EXPECT_EQ(homes->Count(), 1);
  EXPECT_EQ(home->OCIDLL, FAKE_OCI19);
  EXPECT_EQ(home->NLSLang, "AMERICAN_AMERICA.AL32UTF8");
  EXPECT_FALSE(home->IsDirect());
  // The Direct home is not found by name here; GetDirectHome below is what creates it.
  EXPECT_EQ(MessageOf([&] { homes->GetHome("Direct"); }), "Invalid Oracle Home: Direct");
  EXPECT_EQ(MessageOf([&] { homes->GetHome("other"); }), "Invalid Oracle Home: other");
  TOracleHome* direct = homes->GetDirectHome();
  EXPECT_EQ(homes->GetDirectHome(), direct);
  EXPECT_TRUE(direct->IsDirect());
  EXPECT_EQ(direct->Name, "Direct");
  homes->Clear();
  EXPECT_FALSE(homes->Inited());
  EXPECT_NE(homes->GetDefault(), nullptr);  // built again
}

// A session opened the way the Oracle connection does it, undone on
// failure.
struct TFakeSession {
  // Not owned: this struct neither adds nor drops a reference, so the caller must keep the context
  // alive until Logoff or Free has run.
  TOCISvcCtx* svc;
  // Both handles stay null until they are allocated, and that is how Free knows what a partly
  // finished logon left behind.
  void* server = nullptr;
  void* session = nullptr;

  // Follows the order OCI needs: the server is attached before it is set on the service context,
  // and the session gets its user and password before it is begun. Any failing step throws and is
  // undone below.
  void Logon(const std::string& db, const std::string& user, const std::string& password) {
    TOCI8API* api = svc->OCI8();
    void* env = svc->EnvHandle();
    try {
      svc->AllocSvcCtxHandle();
      api->CheckHandle(api->Call<oci8::OCIHandleAlloc>(env, &server,
                                                       OCI_HTYPE_SERVER, size_t{0}, nullptr),
                       svc->UnicodeEnv(), svc->ErrorHandle());
      // The buffer holds the text in the environment's encoding, so the same logon code serves the
      // 8-bit and the UTF-16 runs.
      const TOCITextBuffer dbText(db, svc->UnicodeEnv());
      api->Check(api->Call<oci8::OCIServerAttach>(server,
                                                  svc->ErrorHandle(), dbText.Data(),
                                                  static_cast<sb4>(dbText.Size()), ub4{0}),
                 svc);
      api->Check(api->Call<oci8::OCIAttrSet>(svc->SvcCtxHandle(),
                                             OCI_HTYPE_SVCCTX, server, ub4{0}, ub4{6},
                                             svc->ErrorHandle()),
                 svc);
      api->Check(api->Call<oci8::OCIHandleAlloc>(env, &session,
                                                 OCI_HTYPE_SESSION, size_t{0}, nullptr),
                 svc);
      const TOCITextBuffer userText(user, svc->UnicodeEnv());
      const TOCITextBuffer passwordText(password, svc->UnicodeEnv());
      api->Check(api->Call<oci8::OCIAttrSet>(session, OCI_HTYPE_SESSION,
                                             userText.Data(), userText.Size(), ub4{22},
                                             svc->ErrorHandle()),
                 svc);
      api->Check(api->Call<oci8::OCIAttrSet>(session, OCI_HTYPE_SESSION,
                                             passwordText.Data(), passwordText.Size(), ub4{23},
                                             svc->ErrorHandle()),
                 svc);
      api->Check(api->Call<oci8::OCISessionBegin>(svc->SvcCtxHandle(),
                                                  svc->ErrorHandle(), session, ub4{1}, ub4{0}),
                 svc);
    } catch (...) {
      // Frees the handles first and then passes the original error on. The context's error record
      // survives this, and the failed-logon test reads the code from it afterwards.
      Free(false);
      throw;
    }
  }

  // The session has to end before its server is detached, and both calls need the service context
  // handle that Free gives up last.
  void Logoff() {
    TOCI8API* api = svc->OCI8();
    api->Check(api->Call<oci8::OCISessionEnd>(svc->SvcCtxHandle(),
                                              svc->ErrorHandle(), session, ub4{0}),
               svc);
    api->Check(api->Call<oci8::OCIServerDetach>(server,
                                                svc->ErrorHandle(), ub4{0}),
               svc);
    Free(true);
  }

  // Works after any step of Logon: handles that were never allocated are skipped, and the pointers
  // are cleared so that a second call frees nothing twice. The results of the frees are not
  // checked, so they cannot replace an error already on its way out.
  void Free(bool attached) {
    (void)attached;
    TOCI8API* api = svc->OCI8();
    if (session) api->Call<oci8::OCIHandleFree>(session, OCI_HTYPE_SESSION);
    if (server) api->Call<oci8::OCIHandleFree>(server, OCI_HTYPE_SERVER);
    session = server = nullptr;
    svc->FreeSvcCtxHandle();
  }
};

class OraEnvTest : public HomesFixture {};

TEST_F(OraEnvTest, SharedEnvironmentsArePooled) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOracleHome* home = homes->GetDefault();
  TOCIEnvironment* a = home->AllocEnvironment(false, false, 0);
  EXPECT_EQ(home->AllocEnvironment(false, false, 0), a);
  TOCIEnvironment* unicode = home->AllocEnvironment(false, true, 0);
  EXPECT_NE(unicode, a);
  EXPECT_EQ(home->AllocEnvironment(false, true, 0), unicode);
  TOCIEnvironment* port = home->AllocEnvironment(false, false, 5000);
  EXPECT_NE(port, a);
  TOCIEnvironment* exclusive = home->AllocEnvironment(true, false, 0);
  EXPECT_NE(exclusive, a);
  EXPECT_NE(home->AllocEnvironment(true, false, 0), exclusive);
  // The five are the plain one, the Unicode one, the one with a port and the two exclusive ones.
  // The repeated shared requests added none.
  EXPECT_EQ(home->EnvironmentCount(), 5);
  // Not initialised until a service context attaches.
  EXPECT_FALSE(a->Initialized());
  EXPECT_EQ(lib.Counts().envNlsCreateCalls, 0);
}

TEST_F(OraEnvTest, SharedEnvironmentOutlivesItsLastServiceContext) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOracleHome* home = homes->GetDefault();
  TOCIEnvironment* env = home->AllocEnvironment(false, false, 0);
  auto* svc = new TOCISvcCtx(env, false);
  // Takes the reference that Release below gives up; with that, the context goes away and leaves
  // the environment unused but still pooled.
  svc->AddRef();
  EXPECT_TRUE(env->Initialized());
  EXPECT_EQ(env->UseCount(), 1);
  EXPECT_EQ(lib.Counts().liveHandles[OCI_HTYPE_ENV], 1);
  EXPECT_EQ(lib.Counts().liveHandles[OCI_HTYPE_ERROR], 2);  // the environment's and the context's
  svc->Release();
  EXPECT_EQ(env->UseCount(), 0);
  EXPECT_EQ(home->EnvironmentCount(), 1);
  EXPECT_TRUE(env->Initialized());
  EXPECT_EQ(lib.Counts().liveHandles[OCI_HTYPE_ERROR], 1);
  // Reused without a new environment handle.
  EXPECT_EQ(home->AllocEnvironment(false, false, 0), env);
  svc = new TOCISvcCtx(env, false);
  svc->AddRef();
  // Either create function may be the one used, so the sum is checked. It stays at 1 because the
  // second context found the environment initialised.
  EXPECT_EQ(lib.Counts().envNlsCreateCalls + lib.Counts().envCreateCalls, 1);
  svc->Release();
  homes->Clear();
  EXPECT_EQ(lib.LiveHandles(), 0);
}

TEST_F(OraEnvTest, ExclusiveEnvironmentIsFreedWithItsLastUser) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOracleHome* home = homes->GetDefault();
  TOCIEnvironment* env = home->AllocEnvironment(true, false, 0);
  auto* svc = new TOCISvcCtx(env, false);
  svc->AddRef();
  EXPECT_EQ(home->EnvironmentCount(), 1);
  // The last context takes the exclusive environment with it, so env must not be used after this
  // line.
  svc->Release();
  EXPECT_EQ(home->EnvironmentCount(), 0);
  EXPECT_EQ(lib.LiveHandles(), 0);
}

TEST_F(OraEnvTest, ModeBitsByClientVersion) {
  struct Case {
    const char* library;
    bool unicode;
    uint32_t mode;
    bool nls;    // OCIEnvNlsCreate
    bool init8;  // OCIInitialize + OCIEnvInit
  };
  // The level 19 client adds 0x4 to the level 9 bits, and Unicode adds 0x4000 plus, at level 19
  // only, 0x400000. The level 19 Unicode row is therefore 0x404007 and the level 9 one 0x4003.
  // Level 8 gets 0x2 alone.
  const Case cases[] = {
      {FAKE_OCI19, false, 0x1 | 0x2 | 0x4, true, false},
      {FAKE_OCI19, true, 0x1 | 0x2 | 0x4 | 0x4000 | 0x400000, false, false},
      {FAKE_OCI9, false, 0x1 | 0x2, true, false},
      {FAKE_OCI9, true, 0x1 | 0x2 | 0x4000, false, false},
      {FAKE_OCI8, false, 0x2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + (c.unicode ? " unicode" : ""));
    FakeLib lib(c.library);
    auto homes = MakeHomes(c.library);
    TOCIEnvironment* env = homes->GetDefault()->AllocEnvironment(false, c.unicode, 0);
    env->Init();
    const FakeOciCounts n = lib.Counts();
    EXPECT_EQ(n.lastEnvMode, c.mode);
    EXPECT_EQ(n.envNlsCreateCalls, c.nls ? 1 : 0);
    // OCIEnvCreate is expected when neither other way applies, which here means the two Unicode
    // rows.
    EXPECT_EQ(n.envCreateCalls, !c.nls && !c.init8 ? 1 : 0);
    EXPECT_EQ(n.initializeCalls, c.init8 ? 1 : 0);
    EXPECT_EQ(n.envInitCalls, c.init8 ? 1 : 0);
    // Only OCIEnvNlsCreate takes character sets, so the recorded ids mean something only in these
    // rows.
    if (c.nls) {
      EXPECT_EQ(n.lastCharset, 873u);
      EXPECT_EQ(n.lastNCharset, 1000u);
    }
    EXPECT_EQ(n.opinitCalls, 1);  // OCI 7 thread initialisation
    EXPECT_TRUE(TOCI7API::GetOCI7ThreadMode());
    homes.reset();
    EXPECT_EQ(lib.LiveHandles(), 0);
  }
}

TEST_F(OraEnvTest, NotificationPortNeedsClient102) {
  {
    FakeLib lib(FAKE_OCI9);
    auto homes = MakeHomes(FAKE_OCI9);
    // The older client ignores the port without an error: the environment initialises and no
    // attribute is set.
    homes->GetDefault()->AllocEnvironment(false, false, 5000)->Init();
    EXPECT_EQ(lib.Counts().attrSetCalls, 0);
  }
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOCIEnvironment* env = homes->GetDefault()->AllocEnvironment(false, false, 5000);
  env->Init();
  // Initialising again does nothing, so the port is still set only once.
  env->Init();
  EXPECT_EQ(lib.Counts().attrSetCalls, 1);
  EXPECT_EQ(lib.Counts().lastPort, 5000u);
}

TEST_F(OraEnvTest, InitFailuresLeaveNoHandles) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOCIEnvironment* env = homes->GetDefault()->AllocEnvironment(false, false, 0);
  lib.FailNext("OCIEnvNlsCreate", -1);
  // The constructor throws, so there is no context to release, and the use it had counted on the
  // environment must be taken back.
  EXPECT_EQ(MessageOf([&] { new TOCISvcCtx(env, false); }), "Can't initialize OCI. Error -1");
  EXPECT_FALSE(env->Initialized());
  EXPECT_EQ(env->UseCount(), 0);
  // This time the environment handle is created and the allocation after it fails. The handle that
  // already exists has to be freed, which the zero count below confirms.
  lib.FailNext("OCIHandleAlloc", -2);
  try {
    env->Init();
    FAIL();
  } catch (const EOCIInitError& e) {
    EXPECT_EQ(e.Message(), "Can't initialize OCI. Error -2");
  }
  EXPECT_FALSE(env->Initialized());
  EXPECT_EQ(lib.LiveHandles(), 0);
  env->Init();  // the next request tries again
  EXPECT_TRUE(env->Initialized());
}

TEST_F(OraEnvTest, LogonAndLogoffBalanceAllocations) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "unicode" : "8-bit");
    FakeLib lib(FAKE_OCI19);
    auto homes = MakeHomes(FAKE_OCI19);
    TOCIEnvironment* env = homes->GetDefault()->AllocEnvironment(false, unicode, 0);
    auto* svc = new TOCISvcCtx(env, unicode);
    svc->AddRef();
    EXPECT_EQ(svc->UnicodeEnv(), unicode);
    EXPECT_EQ(svc->OCI8(), homes->GetDefault()->GetOCI8());
    EXPECT_EQ(svc->Home(), homes->GetDefault());
    TFakeSession session{svc};
    session.Logon("fakedb", "scott", "tiger");
    EXPECT_EQ(lib.Counts().sessions, 1);
    void* descriptor = nullptr;
    TOCI8API* api = svc->OCI8();
    api->Check(api->Call<oci8::OCIDescriptorAlloc>(svc->EnvHandle(),
                                                   &descriptor, OCI_DTYPE_TIMESTAMP, size_t{0},
                                                   nullptr),
               svc);
    EXPECT_EQ(lib.Counts().liveDescriptors, 1);
    api->Check(api->Call<oci8::OCIDescriptorFree>(descriptor,
                                                  OCI_DTYPE_TIMESTAMP),
               svc);
    EXPECT_EQ(lib.Counts().liveDescriptors, 0);
    EXPECT_EQ(lib.Counts().attachments, 1);
    session.Logoff();
    EXPECT_EQ(lib.Counts().sessions, 0);
    EXPECT_EQ(lib.Counts().attachments, 0);
    // Comes after Logoff, which works through this context's handles.
    svc->Release();
    // Only the pooled environment's own handles remain.
    EXPECT_EQ(lib.Counts().liveHandles[OCI_HTYPE_ENV], 1);
    EXPECT_EQ(lib.Counts().liveHandles[OCI_HTYPE_ERROR], 1);
    EXPECT_EQ(lib.LiveHandles(), 2);
    homes.reset();
    EXPECT_EQ(lib.LiveHandles(), 0);
  }
}

TEST_F(OraEnvTest, FailedLogonsRaiseOracleErrorsAndLeaveNoHandle) {
  struct Case {
    const char* db;
    const char* password;
    int32_t code;
    const char* message;
  };
  // The wrong password can show only after the user and password are set, when both the server and
  // the session handle exist. The database name is already handed over at the attach, before a
  // session handle is allocated. The rows thus undo logons that got to different points.
  const Case cases[] = {
      {"fakedb", "wrong", 1017, "ORA-01017: invalid username/password; logon denied"},
      {"nosuchdb", "tiger", 12154,
       "ORA-12154: TNS:could not resolve the connect identifier specified"},
  };
  for (bool unicode : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.db);
      FakeLib lib(FAKE_OCI19);
      auto homes = MakeHomes(FAKE_OCI19);
      // An exclusive environment goes away with its context, so the counts can be checked for zero
      // while the homes still exist.
      TOCIEnvironment* env = homes->GetDefault()->AllocEnvironment(true, unicode, 0);
      auto* svc = new TOCISvcCtx(env, unicode);
      svc->AddRef();
      TFakeSession session{svc};
      try {
        session.Logon(c.db, "scott", c.password);
        FAIL();
      } catch (const EOraError& e) {
        EXPECT_EQ(e.ErrorCode(), c.code);
        EXPECT_EQ(e.Message(), c.message);
      }
      EXPECT_EQ(svc->OCI8()->GetErrorCode(OCI_ERROR, svc), c.code);
      svc->Release();
      EXPECT_EQ(lib.LiveHandles(), 0);
      EXPECT_EQ(homes->GetDefault()->EnvironmentCount(), 0);
    }
}

TEST_F(OraEnvTest, PooledServiceContexts) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOCIEnvironment* env = homes->GetDefault()->AllocEnvironment(false, true, 0);
  auto* svc = new TOCISvcCtx(env, true);
  svc->AddRef();
  svc->GetPooledSvcCtx("pool1", nullptr);
  EXPECT_NE(svc->SvcCtxHandle(), nullptr);
  // A context holds one handle at a time; allocating over the pooled one is a programming error,
  // not an Oracle error.
  EXPECT_THROW(svc->AllocSvcCtxHandle(), EAssertionFailed);
  EXPECT_NO_THROW(svc->ToLda(nullptr));
  // Drops the first handle, so that the next request starts from an empty context.
  svc->FreeSvcCtxHandle();
  try {
    svc->GetPooledSvcCtx("nopool", nullptr);
    FAIL();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 24418);
  }
  // The record stays on the environment's error handle, which the pool
  // call uses, for the table-based check.
  try {
    TOraError::Check(*svc->OCI8(), OCI_ERROR, env->UnicodeEnv(), env->ErrorHandle());
    FAIL();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 24418);
    EXPECT_EQ(e.Message(), "ORA-24418: Cannot open further sessions.");
  }
  // Success with information counts as success, so the check must not raise.
  EXPECT_NO_THROW(TOraError::Check(*svc->OCI8(), OCI_SUCCESS_WITH_INFO, true, svc->ErrorHandle()));
  svc->Release();
  homes.reset();
  EXPECT_EQ(lib.LiveHandles(), 0);
}

TEST_F(OraEnvTest, HandlesInUseAreNotFreedOutsideShutdown) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOracleHome* home = homes->GetDefault();
  TOCIEnvironment* env = home->AllocEnvironment(false, false, 0);
  auto* svc = new TOCISvcCtx(env, false);
  svc->AddRef();
  // Service contexts are looked at before plain references, so this message names the context
  // although the environment is in use either way.
  EXPECT_EQ(MessageOf([&] { env->FreeHandles(); }),
            "OCISvcCtx cannot be released, because it is being used");
  EXPECT_TRUE(env->Initialized());
  svc->Release();
  env->AddRef();  // a value object holding the environment
  EXPECT_EQ(MessageOf([&] { env->FreeHandles(); }),
            "OCI Environment cannot be released, because it is being used");
  env->Release();
  // With no users left the handles may go. The environment object itself remains and is merely
  // uninitialised.
  env->FreeHandles();
  EXPECT_FALSE(env->Initialized());
  EXPECT_EQ(lib.LiveHandles(), 0);
}

TEST_F(OraEnvTest, ShutdownWithAnOpenSessionFreesEverything) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOCIEnvironment* shared = homes->GetDefault()->AllocEnvironment(false, false, 0);
  TOCIEnvironment* exclusive = homes->GetDefault()->AllocEnvironment(true, true, 0);
  auto* a = new TOCISvcCtx(shared, false);
  a->AddRef();
  a->AllocSvcCtxHandle();
  auto* b = new TOCISvcCtx(exclusive, true);
  b->AddRef();
  b->AllocSvcCtxHandle();
  // Shutdown does not wait for users: it frees the handles of both environments although each
  // still has a context with a live reference.
  EXPECT_NO_THROW(homes.reset());
  EXPECT_EQ(lib.LiveHandles(), 0);
  // The context objects outlive the homes because the test still holds references. They are cut
  // off from their environment, and the releases below have to work without one.
  EXPECT_EQ(a->Environment(), nullptr);
  a->Release();
  b->Release();
}

// Direct mode: the table is filled by the Direct-mode layer's functions.
int gDirectEnvs = 0;
uint32_t gDirectMode = 0;
char gDirectEnv, gDirectError;
// The handles given out are addresses of static variables; only their identity counts. The mode is
// recorded before the function can fail, while the counter rises only on success.
sword DirectEnvCreate(void** env, ub4 mode, void*, void*, void*, void*, size_t, void**) {
  gDirectMode = mode;
  if (mode & 0x10000000) return -1;
  ++gDirectEnvs;
  *env = &gDirectEnv;
  return 0;
}
// Serves error handles and refuses every other type, so an environment that asked for something
// else during initialisation would get an error.
sword DirectHandleAlloc(const void*, void** h, ub4 type, size_t, void**) {
  if (type != OCI_HTYPE_ERROR) return -2;
  *h = &gDirectError;
  return 0;
}
// Only environment handles are counted, so freeing the error handle leaves gDirectEnvs alone.
sword DirectHandleFree(void* h, ub4) {
  if (h == &gDirectEnv) --gDirectEnvs;
  return 0;
}
sword DirectAny() { return 0; }
// Gives an address for every entry asked for. An entry that is still unlinked in the test was
// therefore left out by the Direct table itself, not by this resolver.
void* ResolveDirect(int entry) {
  switch (entry) {
    case oci8::OCIEnvCreate: return reinterpret_cast<void*>(&DirectEnvCreate);
    case oci8::OCIHandleAlloc: return reinterpret_cast<void*>(&DirectHandleAlloc);
    case oci8::OCIHandleFree: return reinterpret_cast<void*>(&DirectHandleFree);
    default: return reinterpret_cast<void*>(&DirectAny);
  }
}

class OraDirectTest : public HomesFixture {
 protected:
  // The resolver is global to the process; left in place, it would also serve Direct homes in
  // later tests.
  void TearDown() override { SetDirectEntryResolver(nullptr); }
};

TEST_F(OraDirectTest, DirectHomeFillsItsTableWithoutALibrary) {
  // Has to be set before the first AllocEnvironment, which loads the home and fills the table
  // through it.
  SetDirectEntryResolver(&ResolveDirect);
  auto homes = MakeHomes("/nonexistent/libmissingoci.so");
  TOracleHome* home = homes->GetDirectHome();
  EXPECT_FALSE(home->IsLoaded());
  TOCIEnvironment* env = home->AllocEnvironment(false, true, 0);
  EXPECT_TRUE(home->IsLoaded());
  EXPECT_EQ(home->LibraryHandle(), nullptr);
  EXPECT_EQ(home->OCIVersion, 9200);
  EXPECT_EQ(home->OCICallStyle, kCallStyleOCI80);
  EXPECT_EQ(home->Capabilities, kCapOCI8);
  EXPECT_EQ(home->OCIVersionSt, "");
  EXPECT_EQ(home->GetOCI7(), nullptr);
  TOCI8API* api = home->GetOCI8();
  ASSERT_NE(dynamic_cast<TDirectAPI*>(api), nullptr);
  EXPECT_EQ(DirectEntries().size(), 119u);
  int linked = 0;
  for (int i = 0; i < oci8::kEntryCount; ++i) linked += api->IsLinked(i);
  // Equals the size of the entry list although ResolveDirect answers for any entry, so exactly the
  // listed entries are filled.
  EXPECT_EQ(linked, 119);
  for (int e : {oci8::DirectStmtPrepare, oci8::DirectObjectImage, oci8::DirectObjectText,
                oci8::DirectObjectPrefetch, oci8::DirectObjectFromRef, oci8::OCIPStreamRead, oci8::OCIAttrGetInt,
                oci8::OCINumberToText, oci8::OCIDateTimeCompare, oci8::OCIIntervalFromNumber, oci8::OCIRefToHex,
                oci8::OCIRefAssign})
    EXPECT_TRUE(api->IsLinked(e)) << oci8::EntryName(e);
  for (int e : {oci8::OCIPing, oci8::OCISessionGet, oci8::OCIEnvInit, oci8::OCIStmtFetch2,
                oci8::OCILobRead2, oci8::OCITransStart, oci8::OCIDateAssign})
    EXPECT_FALSE(api->IsLinked(e)) << oci8::EntryName(e);
  EXPECT_EQ(MessageOf([&] { api->Call<oci8::OCIPing>(nullptr, nullptr, ub4{0}); }),
            "OCI function is not linked");
  // The environment: only the UTF-16 and NCHAR-literal bits, no version gates.
  auto* svc = new TOCISvcCtx(env, true);
  svc->AddRef();
  EXPECT_EQ(gDirectMode, 0x2u | 0x4000u | 0x400000u);
  EXPECT_EQ(gDirectEnvs, 1);
  svc->Release();
  homes.reset();
  EXPECT_EQ(gDirectEnvs, 0);
}

TEST_F(OraDirectTest, DirectEnvironmentFailures) {
  auto homes = MakeHomes(nullptr);
  TOracleHome* home = homes->GetDirectHome();
  // Loading succeeds even with nothing registered; the gap shows only when Init calls the first
  // function.
  TOCIEnvironment* env = home->AllocEnvironment(false, false, 0);
  // No Direct-mode layer registered: nothing is linked.
  EXPECT_EQ(MessageOf([&] { env->Init(); }), "OCI function is not linked");
  SetDirectEntryResolver([](int entry) -> void* {
    if (entry == oci8::OCIEnvCreate)
      return reinterpret_cast<void*>(+[](void**, ub4, void*, void*, void*, void*, size_t, void**) -> sword { return -1; });
    return nullptr;
  });
  // The table was filled before the resolver was set, so it is emptied here and the next use
  // resolves its entries again.
  home->GetOCI8()->Unload();
  EXPECT_EQ(MessageOf([&] { env->Init(); }), "Can't initialize Direct mode");
  EXPECT_FALSE(env->Initialized());
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// Sessions on many threads share one pooled environment; the counts come
// back to zero.
TEST_F(OraEnvTest, ConcurrentSessionsShareOneEnvironment) {
  FakeLib lib(FAKE_OCI19);
  auto homes = MakeHomes(FAKE_OCI19);
  TOracleHome* home = homes->GetDefault();
  constexpr int kThreads = 8;
  TOCIEnvironment* seen[kThreads] = {};
  std::vector<std::thread> threads;
  // Eight threads with 200 passes each build 1600 contexts, yet the environment may be created
  // only once.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        TOCIEnvironment* env = home->AllocEnvironment(false, false, 0);
        // Each thread writes only its own slot, and the slots are read after the joins, so no lock
        // is needed.
        seen[t] = env;
        auto* svc = new TOCISvcCtx(env, false);
        svc->AddRef();
        // The second reference keeps the context alive across the first Release, so its handle can
        // still be freed explicitly before the last one.
        svc->AddRef();
        svc->AllocSvcCtxHandle();
        svc->Release();
        svc->FreeSvcCtxHandle();
        svc->Release();
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  EXPECT_EQ(home->EnvironmentCount(), 1);
  EXPECT_EQ(seen[0]->UseCount(), 0);
  EXPECT_EQ(seen[0]->SvcCtxCount(), 0);
  EXPECT_EQ(lib.Counts().envNlsCreateCalls, 1);
  EXPECT_EQ(lib.LiveHandles(), 2);  // the environment and its error handle
  homes.reset();
  EXPECT_EQ(lib.LiveHandles(), 0);
}

}  // namespace
}  // namespace kw
