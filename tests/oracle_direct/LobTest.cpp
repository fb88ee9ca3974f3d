// LOB and BFILE locators through the entry points, against scripted
// replies: the LOB call (function 96) in its operations, reads in pieces
// and streams, inline and prefetched values with offsets, character data,
// temporary LOBs, BFILEs, trim and the PL/SQL form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EntryTable.h"
#include "StatementPeer.h"
#include "oracle/direct/OraNetLob.h"
#include "oracle/direct/OraNetOptions.h"
#include "oracle/direct/OraNetStatement.h"

namespace kw::test {
namespace {

// A server locator of n bytes: its own length first, flags at 4 to 7 (byte
// 6 bit 0x80: stored in a varying-width character set).
Bytes Locator(size_t n, uint8_t fill, bool varyingWidth = false) {
  Bytes b(n, fill);
  // The length leaves out its own two bytes and goes high byte first: for n = 40 it is 38, bytes
  // 0x00 0x26. n must be at least 8, as the lines below write bytes 0 to 7 without a check.
  b[0] = uint8_t((n - 2) >> 8);
  b[1] = uint8_t(n - 2);
  b[2] = 0;
  b[3] = 1;
  // The flag bytes are cleared again because the fill covers them too; a fill such as 0x11 would
  // otherwise set flag bits a test did not ask for.
  b[4] = b[5] = b[7] = 0;
  b[6] = varyingWidth ? 0x80 : 0;
  return b;
}

// Takes the characters without a terminating zero, so the size is the number of bytes put in a
// reply.
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A plain struct rather than a gtest fixture class, so that a test can build it inside a block,
// after changing the global options. It owns one LOB descriptor, made and freed through the entry
// points; the environment, context and error handle belong to the peer. A test queues the server's
// replies in the order of the calls to come, makes the calls, then looks at what was sent.
struct LobFixture {
  EntryTable t;
  Peer p;
  TNetLobLocator* lob = nullptr;

  LobFixture() {
    void* d = nullptr;
    // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor does
    // not allow. If the allocation fails, lob stays null.
    EXPECT_EQ(t.Call<oci8::OCIDescriptorAlloc>(static_cast<const void*>(&p.env), &d,
                                               OCI_DTYPE_LOB, size_t(0), static_cast<void**>(nullptr)),
              0);
    lob = static_cast<TNetLobLocator*>(d);
  }
  // The body runs before the members are destroyed, so the peer's environment still lives when the
  // descriptor that was made from it is freed.
  ~LobFixture() { t.Call<oci8::OCIDescriptorFree>(static_cast<void*>(lob), OCI_DTYPE_LOB); }
  void* Ctx() { return static_cast<void*>(&p.ctx); }
  void* Err() { return static_cast<void*>(&p.error); }
  void* L() { return static_cast<void*>(lob); }

  sword Length(ub4& length) { return t.Call<oci8::OCILobGetLength>(Ctx(), Err(), L(), &length); }
  // amount goes both ways: the quantity wanted on entry, what was delivered on return. offset
  // counts from 1, and size is the buffer's room in bytes. With no callback passed, a streaming
  // read is continued by calling again for as long as the status is OCI_NEED_DATA.
  sword Read(ub4& amount, ub4 offset, void* buffer, ub4 size, ub2 csid = 0) {
    return t.Call<oci8::OCILobRead>(Ctx(), Err(), L(), &amount, offset, buffer, size,
                                    static_cast<void*>(nullptr), nullptr, csid, ub1(0));
  }
  sword Write(ub4& amount, ub4 offset, const void* data, ub4 size, ub2 csid = 0) {
    // The entry point takes a pointer to non-const data, hence the cast. The value goes as one
    // piece, so amount and size describe the whole of it.
    return t.Call<oci8::OCILobWrite>(Ctx(), Err(), L(), &amount, offset, const_cast<void*>(data), size,
                                     ub1(OCI_ONE_PIECE), static_cast<void*>(nullptr), nullptr, csid,
                                     ub1(0));
  }
  // Reply of a LOB call: data (14), return values (8), end of call.
  static Msg Reply(const Bytes& locator, long amount = -1, const Bytes* data = nullptr, int charsetId = -1,
                   int flag = -1) {
    // A negative argument, or null data, leaves that part out of the reply, while 0 is sent as a
    // value: an amount of 0 is how the trim test reports an empty LOB.
    Msg m;
    if (data != nullptr) {
      m.U1(14);
      // Up to 252 bytes the data is one run with a single length; from 253 on it is split into
      // chunks.
      if (data->size() < 253)
        m.Run(*data);
      else
        m.Chunked(*data);
    }
    // The return values have no tags, so their order matters: locator, character set, amount,
    // flag. The reply to creating a temporary LOB has all four, while a length reply has just the
    // locator and the amount.
    m.U1(8).Raw(locator);
    if (charsetId >= 0) m.U(uint64_t(charsetId));
    if (amount >= 0) m.U(uint64_t(amount));
    if (flag >= 0) m.U(uint64_t(flag));
    return m.U1(9);
  }
};

TEST(DirectLob, LengthIsAskedOnceAndStreamingReadsGoPieceByPiece) {
  LobFixture f;
  const Bytes loc = Locator(40, 0x11);
  // The locator is put straight into the descriptor, which saves scripting a select and a fetch.
  f.lob->Assign(SQLT_BLOB, 0, loc, nullptr);
  f.p.Queue(LobFixture::Reply(loc, 10));
  ub4 length = 0;
  ASSERT_EQ(f.Length(length), 0) << f.p.error.LastMessage;
  EXPECT_EQ(length, 10u);
  // The request: function 96, the locator, the operation, amount wanted.
  Bytes sent = f.p.Sent().at(0);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3), Bytes({3, 96, 0}));
  // Counted back from the end, where the locator stands just before the last byte, so the check
  // does not depend on how long the fields in front of it are.
  EXPECT_EQ(Bytes(sent.end() - long(loc.size()) - 1, sent.end() - 1), loc);
  // No reply is queued for this second call, so it can succeed only with the length kept from the
  // first.
  ASSERT_EQ(f.Length(length), 0);
  EXPECT_TRUE(f.p.Sent().empty());  // cached

  // Streaming reads of 4 bytes: 99, 99, then 0, with 4, 4 and 2 bytes.
  const Bytes data = Of("0123456789");
  const Bytes pieces[] = {Bytes(data.begin(), data.begin() + 4), Bytes(data.begin() + 4, data.begin() + 8),
                          Bytes(data.begin() + 8, data.end())};
  // After the pieces the stream stands at 4, 8 and 10 bytes; at 10, the length learned above, the
  // status changes to OCI_SUCCESS.
  const sword statuses[] = {OCI_NEED_DATA, OCI_NEED_DATA, OCI_SUCCESS};
  std::string got;
  for (int i = 0; i < 3; ++i) {
    f.p.Queue(LobFixture::Reply(loc, long(pieces[i].size()), &pieces[i]));
    char buffer[4];
    // Zero asks for streaming. It has to be set again in each round, because the call before left
    // the size of its piece here.
    ub4 amount = 0;
    // The offset stays 1 throughout: the locator itself remembers how far the stream has come.
    ASSERT_EQ(f.Read(amount, 1, buffer, sizeof buffer), statuses[i]) << i << " " << f.p.error.LastMessage;
    got.append(buffer, amount);
  }
  EXPECT_EQ(got, "0123456789");
  // The position is back at 0 once the stream has ended, so a later read does not start in the
  // middle.
  EXPECT_EQ(f.lob->StreamPosition, 0u);
}

TEST(DirectLob, InlineValuesStartAtTheOffsetAndFitTheBuffer) {
  LobFixture f;
  // The value lies in the locator itself, behind 102 leading bytes. Its length, 6, is in bytes 94
  // and 95, high byte first, and must match the bytes copied in below.
  Bytes loc = Locator(102 + 6, 0);
  loc[94] = 0;
  loc[95] = 6;
  loc[101] = 1;
  std::memcpy(loc.data() + 102, "abcdef", 6);
  f.lob->Assign(SQLT_BLOB, 0, loc, nullptr);
  char buffer[10] = {};
  ub4 amount = 10;
  // Ten bytes are wanted and six are there, but the buffer takes three, so the smallest of the
  // three numbers counts.
  ASSERT_EQ(f.Read(amount, 1, buffer, 3), 0);
  EXPECT_EQ(amount, 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  amount = 10;
  // Offset 3 is index 2 of the value, which leaves four of its six bytes although ten were asked
  // for.
  ASSERT_EQ(f.Read(amount, 3, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer, amount), "cdef");
  amount = 2;
  ASSERT_EQ(f.Read(amount, 6, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer, amount), "f");
  EXPECT_TRUE(f.p.Sent().empty());  // no server call
  amount = 1;
  // Offset 9 lies behind the sixth and last byte: an error, not an empty read.
  EXPECT_EQ(f.Read(amount, 9, buffer, sizeof buffer), OCI_ERROR);
}

TEST(DirectLob, PrefetchedValuesFromAFetchHonourTheOffset) {
  LobFixture f;
  auto q = f.p.Stmt("select b from t");
  f.p.Queue(Msg().Describe({{SQLT_BLOB, 4000, "B"}}).Status(0, 7, 0, 3));
  // This execute brings the column description but no row, so the define and its prefetch size can
  // be set before the first row is fetched.
  ASSERT_EQ(q->Execute(&f.p.error, 0, 0, 0), 0) << f.p.error.LastMessage;
  // A LOB define gets the address of a pointer to the locator, not the locator itself. The fetch
  // fills the descriptor that pointer names, so cell has to stay in place until then.
  void* cell = f.lob;
  TNetDefineParam* d = nullptr;
  ASSERT_EQ(q->DefineByPos(&d, &f.p.error, 1, &cell, sizeof cell, SQLT_BLOB, nullptr, nullptr), 0);
  uint32_t prefetch = 100;
  ASSERT_EQ(d->AttrSet(&prefetch, 4, OCI_ATTR_LOBPREFETCH_SIZE, &f.p.error), 0);
  // Taking the packets also empties the list. The execute's are dropped here, so that the first
  // one found below is the fetch.
  f.p.Sent();
  const Bytes loc = Locator(40, 0x22);
  // Row data: size, the prefetched length, chunk size and bytes, the locator.
  f.p.Queue(Msg().RowHeader().U1(7).U(loc.size()).U(8).U(8132).Run(Of("ABCDEFGH")).Run(loc).Status(0, 7, 1, 3));
  ASSERT_EQ(q->Fetch(&f.p.error, 1), 0) << f.p.error.LastMessage;
  EXPECT_EQ(f.lob->Bytes, loc);
  // The fetch carried the define with its prefetch request.
  Bytes sent = f.p.Sent().at(0);
  EXPECT_EQ(sent[1], 94);
  ub4 length = 0;
  // Nothing is queued for this call: the length of 8 came with the row.
  ASSERT_EQ(f.Length(length), 0);
  EXPECT_EQ(length, 8u);
  char buffer[16] = {};
  ub4 amount = 4;
  // Offset 3 with four bytes wanted gives bytes 3 to 6 of ABCDEFGH, again without a reply queued.
  ASSERT_EQ(f.Read(amount, 3, buffer, sizeof buffer), 0) << f.p.error.LastMessage;
  EXPECT_EQ(std::string(buffer, amount), "CDEF");
  EXPECT_TRUE(f.p.Sent().empty());
  // The prefetched bytes serve one read; the next asks the server.
  const Bytes rest = Of("GH");
  f.p.Queue(LobFixture::Reply(loc, 2, &rest));
  amount = 2;
  // G and H were among the eight prefetched bytes, yet this read takes the queued reply, as the
  // read before used the prefetched value up.
  ASSERT_EQ(f.Read(amount, 7, buffer, sizeof buffer), 0) << f.p.error.LastMessage;
  EXPECT_EQ(std::string(buffer, amount), "GH");
  EXPECT_FALSE(f.p.Sent().empty());
}

TEST(DirectLob, CharacterDataIsConvertedWholeCharactersAtATime) {
  LobFixture f;
  const Bytes loc = Locator(40, 0x33, true);  // UTF-16 on the wire
  f.lob->Assign(SQLT_CLOB, SQLCS_IMPLICIT, loc, nullptr);
  // "€é" in UTF-16 big-endian, sent in a long run whose chunks split it.
  const Bytes utf16 = {0x20, 0xAC, 0x00, 0xE9};
  f.p.Queue(LobFixture::Reply(loc, 2, &utf16, 873));
  char buffer[8] = {};
  ub4 amount = 2;
  // On entry the amount is 2 characters; on return it counts the UTF-8 bytes delivered, here 3 for
  // the euro sign and 2 for the accented letter, so 5.
  ASSERT_EQ(f.Read(amount, 1, buffer, sizeof buffer), 0) << f.p.error.LastMessage;
  EXPECT_EQ(std::string(buffer, amount), "\xE2\x82\xAC\xC3\xA9");
  // The request named the client character set for the data.
  Bytes sent = f.p.Sent().at(0);
  EXPECT_NE(std::search(sent.begin(), sent.end(), loc.begin(), loc.end()), sent.end());
  // Into a UTF-16 buffer the units are swapped to host order.
  f.p.Queue(LobFixture::Reply(loc, 2, &utf16, 873));
  char16_t wide[4] = {};
  amount = 2;
  // With a UTF-16 buffer the amount returned is in UTF-16 units, so it stays 2 although four bytes
  // were written.
  ASSERT_EQ(f.Read(amount, 1, wide, sizeof wide, OCI_UTF16ID), 0) << f.p.error.LastMessage;
  EXPECT_EQ(amount, 2u);
  EXPECT_EQ(wide[0], u'\u20AC');
  EXPECT_EQ(wide[1], u'\u00E9');
  f.p.Sent();
  // Text sent in the caller's own varying-width encoding into a buffer too
  // small for all of it: the whole characters that fit.
  {
    // Without the varying-width flag the reply's bytes are taken as UTF-8 already, not as UTF-16.
    const Bytes plain = Locator(40, 0x35);
    TNetLobLocator other(&f.p.env, SQLT_CLOB);
    other.Assign(SQLT_CLOB, SQLCS_IMPLICIT, plain, nullptr);
    const Bytes utf8 = {0xE2, 0x82, 0xAC, 0xC3, 0xA9};  // "€é"
    f.p.Queue(LobFixture::Reply(plain, 2, &utf8, 873));
    // The first character needs three bytes and the second two more. Four bytes hold just the
    // first, so the amount is 3 and the last byte of the buffer is not counted.
    char small[4] = {};
    amount = 2;
    ASSERT_EQ(f.t.Call<oci8::OCILobRead>(f.Ctx(), f.Err(), static_cast<void*>(&other), &amount, ub4(1),
                                         static_cast<void*>(small), ub4(sizeof small), static_cast<void*>(nullptr),
                                         nullptr, ub2(0), ub1(0)),
              0)
        << f.p.error.LastMessage;
    EXPECT_EQ(std::string(small, amount), "\xE2\x82\xAC");
    f.p.Sent();
  }
  // Writing: UTF-8 in, UTF-16 big-endian on the wire, amount from the server.
  const std::string text = "x\xE2\x82\xAC";
  f.p.Queue(LobFixture::Reply(loc, 2, nullptr, 873));
  // Going in, the amount is the 4 bytes of the UTF-8 text; coming back, it is the 2 characters the
  // reply reports.
  amount = ub4(text.size());
  ASSERT_EQ(f.Write(amount, 1, text.data(), ub4(text.size())), 0) << f.p.error.LastMessage;
  EXPECT_EQ(amount, 2u);
  Bytes w = f.p.Sent().at(0);
  // Message 14, then a run length of 4, then two UTF-16 units, high byte first.
  const Bytes wire = {14, 4, 0x00, 'x', 0x20, 0xAC};
  EXPECT_NE(std::search(w.begin(), w.end(), wire.begin(), wire.end()), w.end()) << ::testing::PrintToString(w);
}

TEST(DirectLob, LargeWritesTravelAsOneLongRun) {
  LobFixture f;
  const Bytes loc = Locator(40, 0x44);
  f.lob->Assign(SQLT_BLOB, 0, loc, nullptr);
  Bytes data(20000);
  // The pattern passes through all 256 values, so zeros, 14s and 0xFEs also occur inside the data.
  // The run below must therefore be walked by its chunk lengths, not searched for its end.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  f.p.Queue(LobFixture::Reply(loc, long(data.size())));
  ub4 amount = ub4(data.size());
  ASSERT_EQ(f.Write(amount, 1, data.data(), ub4(data.size())), 0) << f.p.error.LastMessage;
  EXPECT_EQ(amount, 20000u);
  // The packets, joined: the call, then message 14 with the bytes in chunks.
  Bytes all;
  for (const Bytes& b : f.p.Sent()) all.insert(all.end(), b.begin(), b.end());
  // The search starts some way into the request, past its first bytes, and takes the next 14 as
  // the start of the data message.
  const auto at = std::find(all.begin() + long(loc.size()), all.end(), uint8_t(14));
  ASSERT_NE(at, all.end());
  // 0xFE in the place of a length announces a run in chunks.
  EXPECT_EQ(*(at + 1), 0xFE);
  Bytes joined;
  // Each chunk is one length byte and that many bytes; a length of 0 ends the run.
  for (auto p = at + 2; *p != 0;) {
    const size_t n = *p++;
    joined.insert(joined.end(), p, p + long(n));
    p += long(n);
  }
  EXPECT_EQ(joined, data);
}

TEST(DirectLob, TemporaryLobsAreCreatedAndTheirFreesPiggyBacked) {
  LobFixture f;
  const Bytes made = Locator(40, 0x55);
  f.p.Queue(LobFixture::Reply(made, 10, nullptr, 873, 1));
  ASSERT_EQ(f.t.Call<oci8::OCILobCreateTemporary>(f.Ctx(), f.Err(), f.L(), ub2(0),
                                                  ub1(SQLCS_IMPLICIT), ub1(OCI_TEMP_CLOB), 0, ub2(OCI_DURATION_SESSION)),
            0)
      << f.p.error.LastMessage;
  EXPECT_EQ(f.lob->Bytes, made);
  int temporary = 0, initialized = 0;
  f.t.Call<oci8::OCILobIsTemporary>(static_cast<void*>(&f.p.env), f.Err(), f.L(), &temporary);
  // True is -1 here, while the initialized flag below is 1, so a caller should compare with 0 and
  // not with 1.
  EXPECT_EQ(temporary, -1);
  f.t.Call<oci8::OCILobLocatorIsInit>(static_cast<void*>(&f.p.env), f.Err(),
                                      static_cast<const void*>(f.lob), &initialized);
  EXPECT_EQ(initialized, 1);
  // The request: the 40-byte template, operation 0x110.
  Bytes sent = f.p.Sent().at(0);
  // The template announces a length of 84 although 40 bytes are sent, so Locator, which would
  // write 38, cannot build it.
  Bytes templ(40, 0);
  templ[1] = 84;
  EXPECT_NE(std::search(sent.begin(), sent.end(), templ.begin(), templ.end()), sent.end());
  // Freeing queues the locator; it travels in front of the next call.
  ASSERT_EQ(f.t.Call<oci8::OCILobFreeTemporary>(f.Ctx(), f.Err(), f.L()), 0);
  EXPECT_TRUE(f.p.Sent().empty());
  EXPECT_EQ(f.p.ctx.PendingLobFrees(), 1u);
  f.t.Call<oci8::OCILobIsTemporary>(static_cast<void*>(&f.p.env), f.Err(), f.L(), &temporary);
  EXPECT_EQ(temporary, 0);
  // The first free has already cleared the temporary mark, so a second one fails and does not
  // queue the locator twice.
  EXPECT_EQ(f.t.Call<oci8::OCILobFreeTemporary>(f.Ctx(), f.Err(), f.L()), OCI_ERROR);
  // One end of call answers both the queued free and the commit, since they share a packet.
  f.p.Queue(Msg().U1(9));
  ASSERT_EQ(f.p.ctx.Commit(&f.p.error), 0);
  sent = f.p.Sent().at(0);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), Bytes({17, 96, 0, 1}));
  EXPECT_NE(std::search(sent.begin(), sent.end(), made.begin(), made.end()), sent.end());
  // The commit's own bytes come last, which shows that the free was placed in front of it in the
  // same packet.
  EXPECT_EQ(Bytes(sent.end() - 3, sent.end()), Bytes({3, 14, 0}));
}

TEST(DirectLob, FilesNamesExistenceOpenCloseAndAMissingFile) {
  LobFixture f;
  void* d = nullptr;
  ASSERT_EQ(f.t.Call<oci8::OCIDescriptorAlloc>(static_cast<const void*>(&f.p.env), &d,
                                               OCI_DTYPE_FILE, size_t(0), static_cast<void**>(nullptr)),
            0);
  const OraText dir[] = "DATA_DIR", name[] = "notes.txt";
  // The entry takes the address of the locator pointer. The lengths 8 and 9 leave out the
  // terminating zeros of the two names.
  ASSERT_EQ(f.t.Call<oci8::OCILobFileSetName>(static_cast<void*>(&f.p.env), f.Err(), &d, dir,
                                              ub2(8), name, ub2(9)),
            0);
  OraText a[16], n[16];
  // Room in the buffers on entry, lengths of the names on return; the strings below are built from
  // these lengths, not up to a zero.
  ub2 al = sizeof a, nl = sizeof n;
  ASSERT_EQ(f.t.Call<oci8::OCILobFileGetName>(static_cast<void*>(&f.p.env), f.Err(),
                                              static_cast<const void*>(d), a, &al, n, &nl),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a), al), "DATA_DIR");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(n), nl), "notes.txt");
  // Three bytes cannot hold the eight of DATA_DIR: the call fails and does not cut the name short.
  ub2 small = 3;
  EXPECT_EQ(f.t.Call<oci8::OCILobFileGetName>(static_cast<void*>(&f.p.env), f.Err(),
                                              static_cast<const void*>(d), a, &small, n, &nl),
            OCI_ERROR);
  // A pointer that holds no locator: -1, no error record.
  void* none = nullptr;
  // Cleared first, so that a code left by an earlier call cannot be mistaken for one set by this
  // call.
  f.p.error.LastCode = 0;
  EXPECT_EQ(f.t.Call<oci8::OCILobFileSetName>(static_cast<void*>(&f.p.env), f.Err(), &none, dir,
                                              ub2(8), name, ub2(9)),
            OCI_ERROR);
  EXPECT_EQ(f.p.error.LastCode, 0);

  auto* file = static_cast<TNetLobLocator*>(d);
  Bytes probed = file->Bytes;
  // The reply carries the locator at 86 bytes, and its length field is set to match: 86 less its
  // own two bytes is 84.
  probed.resize(86, 0);
  probed[1] = 84;
  f.p.Queue(LobFixture::Reply(probed, -1, nullptr, -1, 1));
  int exists = 0;
  ASSERT_EQ(f.t.Call<oci8::OCILobFileExists>(f.Ctx(), f.Err(), d, &exists), 0)
      << f.p.error.LastMessage;
  EXPECT_EQ(exists, 1);
  f.p.Queue(LobFixture::Reply(probed, 11));
  ASSERT_EQ(f.t.Call<oci8::OCILobFileOpen>(f.Ctx(), f.Err(), d, ub1(OCI_FILE_READONLY)), 0)
      << f.p.error.LastMessage;
  int open = 0;
  // No reply is queued for this question; the answer comes from what the open and close calls left
  // on the client's side.
  f.t.Call<oci8::OCILobFileIsOpen>(f.Ctx(), f.Err(), d, &open);
  EXPECT_EQ(open, 1);
  f.p.Queue(Msg().U1(9));
  ASSERT_EQ(f.t.Call<oci8::OCILobFileClose>(f.Ctx(), f.Err(), d), 0);
  f.t.Call<oci8::OCILobFileIsOpen>(f.Ctx(), f.Err(), d, &open);
  EXPECT_EQ(open, 0);
  // A file that is not there: the server's error.
  f.p.Queue(Msg().Status(22288, 0, 0, 0, 0, "ORA-22288: file or LOB operation FILEOPEN failed\n"));
  EXPECT_EQ(f.t.Call<oci8::OCILobFileOpen>(f.Ctx(), f.Err(), d, ub1(OCI_FILE_READONLY)), OCI_ERROR);
  EXPECT_EQ(f.p.error.LastCode, 22288);
  // File calls on a LOB that is no file: -1.
  EXPECT_EQ(f.t.Call<oci8::OCILobFileOpen>(f.Ctx(), f.Err(), f.L(), ub1(OCI_FILE_READONLY)),
            OCI_ERROR);
  f.t.Call<oci8::OCIDescriptorFree>(d, OCI_DTYPE_FILE);
}

TEST(DirectLob, TrimRunsABlockAndAnEmptyLobNeedsNone) {
  LobFixture f;
  const Bytes loc = Locator(40, 0x66);
  f.lob->Assign(SQLT_CLOB, SQLCS_IMPLICIT, loc, nullptr);
  // Trimming starts by asking for the length. The answer 0 leaves nothing to cut, so no block
  // follows.
  f.p.Queue(LobFixture::Reply(loc, 0));
  ASSERT_EQ(f.t.Call<oci8::OCILobTrim>(f.Ctx(), f.Err(), f.L(), ub4(0)), 0);
  EXPECT_EQ(f.p.Sent().size(), 1u);  // the length only
  // The length is asked for again, so two replies are queued in the order of the requests: the
  // length, then the result of the block.
  f.p.Queue(LobFixture::Reply(loc, 10));
  f.p.Queue(Msg().Status(0, 9, 1, 47));
  ASSERT_EQ(f.t.Call<oci8::OCILobTrim>(f.Ctx(), f.Err(), f.L(), ub4(4)), 0) << f.p.error.LastMessage;
  auto sent = f.p.Sent();
  ASSERT_EQ(sent.size(), 2u);
  const std::string sql = "begin dbms_lob.trim(:1,:2); end;";
  EXPECT_NE(std::search(sent[1].begin(), sent[1].end(), sql.begin(), sql.end()), sent[1].end());
  EXPECT_NE(std::search(sent[1].begin(), sent[1].end(), loc.begin(), loc.end()), sent[1].end());
}

TEST(DirectLob, PlsqlFormWhenLobCallsAreOff) {
  // The options are shared by the whole process, so they are saved here and put back after the
  // inner block, when the fixture has already been destroyed.
  TDirectOptions saved = DirectOptions();
  DirectOptions().UseTTCLobCalls = false;
  {
    LobFixture f;
    const Bytes made = Locator(40, 0x77);
    // The block's reply: its one bind is an output, the new locator.
    f.p.Queue(Msg().U1(11).U1(0).U(1).U(0).U(0).U(0).U(0).U(0).U1(0x10).U1(7).U(made.size()).Run(made).U(0).Status(
        0, 9, 1, 47));
    ASSERT_EQ(f.t.Call<oci8::OCILobCreateTemporary>(f.Ctx(), f.Err(), f.L(), ub2(0),
                                                    ub1(SQLCS_IMPLICIT), ub1(OCI_TEMP_BLOB), 1, ub2(OCI_DURATION_CALL)),
              0)
        << f.p.error.LastMessage;
    EXPECT_EQ(f.lob->Bytes, made);
    EXPECT_EQ(f.lob->IsTemporary(), -1);
    const std::string sql = "declare lob1 BLOB; begin dbms_lob.CreateTemporary (lob1, true); :1 := lob1; end;";
    Bytes sent = f.p.Sent().at(0);
    EXPECT_NE(std::search(sent.begin(), sent.end(), sql.begin(), sql.end()), sent.end());
    // Writing: dbms_lob.write with the bytes as a RAW.
    f.p.Queue(Msg().Status(0, 10, 1, 47));
    ub4 amount = 5;
    // This reply has no amount in it, unlike that of the LOB call, so the 5 checked below is the
    // amount passed in.
    ASSERT_EQ(f.Write(amount, 1, "hello", 5), 0) << f.p.error.LastMessage;
    EXPECT_EQ(amount, 5u);
    sent = f.p.Sent().at(0);
    const std::string write = "begin dbms_lob.write(:1,:2,:3,:4); end;";
    EXPECT_NE(std::search(sent.begin(), sent.end(), write.begin(), write.end()), sent.end());
    // Freeing runs a block too.
    f.p.Queue(Msg().Status(0, 11, 1, 47));
    // The block is sent at once and needs its reply now, whereas with LOB calls on, the free waits
    // for the next call.
    ASSERT_EQ(f.t.Call<oci8::OCILobFreeTemporary>(f.Ctx(), f.Err(), f.L()), 0)
        << f.p.error.LastMessage;
    sent = f.p.Sent().at(0);
    const std::string free = "begin dbms_lob.freetemporary(:1); end;";
    EXPECT_NE(std::search(sent.begin(), sent.end(), free.begin(), free.end()), sent.end());
  }
  DirectOptions() = saved;
}

TEST(DirectLob, LobCallsOnBadHandlesAndOldServersIntArrays) {
  LobFixture f;
  ub4 length = 0;
  int junk[4] = {};
  EXPECT_EQ(f.t.Call<oci8::OCILobGetLength>(f.Ctx(), f.Err(), static_cast<void*>(junk), &length),
            OCI_INVALID_HANDLE);
  // A live handle of the wrong kind, a locator in place of the service context, is refused just
  // like memory that never was a handle.
  EXPECT_EQ(f.t.Call<oci8::OCILobGetLength>(f.L(), f.Err(), f.L(), &length), OCI_INVALID_HANDLE);
  void* d = nullptr;
  f.t.Call<oci8::OCIDescriptorAlloc>(static_cast<const void*>(&f.p.env), &d, OCI_DTYPE_LOB,
                                     size_t(0), static_cast<void**>(nullptr));
  f.t.Call<oci8::OCIDescriptorFree>(d, OCI_DTYPE_LOB);
  EXPECT_EQ(f.t.Call<oci8::OCILobGetLength>(f.Ctx(), f.Err(), d, &length), OCI_INVALID_HANDLE);
  // The old servers' character arrays: "A" and U+20AC.
  const OracleIntArrayEncoding* e = OracleIntArrayEncoding::Instance();
  // Each character is a count of bytes followed by its value, high byte first, without leading
  // zeros: 1, 65 for the letter A and 2, 32, 172 for 0x20AC.
  EXPECT_EQ(e->GetBytes(std::u16string(u"A\u20AC")), Bytes({1, 65, 2, 32, 172}));
  // A count of 0 stands for the character zero and is kept in the result.
  EXPECT_EQ(e->GetWideString(Bytes({1, 65, 2, 32, 172, 0})), std::u16string(u"A\u20AC") + char16_t(0));
  // A count of 7 with nothing behind it is no valid character, and the conversion throws.
  EXPECT_THROW(e->GetWideString(Bytes({7})), Exception);
}

}  // namespace
}  // namespace kw::test
