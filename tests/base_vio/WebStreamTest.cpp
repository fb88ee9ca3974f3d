/*
 * Drives TKwWebHandler without a network: ScriptedWeb hands out prepared chunks as raw reads and
 * records the size of each raw read and the bytes of each raw write. The tests call the line, read
 * and write methods and then judge the buffering from those two records, because the number and
 * size of the raw calls show when data went through the buffer and when it bypassed it. Two
 * further tests cover TJtCancellationToken, which ReadLine consults: how callbacks are registered
 * and run, and how their errors are collected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <typeinfo>

#include "base/CLRClasses.Encoding.h"
#include "base/KwCancellationToken.h"
#include "base/KwErrors.h"
#include "base/KwStream.h"
#include "base/KwVio.h"
#include "base/KwWebStream.h"

namespace kw::test {
namespace {

// Raw connection scripted as a list of chunks, one per raw read.
class ScriptedWeb : public TKwWebHandler {
 public:
  // A raw read never spans two entries, so the cut between them decides where a refill must
  // happen.
  std::deque<std::string> chunks;
  std::vector<int32_t> rawReads;  // counts asked for
  std::vector<std::string> rawWrites;
  bool connected = true;
  // Points at a flag owned by the test, which outlives the handler and can still be read after the
  // delete.
  bool* destroyed = nullptr;

  ~ScriptedWeb() override {
    if (destroyed) *destroyed = true;
  }
  const char* HandlerClassName() const override { return "ScriptedWeb"; }
  int32_t WriteRaw(const uint8_t* b, int32_t o, int32_t c) override {
    rawWrites.emplace_back(reinterpret_cast<const char*>(b + o), static_cast<size_t>(c));
    return c;
  }
  bool IsConnected() override { return connected; }
  void ConnectionLost() override { throw SocketException("lost", 0); }
  int32_t ReadRaw(uint8_t* b, int32_t o, int32_t c) override {
    rawReads.push_back(c);
    // An exhausted script answers 0, as a closed connection does.
    if (chunks.empty()) return 0;
    std::string& s = chunks.front();
    int32_t n = std::min<int32_t>(c, static_cast<int32_t>(s.size()));
    std::memcpy(b + o, s.data(), static_cast<size_t>(n));
    // A chunk larger than the request keeps its tail for the next raw read and leaves the queue
    // once it is used up.
    s.erase(0, static_cast<size_t>(n));
    if (s.empty()) chunks.pop_front();
    return n;
  }
};

TEST(WebStreamTest, LineSplitBetweenCrAndLf) {
  ScriptedWeb w;
  w.chunks = {"HTTP/1.1 200 OK\r", "\nServer: x\r\n\r\n"};
  std::string line;
  w.ReadLine(line);
  EXPECT_EQ(line, "HTTP/1.1 200 OK");
  w.ReadLine(line);
  EXPECT_EQ(line, "Server: x");
  w.ReadLine(line);
  EXPECT_EQ(line, "");
  // The second read brought the end of the first line and both later lines, so those are served
  // from the buffer.
  EXPECT_EQ(w.rawReads.size(), 2u);
}

TEST(WebStreamTest, LoneCrIsPartOfTheLine) {
  ScriptedWeb w;
  w.chunks = {"a\rb\r\n"};
  std::string line;
  w.ReadLine(line);
  EXPECT_EQ(line, "a\rb");
}

TEST(WebStreamTest, LineLengthLimit) {
  std::string line;
  ScriptedWeb w;
  // 3,276,799 bytes without a line end: one more read is made (here it
  // finds the connection gone).
  w.chunks = {std::string(3276799, 'x')};
  EXPECT_THROW(w.ReadLine(line), SocketException);
  // The limit is 3,276,800 bytes: with 3,276,799 buffered, the last read may ask for one byte.
  EXPECT_EQ(w.rawReads.back(), 1);

  ScriptedWeb ok;
  // The line end counts toward the limit: 3,276,798 + 2 is exactly 3,276,800 and still passes.
  ok.chunks = {std::string(3276798, 'x'), "\r\n"};
  ok.ReadLine(line);
  EXPECT_EQ(line.size(), 3276798u);

  ScriptedWeb big;
  // The limit is reached before a line end is seen, so the error is raised although CR LF would
  // follow.
  big.chunks = {std::string(3276800, 'x'), "\r\n"};
  try {
    big.ReadLine(line);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Read string is too large to process");
  }
}

TEST(WebStreamTest, ReadLineWhenNotConnectedOrLost) {
  ScriptedWeb w;
  w.connected = false;
  w.chunks = {"abc\r\n"};
  std::string line = "old";
  w.ReadLine(line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(w.rawReads.empty());
  ScriptedWeb lost;
  lost.chunks = {"partial"};
  EXPECT_THROW(lost.ReadLine(line), SocketException);
}

TEST(WebStreamTest, ReadLineTestsTheTokenAfterEachRefill) {
  ScriptedWeb w;
  // The first chunk holds no line end, so the call has to refill and then meets the token
  // cancelled beforehand.
  w.chunks = {"abc", "def\r\n"};
  TJtCancellationToken token;
  token.Cancel();
  std::string line;
  EXPECT_THROW(w.ReadLine(line, &token), OperationCanceledException);
}

TEST(WebStreamTest, LargeReadNoWaitGoesStraightToTheCaller) {
  ScriptedWeb w;
  w.chunks = {std::string(100, 'a'), std::string(5000, 'b')};
  // Puts 100 bytes in the buffer, so the read below starts with buffered bytes and needs 3,996
  // more.
  ASSERT_EQ(w.FillBuffer(100, -1), 100);
  std::vector<uint8_t> buf(4096);
  EXPECT_EQ(w.ReadNoWait(buf.data(), 0, 4096), 4096);
  ASSERT_EQ(w.rawReads.size(), 2u);
  EXPECT_EQ(w.rawReads[1], 3996);
  EXPECT_EQ(buf[99], 'a');
  EXPECT_EQ(buf[100], 'b');
  EXPECT_EQ(w.BufferedCount(), 0);
}

TEST(WebStreamTest, SmallReadNoWaitRefillsTheBuffer) {
  ScriptedWeb w;
  w.chunks = {std::string(100, 'a'), std::string(5000, 'b')};
  ASSERT_EQ(w.FillBuffer(100, -1), 100);
  std::vector<uint8_t> buf(1000);
  EXPECT_EQ(w.ReadNoWait(buf.data(), 0, 1000), 1000);
  ASSERT_EQ(w.rawReads.size(), 2u);
  // The 900 bytes still needed are fetched through the buffer, with a request for its full 32,768
  // bytes; of the 5,000 that arrive, 4,100 remain.
  EXPECT_EQ(w.rawReads[1], 32768);
  EXPECT_EQ(w.BufferedCount(), 4100);
  // A null buffer drops bytes.
  EXPECT_EQ(w.ReadNoWait(nullptr, 0, 100), 100);
  EXPECT_EQ(w.BufferedCount(), 4000);
  TBytesStream sunk;
  EXPECT_EQ(w.ReadNoWaitToStream(&sunk, 10), 10);
  EXPECT_EQ(sunk.Bytes(), TBytes(10, 'b'));
  EXPECT_THROW(w.ReadNoWaitToStream(nullptr, 10), EAssertionFailed);
}

TEST(WebStreamTest, ReleaseCounts) {
  bool destroyed = false;
  auto* w = new ScriptedWeb();
  w->destroyed = &destroyed;
  // A new handler starts with one reference held by its creator, so after AddRef it takes the
  // second Release to delete it.
  EXPECT_EQ(w->RefCount(), 1);
  w->AddRef();
  TKwWebHandler::Release(w);
  EXPECT_EQ(w->RefCount(), 1);
  EXPECT_FALSE(destroyed);
  TKwWebHandler::Release(w);
  EXPECT_TRUE(destroyed);
  TKwWebHandler::Release(nullptr);  // nothing
}

TEST(WebStreamTest, WriteLineWritesCrLf) {
  ScriptedWeb w;
  w.WriteLine("GET / HTTP/1.1");
  ASSERT_EQ(w.rawWrites.size(), 1u);
  EXPECT_EQ(w.rawWrites[0], "GET / HTTP/1.1\r\n");
  std::string longLine(50000, 'z');
  w.WriteLine(longLine);
  // Text and line end leave in one raw write even at 50,002 bytes.
  EXPECT_EQ(w.rawWrites[1], longLine + "\r\n");
}

TEST(WebStreamTest, LinesInAnotherEncoding) {
  ScriptedWeb w;
  const Encoding* latin1 = Encoding::GetEncoding(28591);
  w.WriteLine("caf\xC3\xA9", latin1);  // UTF-8 text, Latin-1 on the wire
  ASSERT_EQ(w.rawWrites.size(), 1u);
  EXPECT_EQ(w.rawWrites[0], "caf\xE9\r\n");
  w.chunks = {"na\xEFve\r\n"};
  std::string line;
  w.ReadLineEncoded(line, latin1, nullptr);
  EXPECT_EQ(line, "na\xC3\xAFve");
}

TEST(WebStreamTest, BufferedWritesCoalesce) {
  ScriptedWeb w;
  w.StartBuffering();
  std::vector<uint8_t> data(40000, 'q');
  EXPECT_EQ(w.Write(data.data(), 0, 100), 100);
  EXPECT_TRUE(w.rawWrites.empty());
  // Fills the 16 KiB block; a rest below 14 KiB stays buffered.
  EXPECT_EQ(w.Write(data.data(), 0, 30000), 30000);
  ASSERT_EQ(w.rawWrites.size(), 1u);
  EXPECT_EQ(w.rawWrites[0].size(), 16384u);
  // 13,716 buffered: this fills the block again and the rest (>= 14 KiB)
  // goes straight out.
  EXPECT_EQ(w.Write(data.data(), 0, 17100), 17100);
  ASSERT_EQ(w.rawWrites.size(), 3u);
  EXPECT_EQ(w.rawWrites[1].size(), 16384u);
  EXPECT_EQ(w.rawWrites[2].size(), 17100u - (16384u - 13716u));
  // An empty buffer and a write of 16 KiB or more: straight out.
  EXPECT_EQ(w.Write(data.data(), 0, 16384), 16384);
  EXPECT_EQ(w.rawWrites.size(), 4u);
  EXPECT_EQ(w.Write(data.data(), 0, 6), 6);
  EXPECT_EQ(w.rawWrites.size(), 4u);
  w.FlushBuffer();
  // FlushBuffer sends the last 6 bytes and also ends buffering mode.
  EXPECT_FALSE(w.Buffering());
  ASSERT_EQ(w.rawWrites.size(), 5u);
  EXPECT_EQ(w.rawWrites[4].size(), 6u);
  std::string all;
  for (auto& s : w.rawWrites) all += s;
  EXPECT_EQ(all.size(), 100u + 30000u + 17100u + 16384u + 6u);
}

TEST(WebStreamTest, FillBufferWaitsOnlyWhenAsked) {
  ScriptedWeb w;
  w.chunks = {"abcdef"};
  // The base WaitForData answers whether bytes are buffered: none, no read.
  EXPECT_EQ(w.FillBuffer(2, 0), 0);
  EXPECT_TRUE(w.rawReads.empty());
  EXPECT_EQ(w.FillBuffer(2, -1), 6);
  EXPECT_TRUE(w.WaitForData(0));
  EXPECT_EQ(w.FillBuffer(-1, -1), 6);  // only reports
  EXPECT_EQ(w.rawReads.size(), 1u);
  w.ResetReadBuffer();
  EXPECT_EQ(w.BufferedCount(), 0);
  EXPECT_EQ(w.ReadBufferLength(), 32768);
}

TEST(CancellationTokenTest, RegisterOnceAndCancelOnce) {
  TJtCancellationToken t;
  // A lambda converted to a plain function pointer cannot capture, hence the static counter;
  // resetting it keeps repeated runs in one process independent.
  static int calls;
  calls = 0;
  auto cb = [](void*) { ++calls; };
  t.Register(cb, nullptr);
  // The same function with the same argument counts as one registration.
  t.Register(cb, nullptr);
  t.Cancel();
  t.Cancel();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(t.IsCancellationRequested());
  t.Register(cb, nullptr);  // runs at once
  EXPECT_EQ(calls, 2);
  t.Reset();
  EXPECT_FALSE(t.IsCancellationRequested());
  EXPECT_FALSE(t.ThrowIfCancellationRequested());
}

TEST(CancellationTokenTest, CallbackErrorsAggregate) {
  TJtCancellationToken t;
  t.Register([](void*) { throw ArgumentException("first"); }, nullptr);
  t.Register([](void*) { throw EConvertError("second"); }, reinterpret_cast<void*>(1));
  try {
    t.Cancel();
    FAIL();
  } catch (const AggregateException& e) {
    EXPECT_STREQ(e.what(), "first\r\nsecond");
    ASSERT_EQ(e.InnerExceptions().size(), 2u);
    EXPECT_NE(dynamic_cast<ArgumentException*>(e.InnerExceptions()[0].get()), nullptr);
    // The first error did not stop the second callback. The ArgumentException keeps its class,
    // while the EConvertError is held as a plain Exception with its message.
    EXPECT_EQ(typeid(*e.InnerExceptions()[1]), typeid(Exception));
  }
}

}  // namespace
}  // namespace kw::test
