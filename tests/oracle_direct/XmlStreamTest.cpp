// XML streams (descriptor 74) and XMLTYPE instances: a stream reads an
// XMLTYPE's text from a CLOB of the test server piece by piece, in UTF-16
// and 8-bit environments, and loses no character of multi-byte text past
// 64 KB; an empty stream answers size 0.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "DirectServerFixture.h"
#include "EntryTable.h"
#include "TestServerProcess.h"
#include "oracle/direct/OraNetErrors.h"
#include "oracle/direct/OraNetInstances.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetServiceContext.h"
#include "oracle/direct/OraNetString.h"
#include "oracle/direct/OraNetXmlStream.h"

namespace kw::test {
namespace {

// A document of exactly n bytes in UTF-8, with two- and three-byte
// characters among plain ones.
std::u16string Document(size_t bytes) {
  std::u16string doc = u"<doc>";
  size_t used = 5 + 6;
  for (size_t i = 0;; ++i) {
    const char16_t c = i % 5 == 0 ? u'\u00e9' : i % 7 == 0 ? u'\u20ac' : u'x';
    const size_t width = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (used + width > bytes) break;
    doc += c;
    used += width;
  }
  doc.append(bytes - used, u'x');
  return doc + u"</doc>";
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    } else {
      out += char(0xe0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3f));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// The bytes of a text in the environment's encoding.
std::string BytesOf(const std::u16string& s, bool utf16) {
  if (!utf16) return Utf8(s);
  std::string out(s.size() * 2, '\0');
  std::memcpy(out.data(), s.data(), out.size());
  return out;
}

class DirectXmlStream : public DirectServerTestOf<::testing::TestWithParam<bool>> {
 protected:
  // UTF-16 environments, and 8-bit ones with UTF-8 as the client's set.
  DirectXmlStream() : DirectServerTestOf(GetParam() ? OCI_UTF16 : 0u, GetParam() ? 0 : 873) {}

  bool Utf16() const { return GetParam(); }

  // A temporary CLOB holding the text, and its length in characters.
  std::unique_ptr<TNetLobLocator> Clob(const std::u16string& text, uint32_t& characters) {
    auto lob = std::make_unique<TNetLobLocator>(&env, SQLT_CLOB);
    EXPECT_EQ(lob->CreateTemporary(context, &error, 0, SQLCS_IMPLICIT, OCI_TEMP_CLOB, false, OCI_DURATION_SESSION), 0)
        << error.LastMessage;
    const std::string bytes = BytesOf(text, Utf16());
    uint32_t amount = uint32_t(Utf16() ? text.size() : bytes.size());
    EXPECT_EQ(lob->Write(context, &error, amount, 1, bytes.data(), uint32_t(bytes.size()), 0, SQLCS_IMPLICIT), 0)
        << error.LastMessage;
    characters = 0;
    lob->Prefetch.reset();
    EXPECT_EQ(lob->GetLength(context, &error, characters), 0) << error.LastMessage;
    return lob;
  }

  // The stream read to its end with a buffer of the given size.
  std::string ReadAll(TNetXMLStream& stream, uint64_t bufferSize) {
    std::string out, buffer(bufferSize, '\0');
    for (int guard = 0; guard < 1000000; ++guard) {
      uint64_t size = bufferSize;
      EXPECT_EQ(stream.Read(&error, buffer.data(), size), 0) << error.LastMessage;
      EXPECT_LE(size, bufferSize);
      if (size == 0) break;
      out.append(buffer.data(), size_t(size));
    }
    return out;
  }

};

TEST_P(DirectXmlStream, DocumentsComeBackWholeInPieces) {
  // 4,000 and 4,001 bytes in UTF-8, and one past 64 KB of multi-byte text
  struct Case {
    size_t bytes;
    uint64_t buffer;
  };
  for (const Case& c : {Case{4000, 8000}, Case{4001, 1000}, Case{70000, 8192}, Case{70000, 7}}) {
    const std::u16string doc = Document(c.bytes);
    ASSERT_EQ(Utf8(doc).size(), c.bytes);
    const std::string expected = BytesOf(doc, Utf16());
    uint32_t characters = 0;
    TNetXMLStream stream(&env);
    auto lob = Clob(doc, characters);
    stream.Take(context, std::move(lob), characters);
    EXPECT_EQ(characters, doc.size());
    EXPECT_EQ(stream.Length(), Utf16() ? doc.size() * 2 : doc.size());
    const std::string got = ReadAll(stream, c.buffer);
    EXPECT_EQ(got.size(), expected.size()) << c.bytes << " bytes, buffer " << c.buffer;
    EXPECT_TRUE(got == expected) << c.bytes << " bytes, buffer " << c.buffer;
    EXPECT_EQ(stream.Position(), stream.Length());
  }
}

TEST_P(DirectXmlStream, TenCharactersReadInEightByteBuffers) {
  uint32_t characters = 0;
  TNetXMLStream stream(&env);
  std::u16string ten = u"<b>\u00e9\u20acx</b>";
  ASSERT_EQ(ten.size(), 10u);
  auto lob = Clob(ten, characters);
  stream.Take(context, std::move(lob), characters);
  char buffer[8];
  if (Utf16()) {
    EXPECT_EQ(stream.Length(), 20u);
    for (uint64_t expected : {8u, 8u, 4u, 0u, 0u}) {
      uint64_t size = sizeof buffer;
      EXPECT_EQ(stream.Read(&error, buffer, size), 0);
      EXPECT_EQ(size, expected);
    }
  } else {
    // 13 bytes in UTF-8: whole characters per read, the position in characters
    EXPECT_EQ(stream.Length(), 10u);
    EXPECT_EQ(ReadAll(stream, sizeof buffer), Utf8(ten));
  }
  stream.Clear();
  uint64_t size = sizeof buffer;
  EXPECT_EQ(stream.Read(&error, buffer, size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_P(DirectXmlStream, XmlTypeNewMakesAnInstanceOfSysXmltype) {
  EntryTable t;
  void* instance = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIXMLTypeNew>(static_cast<void*>(&context), static_cast<void*>(&error),
                                        ub2(OCI_DURATION_SESSION), static_cast<const OraText*>(nullptr), ub4(0),
                                        static_cast<const OraText*>(nullptr), ub4(0), &instance),
            0)
      << error.LastMessage;
  auto* xml = TNetHandle::Checked<TNetXMLTypeInstance>(instance);
  ASSERT_NE(xml, nullptr);
  EXPECT_TRUE(xml->Image.empty());
  delete xml;
}

// Through the entry points: the server makes an XMLTYPE of a CLOB or a
// string, and a stream reads its text back unchanged.
TEST_P(DirectXmlStream, DocumentsMadeIntoXmltypeReadBackThroughAStream) {
  EntryTable t;
  void* stream = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIDescriptorAlloc>(static_cast<const void*>(&env), &stream, OCI_DTYPE_XML_STREAM, size_t(0),
                                             static_cast<void**>(nullptr)),
            0);
  auto make = [&](ub1 kind, void* source, void*& instance) {
    return t.Call<oci8::OCIXMLTypeCreateFromSrc>(static_cast<void*>(&context), static_cast<void*>(&error),
                                                 ub2(OCI_DURATION_SESSION), kind, source, sb4(0), &instance);
  };
  auto readBack = [&](void* instance) {
    EXPECT_EQ(t.Call<oci8::OCIPStreamFromXMLType>(static_cast<void*>(&error), stream, instance, ub4(0)), 0)
        << error.LastMessage;
    std::string out;
    char buffer[8192];
    for (int guard = 0; guard < 100000; ++guard) {
      uint64_t size = sizeof buffer;
      EXPECT_EQ(t.Call<oci8::OCIPStreamRead>(static_cast<void*>(&error), stream, static_cast<void*>(buffer), &size,
                                             ub4(0)),
                0)
          << error.LastMessage;
      if (size == 0) break;
      out.append(buffer, size_t(size));
    }
    EXPECT_EQ(t.Call<oci8::OCIPStreamClose>(static_cast<void*>(&error), stream), 0);
    return out;
  };
  for (size_t bytes : {4000u, 4001u, 70000u}) {
    const std::u16string doc = Document(bytes);
    const std::string expected = BytesOf(doc, Utf16());
    uint32_t characters = 0;
    std::unique_ptr<TNetLobLocator> lob = Clob(doc, characters);
    void* instance = nullptr;
    ASSERT_EQ(make(OCI_XMLTYPE_CREATE_CLOB, lob->GetHandle(), instance), 0) << bytes << ": " << error.LastMessage;
    std::unique_ptr<TNetXMLTypeInstance> fromClob(TNetHandle::Checked<TNetXMLTypeInstance>(instance));
    ASSERT_NE(fromClob, nullptr);
    EXPECT_FALSE(fromClob->GetNull());
    EXPECT_TRUE(readBack(instance) == expected) << bytes << " bytes from a CLOB";
    if (bytes > 4000) continue;
    TNetString text(&env);
    text.SetBytes(TBytes(expected.begin(), expected.end()));
    ASSERT_EQ(make(OCI_XMLTYPE_CREATE_OCISTRING, text.GetHandle(), instance), 0) << error.LastMessage;
    std::unique_ptr<TNetXMLTypeInstance> fromText(TNetHandle::Checked<TNetXMLTypeInstance>(instance));
    EXPECT_TRUE(readBack(instance) == expected) << bytes << " bytes from a string";
  }

  // Source kind 3 answers -1 and makes nothing; text that is no XML is the
  // server's ORA-31011, and no instance.
  void* none = reinterpret_cast<void*>(&env);
  EXPECT_EQ(make(OCI_XMLTYPE_CREATE_BLOB, nullptr, none), OCI_ERROR);
  EXPECT_EQ(none, nullptr);
  TNetString bad(&env);
  const std::string badText = BytesOf(u"<a>", Utf16());
  bad.SetBytes(TBytes(badText.begin(), badText.end()));
  none = reinterpret_cast<void*>(&env);
  EXPECT_EQ(make(OCI_XMLTYPE_CREATE_OCISTRING, bad.GetHandle(), none), OCI_ERROR);
  EXPECT_EQ(error.LastCode, 31011);
  EXPECT_EQ(none, nullptr);

  // An empty string binds NULL: the server's NULL gives an empty stream, as
  // a null instance does.
  TNetString empty(&env);
  void* instance = nullptr;
  ASSERT_EQ(make(OCI_XMLTYPE_CREATE_OCISTRING, empty.GetHandle(), instance), 0) << error.LastMessage;
  std::unique_ptr<TNetXMLTypeInstance> fromEmpty(TNetHandle::Checked<TNetXMLTypeInstance>(instance));
  EXPECT_EQ(readBack(instance), "");
  fromEmpty->SetNull(true);
  EXPECT_EQ(readBack(instance), "");
  EXPECT_EQ(t.Call<oci8::OCIDescriptorFree>(stream, OCI_DTYPE_XML_STREAM), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, DirectXmlStream, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Utf16" : "Utf8"; });

// Without a server: a stream descriptor from the entry table is empty, reads
// answer size 0, closing it is allowed more than once.
TEST(DirectXmlStreamEntries, AnEmptyStreamReadsNothing) {
  EntryTable t;
  TNetEnvHandle env{0};
  TNetErrorHandle error{&env};
  void* stream = nullptr;
  ASSERT_EQ(t.Call<oci8::OCIDescriptorAlloc>(static_cast<const void*>(&env), &stream, OCI_DTYPE_XML_STREAM, size_t(0),
                                             static_cast<void**>(nullptr)),
            0);
  ASSERT_NE(TNetHandle::Checked<TNetXMLStream>(stream), nullptr);
  char buffer[16];
  uint64_t size = sizeof buffer;
  EXPECT_EQ(t.Call<oci8::OCIPStreamRead>(static_cast<void*>(&error), stream, static_cast<void*>(buffer), &size, ub4(0)),
            0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(t.Call<oci8::OCIPStreamClose>(static_cast<void*>(&error), stream), 0);
  EXPECT_EQ(t.Call<oci8::OCIPStreamClose>(static_cast<void*>(&error), stream), 0);
  // a pointer that is no stream is refused
  EXPECT_EQ(t.Call<oci8::OCIPStreamRead>(static_cast<void*>(&error), static_cast<void*>(&env),
                                         static_cast<void*>(buffer), &size, ub4(0)),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(t.Call<oci8::OCIDescriptorFree>(stream, OCI_DTYPE_XML_STREAM), 0);
}

}  // namespace
}  // namespace kw::test
