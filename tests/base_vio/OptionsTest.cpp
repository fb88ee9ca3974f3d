/*
 * Checks the defaults, comparison, copying and stored-property reading of the proxy, HTTP, SSL and
 * SSH option classes. Equals and Assign do not cover the same fields: some values are copied but
 * left out of the comparison, so the tests check those one by one after an Assign. HTTP options
 * refer to a proxy object owned elsewhere, and the tests follow how copying and reading pass
 * through that link.
 */
#include <gtest/gtest.h>

#include "base/KwErrors.h"
#include "base/KwOptions.h"

namespace kw::test {
namespace {

// The empty descendants add no fields; they differ from their bases only in class, which is what
// the Assign tests depend on.
class TDerivedProxyOptions : public TProxyOptions {};
class TDerivedHttpOptions : public THttpOptions {};

TEST(OptionsTest, ProxyDefaultsAndEquality) {
  TProxyOptions a, b;
  EXPECT_TRUE(a.ResolveDNS);
  EXPECT_EQ(a.SocksVersion, svNoSocks);
  EXPECT_EQ(a.Port, 0);
  EXPECT_TRUE(a.Equals(&b));
  b.ResolveDNS = false;
  EXPECT_TRUE(a.Equals(&b));  // not compared
  a.Hostname = "a";
  b.Hostname = "A";
  EXPECT_FALSE(a.Equals(&b));  // case counts
  EXPECT_FALSE(a.Equals(nullptr));
}

TEST(OptionsTest, ProxyAssignOnlyToTheExactClass) {
  TProxyOptions src;
  src.Hostname = "proxy";
  src.Port = 1080;
  src.Username = "u";
  src.Password = "p";
  src.SocksVersion = svSocks5;
  src.ResolveDNS = false;
  TProxyOptions dst;
  dst.Assign(src);
  EXPECT_TRUE(dst.Equals(&src));
  // Checked separately because Equals skips ResolveDNS and would pass even if it had not been
  // copied.
  EXPECT_FALSE(dst.ResolveDNS);
  // The source is a plain TProxyOptions, yet a descendant as the target is refused. HTTP options
  // behave differently and accept one.
  TDerivedProxyOptions derived;
  EXPECT_THROW(derived.Assign(src), EConvertError);
}

TEST(OptionsTest, HttpAssignReachesDescendantsAndLinkedProxies) {
  TProxyOptions srcProxy, dstProxy;
  srcProxy.Hostname = "p";
  THttpOptions src;
  src.Enabled = true;
  src.Url = "https://w/t.php";
  src.Username = "u";
  src.Password = "secret";
  src.TrustServerCertificate = true;
  src.SetProxyOptions(&srcProxy);
  TDerivedHttpOptions dst;
  // Each side has its own proxy object, so the test can tell copied contents from a copied
  // pointer.
  dst.SetProxyOptions(&dstProxy);
  dst.Assign(src);
  // Equals ignores Enabled, so the comparison below would not notice if it were lost.
  EXPECT_TRUE(dst.Enabled);
  EXPECT_TRUE(dst.Equals(&src));
  EXPECT_EQ(dstProxy.Hostname, "p");
  EXPECT_EQ(&dst.ProxyOptions(), &dstProxy);  // the link itself is not copied
  TProxyOptions wrong;
  EXPECT_THROW(wrong.Assign(src), EConvertError);
}

TEST(OptionsTest, HttpEqualityIgnoresLinksAndEnabled) {
  TProxyOptions p1, p2;
  p2.Hostname = "other";
  THttpOptions a, b;
  a.SetProxyOptions(&p1);
  // The two objects now differ in their linked proxies' host names, and next in Enabled; neither
  // difference may affect equality.
  b.SetProxyOptions(&p2);
  b.Enabled = true;
  EXPECT_TRUE(a.Equals(&b));
  b.Password = "x";
  EXPECT_FALSE(a.Equals(&b));
}

TEST(OptionsTest, ReadingUnlinkedProxyOptionsRaises) {
  THttpOptions h;
  try {
    h.ProxyOptions();
    FAIL();
  } catch (const ArgumentException& e) {
    // The message is just the argument name, and the comparison is exact.
    EXPECT_STREQ(e.what(), "ProxyOptions");
  }
}

TEST(OptionsTest, LegacyStoredNamesGoToTheLinkedProxy) {
  THttpOptions h;
  // Without a link the value is consumed and nothing changes.
  EXPECT_TRUE(h.ReadStoredProperty("HttpOptions.ProxyOptions.Port", TStoredValue(int32_t{3128})));
  // A true result means that the name was recognised, not that a value was stored; reading must
  // not create a proxy either.
  EXPECT_FALSE(h.HasProxyOptions());
  TProxyOptions p;
  h.SetProxyOptions(&p);
  // The same names now have a target, so each value must land in p, the object the test owns.
  EXPECT_TRUE(h.ReadStoredProperty("HttpOptions.ProxyOptions.Hostname", TStoredValue(std::string("px"))));
  EXPECT_TRUE(h.ReadStoredProperty("HttpOptions.ProxyOptions.Port", TStoredValue(int32_t{3128})));
  EXPECT_TRUE(h.ReadStoredProperty("HttpOptions.ProxyOptions.Username", TStoredValue(std::string("u"))));
  EXPECT_TRUE(h.ReadStoredProperty("HttpOptions.ProxyOptions.Password", TStoredValue(std::string("pw"))));
  EXPECT_EQ(p.Hostname, "px");
  EXPECT_EQ(p.Port, 3128);
  EXPECT_EQ(p.Username, "u");
  EXPECT_EQ(p.Password, "pw");
  EXPECT_TRUE(h.ReadStoredProperty("Url", TStoredValue(std::string("http://x/"))));
  EXPECT_EQ(h.Url, "http://x/");
  EXPECT_FALSE(h.ReadStoredProperty("Enabled", TStoredValue(true)));  // not published
}

TEST(OptionsTest, SslOptionsCompareAndCopyEveryField) {
  TSSLOptions a, b;
  EXPECT_FALSE(a.Enabled);
  EXPECT_FALSE(a.TrustServerCertificate);
  EXPECT_TRUE(a.Equals(&b));
  // One differing field is enough to break equality; the Assign below has to restore it.
  a.ServerCertDN = "CN=db";
  EXPECT_FALSE(a.Equals(&b));
  a.DirectTransport = true;
  a.IgnoreServerCertificateInsecurity = true;
  a.Cipher = "AES";
  b.Assign(a);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_TRUE(b.DirectTransport);
}

TEST(OptionsTest, SshOptionsCopyAllProperties) {
  TSSHOptions a;
  a.Enabled = true;
  a.Hostname = "jump";
  a.Port = 22;
  a.Username = "opc";
  a.Password = "pw";
  a.ClientKey = "k";
  a.ClientKeyPassword = "kp";
  a.ServerKey = "sk";
  a.Path = "/p";
  TSSHOptions b;
  b.Assign(a);
  EXPECT_EQ(b.Hostname, "jump");
  EXPECT_EQ(b.Port, 22);
  EXPECT_EQ(b.ClientKeyPassword, "kp");
  EXPECT_EQ(b.Path, "/p");
  EXPECT_TRUE(b.Enabled);
  TSSLOptions ssl;
  // Both are option classes, but SSL options do not accept SSH options as a source.
  EXPECT_THROW(ssl.Assign(a), EConvertError);
}

// Pins the numeric values and the one-byte size, so reordering the members or widening the type
// fails here.
TEST(OptionsTest, EnumerationValues) {
  EXPECT_EQ(static_cast<int>(ivIPv4), 0);
  EXPECT_EQ(static_cast<int>(ivIPv6), 1);
  EXPECT_EQ(static_cast<int>(ivIPBoth), 2);
  EXPECT_EQ(sizeof(TIPVersion), 1u);
  EXPECT_EQ(static_cast<int>(svSocks5), 2);
  EXPECT_EQ(sizeof(TKwSocksVersion), 1u);
}

}  // namespace
}  // namespace kw::test
