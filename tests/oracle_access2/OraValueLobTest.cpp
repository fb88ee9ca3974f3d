/*
 * Runs LOB and BFILE values against a fake server that records calls, holds the data behind each
 * locator and can be told to fail. A value caches content in a chain of pieces, and the tests
 * follow data both ways: from server into pieces on reading, and from pieces to server in
 * character-safe chunks on writing. LoadPending marks content not fetched yet, and several tests
 * check which access triggers the fetch and which must not. Others cover who frees pieces,
 * locators and temporary LOBs. Tests that count calls clear the log first, so that setup calls do
 * not count.
 */
#include <gtest/gtest.h>

#include "LobFakeServer.h"
#include "base/KwBytes.h"
#include "oracle/OraValueFile.h"
#include "oracle/OraValueLob.h"

namespace kw::test {
namespace {

struct LobTest : ::testing::Test {
  LobFakeServer server;
  // Initialised from server, so it must stay declared after it.
  TOCISvcCtx* svc = server.SvcCtx();

  // A LOB value over a server value holding data.
  Ref<TOraLob> Lob(const std::string& data, bool clob = false) {
    auto lob = Ref<TOraLob>::Adopt(new TOraLob(svc));
    FakeLob* f = server.Of(lob->GetOCILobLocator());
    // Without this the locator counts as uninitialised, and then reads give nothing and writes
    // raise.
    f->Init = true;
    f->Data = data;
    f->Clob = clob;
    lob->LobType = clob ? ltClob : ltBlob;
    return lob;
  }
  // Lists the bytes used in each piece, not the bytes allocated, in chain order.
  std::vector<int32_t> PieceSizes(TOraLob& lob) {
    std::vector<int32_t> sizes;
    for (PPieceHeader p = lob.FirstPiece(); p; p = p->Next) sizes.push_back(p->Used);
    return sizes;
  }
};

TEST_F(LobTest, ReadWholeInPiecesOfTheKnownLength) {
  const std::string data(100000, 'x');
  auto lob = Lob(data);
  lob->ReadLob();
  EXPECT_EQ(PieceSizes(*lob), std::vector<int32_t>{100000});
  EXPECT_EQ(lob->GetAsBytes(), TBytes(data.begin(), data.end()));
  auto big = Lob(std::string(2000000, 'y'));
  big->ReadLob();
  // Too long for one piece, so the value is split: 1114078 bytes first and the remaining 885922 in
  // a second piece.
  EXPECT_EQ(PieceSizes(*big), (std::vector<int32_t>{1114078, 2000000 - 1114078}));
  EXPECT_EQ(big->GetSize(), 2000000);
  // Short values fill one piece of the default size, shrunk to what came.
  auto small = Lob("abc");
  small->ReadLob();
  EXPECT_EQ(PieceSizes(*small), std::vector<int32_t>{3});
  EXPECT_EQ(small->FirstPiece()->Size, 3);
}

TEST_F(LobTest, EmptyButNotNull) {
  auto lob = Lob("");
  lob->ReadLob();
  EXPECT_FALSE(lob->IsNull());
  // Empty content has no piece at all, so code walking the chain must accept a null head. It is
  // IsNull that tells empty from null.
  EXPECT_EQ(lob->FirstPiece(), nullptr);
  EXPECT_EQ(lob->GetSize(), 0);
}

TEST_F(LobTest, OfferedBuffer) {
  auto lob = Lob(std::string(1000, 'a'));
  // The pointer is passed by reference and tells who owns the piece afterwards. 1000 bytes are
  // less than half of 65502, so the content goes into a piece of its own and the caller keeps the
  // buffer for the next read. 40000 bytes are more than half, so the value takes the piece and the
  // pointer becomes null.
  PPieceHeader buffer = TBlob::AllocPiece(65502);
  lob->ReadLobData(buffer, -1);
  ASSERT_NE(buffer, nullptr);  // used to less than half: it stays with the caller
  EXPECT_EQ(PieceSizes(*lob), std::vector<int32_t>{1000});
  EXPECT_NE(lob->FirstPiece(), buffer);
  auto more = Lob(std::string(40000, 'b'));
  more->ReadLobData(buffer, -1);
  EXPECT_EQ(buffer, nullptr);  // taken into the value
  EXPECT_EQ(PieceSizes(*more), std::vector<int32_t>{40000});
}

TEST_F(LobTest, UninitialisedLocatorReadsNothing) {
  auto lob = Ref<TOraLob>::Adopt(new TOraLob(svc));
  // Allocates a locator but leaves it uninitialised, which is a state of its own: reading finishes
  // quietly and clears LoadPending, while writing raises. The two cases below lack even the
  // locator or the service context, and raise.
  lob->AllocLob();
  lob->LoadPending = true;
  lob->ReadLob();
  EXPECT_FALSE(lob->LoadPending);
  EXPECT_EQ(lob->GetSize(), 0);
  EXPECT_THROW(lob->WriteLob(), Exception);
  auto none = Ref<TOraLob>::Adopt(new TOraLob(svc));
  try {
    none->IsInit();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Lob is not allocated");
  }
  auto noService = Ref<TOraLob>::Adopt(new TOraLob(nullptr));
  try {
    noService->AllocLob();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "OCISvcCtx is not defined");
  }
}

// Returns the longest such text that fits into the given size: 150000 gives 2 + 3 * 49999 = 149999
// bytes.
std::string Utf8Text(size_t bytes) {
  // Three-byte characters (U+20AC) with an ASCII prefix so that a piece
  // boundary at 61,440 bytes falls inside a character.
  std::string s = "ab";
  while (s.size() + 3 <= bytes) s += "\xe2\x82\xac";
  return s;
}

TEST_F(LobTest, Utf8ClobWriteCarriesSplitCharacters) {
  auto lob = Lob("old contents", true);
  lob->CharsetId = 873;
  const std::string text = Utf8Text(150000);
  lob->SetAsString(text);
  server.Calls.clear();
  lob->WriteLob();
  EXPECT_EQ(server.Of(lob->GetOCILobLocator())->Data, text);
  std::vector<LobCall> writes;
  for (const LobCall& c : server.Calls)
    if (c.Function == "Write") writes.push_back(c);
  // 149999 bytes in chunks of at most 61440 need three writes. It is an ASSERT because the first
  // element is read below.
  ASSERT_GE(writes.size(), 3u);
  // Each write ends on a character boundary; offsets advance by the
  // characters the server reports written.
  uint64_t offset = 1;
  for (const LobCall& w : writes) {
    EXPECT_EQ(w.Offset, offset);
    // The first write also carries the two ASCII bytes, so they are taken off before testing for
    // whole three-byte characters. Offsets count characters from 1: after 2 + 20479 characters the
    // second write starts at 20482.
    EXPECT_EQ((w.BufferLength - 2 * (w.Offset == 1)) % 3, 0u) << w.BufferLength;
    offset += w.Amount;
  }
  // The one byte left over in the 61440 belongs to a split character and is carried into the next
  // write.
  EXPECT_EQ(writes[0].BufferLength, 61439u);  // "ab" + 20,479 whole characters
}

TEST_F(LobTest, Utf8ClobEndingInsideACharacterKeepsItsBytes) {
  auto lob = Lob("", true);
  lob->CharsetId = 873;
  const std::string text = "abc\xe2\x82";  // the last character is cut
  lob->SetAsString(text);
  // The two bytes of the cut character have no next write to be carried into, so the last write
  // must send them as they are.
  lob->WriteLob();
  EXPECT_EQ(server.Of(lob->GetOCILobLocator())->Data, text);
}

TEST_F(LobTest, UnicodeEnvironmentRefusesAn8BitClobBeforeTouchingIt) {
  TOCISvcCtx* wide = server.SvcCtx(true);
  auto lob = Ref<TOraLob>::Adopt(new TOraLob(wide));
  FakeLob* f = server.Of(lob->GetOCILobLocator());
  f->Init = true;
  f->Data = "keep";
  lob->LobType = ltClob;
  lob->SetAsString("new");
  try {
    lob->WriteLob();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "IsUnicode must be set to True for CLOB in Unicode OCI environment");
  }
  // Shows that the check comes before any change on the server; raising after the old content had
  // been cleared would lose it.
  EXPECT_EQ(f->Data, "keep");
}

TEST_F(LobTest, TemporaryLobs) {
  auto lob = Ref<TOraLob>::Adopt(new TOraLob(svc));
  try {
    // A value outside the enumeration must be refused before anything is created.
    lob->CreateTemporary(static_cast<TLobType>(3));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid LOB type.");
  }
  lob->CreateTemporary(ltNClob);
  EXPECT_EQ(lob->CharsetForm, 2);
  EXPECT_TRUE(lob->IsTemporary());
  lob->SetAsString("temp");
  lob->WriteLob();
  EXPECT_EQ(server.Of(lob->GetOCILobLocator())->Data, "temp");
  // Counted just before FreeLob, which has to release two things: the temporary LOB on the server
  // and the local descriptor.
  const int live = server.LiveDescriptors();
  lob->FreeLob();
  EXPECT_EQ(server.FreedTemporaries, 1);
  EXPECT_EQ(server.LiveDescriptors(), live - 1);
  // A borrowed locator is neither freed nor released as temporary.
  auto owner = Ref<TOraLob>::Adopt(new TOraLob(svc));
  owner->CreateTemporary(ltBlob);
  {
    auto borrower = Ref<TOraLob>::Adopt(new TOraLob(svc));
    borrower->SetOCILobLocator(owner->GetOCILobLocator());
  }
  EXPECT_EQ(server.FreedTemporaries, 1);
  EXPECT_TRUE(owner->IsTemporary());
}

TEST_F(LobTest, PendingValues) {
  // A pending UTF-16 CLOB knows its size from the server length.
  auto lob = Lob(std::string(20, 'z'), true);
  server.Of(lob->GetOCILobLocator())->Utf16 = true;
  lob->SetIsUnicode(true);
  lob->LoadPending = true;
  server.Calls.clear();
  // Asking for the size must not load the content, so no Read may appear and the value stays
  // pending.
  EXPECT_EQ(lob->GetSize(), 20);
  for (const LobCall& c : server.Calls) EXPECT_NE(c.Function, "Read");
  EXPECT_TRUE(lob->LoadPending);
  // Uncached: every read goes to the server.
  auto direct = Lob("0123456789");
  direct->SetCacheContents(false);
  direct->LoadPending = true;
  char buf[4] = {};
  server.Calls.clear();
  EXPECT_EQ(direct->Read(3, 4, buf), 4);
  EXPECT_EQ(std::string(buf, 4), "3456");
  // Offsets are zero-based, and only two bytes remain from position 8, so the count returned is
  // lower than the one asked for.
  EXPECT_EQ(direct->Read(8, 4, buf), 2);
  int reads = 0;
  for (const LobCall& c : server.Calls) reads += c.Function == "Read";
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(direct->FirstPiece(), nullptr);
  // Writing turns caching on.
  direct->Write(0, 2, "ab");
  EXPECT_TRUE(direct->CacheContents());
  // Cached and pending: the first access reads the whole value.
  auto cached = Lob("whole");
  cached->LoadPending = true;
  EXPECT_EQ(cached->GetAsString(), "whole");
  EXPECT_FALSE(cached->LoadPending);
}

TEST_F(LobTest, ServerErrorsRaiseAndFreeThePiece) {
  auto lob = Lob("data");
  // Makes the next server call fail. The error must reach the caller with its code, and no
  // half-filled piece may stay in the value.
  server.FailNextWith = 1578;
  try {
    lob->ReadLob();
    ADD_FAILURE();
  } catch (const EOraError& e) {
    EXPECT_EQ(e.ErrorCode(), 1578);
  }
  EXPECT_EQ(lob->FirstPiece(), nullptr);
}

// ---------------------------------------------------------------- BFILE

struct FileTest : LobTest {
  // The locator is allocated first, because both the names and the fake's data are attached to it.
  Ref<TOraFile> File(const std::string& dir, const std::string& name, const std::string& data) {
    auto file = Ref<TOraFile>::Adopt(new TOraFile(svc));
    file->AllocLob();
    file->SetFileDirAndName(dir, name);
    server.Of(file->GetOCILobLocator())->Data = data;
    return file;
  }
};

TEST_F(FileTest, NamesAndExistence) {
  auto file = File("", "", "");
  file->SetFileDir("my_dir");
  // Directory names are folded to upper case, but file names keep theirs, as a.txt shows below.
  EXPECT_EQ(file->GetFileDir(), "MY_DIR");
  server.Calls.clear();
  EXPECT_FALSE(file->Exists());  // no file name: no server call
  EXPECT_TRUE(server.Calls.empty());
  file->SetFileName("a.txt");
  EXPECT_EQ(file->GetFileName(), "a.txt");
  EXPECT_TRUE(file->Exists());
  file->SetFileDir("nosuchdir");  // the server answers ORA-22285
  EXPECT_FALSE(file->Exists());
  file->SetFileDir("d");
  // Only errors that mean the file cannot be found turn into false. Any other, here ORA-01031 for
  // missing privileges, is raised, so a caller does not take a refusal for a missing file.
  server.FailNextWith = 1031;
  EXPECT_THROW(file->Exists(), EOraError);
  EXPECT_EQ(file->CharSize(), 1);
}

TEST_F(FileTest, NameRollback) {
  auto file = File("D1", "f1", "one");
  file->EnableNameRollback();
  file->SetFileName("f2");
  file->SetFileDir("d2");
  EXPECT_EQ(file->GetFileDir(), "D2");
  // Brings back directory and file name together, although they were changed by separate calls.
  file->Cancel();
  EXPECT_EQ(file->GetFileDir(), "D1");
  EXPECT_EQ(file->GetFileName(), "f1");
  // After Commit nothing is saved any more.
  file->EnableNameRollback();
  file->SetFileName("f3");
  file->Commit();
  file->SetFileName("f4");
  file->Cancel();
  EXPECT_EQ(file->GetFileName(), "f4");
}

TEST_F(FileTest, PendingFiles) {
  auto file = File("D", "f", "file contents");
  file->LoadPending = true;
  EXPECT_EQ(file->GetAsString(), "file contents");
  EXPECT_FALSE(server.Of(file->GetOCILobLocator())->Open);  // closed after the read
  auto gone = File("D", "missing", "stale");
  // A pending read of a missing file gives empty content without raising, and the stale data must
  // not show through. Only an explicit Open reports the error.
  server.Of(gone->GetOCILobLocator())->FileExists = false;
  gone->LoadPending = true;
  EXPECT_EQ(gone->GetAsString(), "");
  EXPECT_FALSE(gone->LoadPending);
  // Opening a missing file is the server's error.
  EXPECT_THROW(gone->Open(), EOraError);
}

}  // namespace
}  // namespace kw::test
