// The base of the suites over object values against the test server: the
// suite's types and tables made once, a connection per test, and the type
// registry checked empty after each test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "OraModes.h"
#include "OraServerFixture.h"
#include "oracle/OraConnection.h"
#include "oracle/objects/OraObjectTypes.h"

namespace kw::test {

// Releases a shared value at the end of a scope.
template <class T>
struct Held {
  T* p;
  explicit Held(T* value) : p(value) {}
  ~Held() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
};

// The message of what f raises; "<no error>" when it raises nothing.
inline std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

// Direct mode and the client levels with ANYDATA, REF and XMLTYPE values
// (9.0 on).
inline std::vector<OraMode> ObjectModes() {
  std::vector<OraMode> modes;
  for (const OraMode& m : AllModes())
    if (m.Direct || m.ClientVersion >= 9000) modes.push_back(m);
  return modes;
}
// Direct mode and every client level, 8.0 included: objects and
// collections of the kinds an 8.0 client has.
inline std::vector<OraMode> ObjectModesFrom80() { return AllModes(); }
// Whether the mode's client refuses TIMESTAMP and INTERVAL attributes.
inline bool RefusesDateTimeAttributes(const OraMode& m) { return m.IsOCI() && m.ClientVersion < 9000; }

class OraObjectServerTest : public OraServerTest {
 protected:
  // Starts the server and runs make on a connection of the first mode.
  static void MakeSchema(const std::function<void(TOCIConnection&)>& make) {
    StartServer();
    if (!server_->Running()) return;
    TOCIConnection c;
    Open(AllModes().front(), c);
    make(c);
    c.Disconnect();
  }
  // Runs each statement, ignoring failures (objects that are not there).
  static void DropAll(TOCIConnection& c, std::initializer_list<const char*> drops) {
    for (const char* drop : drops) {
      try {
        Run(c, drop);
      } catch (const std::exception&) {
      }
    }
  }
  static void RunAll(TOCIConnection& c, std::initializer_list<const char*> statements) {
    for (const char* sql : statements) Run(c, sql);
  }
  void SetUp() override {
    OraServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Open(connection_, autoCommit_);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      connection_.Disconnect();
      EXPECT_EQ(ObjectTypes().Count(), 0u) << "descriptors left in the registry";
    }
    OraServerTest::TearDown();
  }
  TOCISvcCtx* Svc() const { return connection_.GetSvcCtx(); }

  // The connection's auto-commit, when a suite sets it.
  std::optional<bool> autoCommit_;
};

}  // namespace kw::test
