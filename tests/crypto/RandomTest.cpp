// The LFSR random generator.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "CryptoTestUtil.h"
#include "crypto/KwRNG.h"

using namespace kw;
using namespace kwtest;

TEST(RandomTest, SeededSequencesRepeat) {
  TJtRandomLFSR g;
  EXPECT_EQ(g.RegisterSize(), 128u);
  Bytes seed = Text("seed bytes for the test");
  g.Seed(seed.data(), 0, int32_t(seed.size()));
  Bytes a(100), b(37);
  g.Random(a.data(), 100);
  g.Random(b.data(), 37);
  // Seeding with the same bytes must restart the sequence whichever of the two seeding calls is
  // used. The requests are repeated with the same sizes, 100 and then 37.
  g.SeedFromBytes(seed);
  Bytes c(100), d(37);
  g.Random(c.data(), 100);
  g.Random(d.data(), 37);
  EXPECT_EQ(a, c);
  EXPECT_EQ(b, d);
  // Another generator has its own whitening key: different bytes.
  TJtRandomLFSR other;
  other.SeedFromBytes(seed);
  Bytes e(100);
  other.Random(e.data(), 100);
  EXPECT_NE(a, e);
}

TEST(RandomTest, SeventeenthByteFoldsOntoTheFirst) {
  TJtRandomLFSR g;
  Bytes seed17(17);
  for (size_t i = 0; i < 17; ++i) seed17[i] = uint8_t(i * 7 + 1);
  Bytes seed16(seed17.begin(), seed17.begin() + 16);
  // Byte 16 is added to byte 0 modulo 256. Here that is 113 + 1 = 114, so the 16-byte seed must
  // give the same stream as the 17-byte one.
  seed16[0] = uint8_t(seed16[0] + seed17[16]);
  g.SeedFromBytes(seed17);
  Bytes a(64);
  g.Random(a.data(), 64);
  g.SeedFromBytes(seed16);
  Bytes b(64);
  g.Random(b.data(), 64);
  EXPECT_EQ(a, b);
}

TEST(RandomTest, ZeroBytesChangeNothingAndCounterCounts) {
  TJtRandomLFSR g;
  g.SeedFromBytes(Text("x"));
  uint32_t before = g.ByteCounter();
  uint8_t none[1] = {0x55};
  g.Random(none, 0);
  // A negative count is treated like zero: the buffer, the counter and the stream stay as they
  // were.
  g.Random(none, -5);
  EXPECT_EQ(none[0], 0x55);
  EXPECT_EQ(g.ByteCounter(), before);
  // The stream after a zero-byte call is the stream without it.
  Bytes a(16);
  g.Random(a.data(), 16);
  EXPECT_EQ(g.ByteCounter(), before + 16);
  g.SeedFromBytes(Text("x"));
  g.Random(none, 0);
  Bytes b(16);
  g.Random(b.data(), 16);
  EXPECT_EQ(a, b);
  std::vector<uint8_t> bytes(4, 0);
  // Writing 6 bytes from index 2 needs 8 elements, so the vector of 4 is grown.
  g.RandomBytes(bytes, 2, 6);
  EXPECT_EQ(bytes.size(), 8u);
}

TEST(RandomTest, DeterministicResetAndClockSeeding) {
  TJtRandomLFSR g;
  g.Seed(nullptr, 0, 0);
  Bytes a(32);
  g.Random(a.data(), 32);
  g.Seed(nullptr, 0, 0);
  Bytes b(32);
  g.Random(b.data(), 32);
  EXPECT_EQ(a, b);
  // A count of 0 resets to a fixed state, whereas -1 must give a different stream.
  g.Seed(nullptr, 0, -1);
  Bytes c(32);
  g.Random(c.data(), 32);
  EXPECT_NE(a, c);
  std::istringstream stream("stream seed");
  g.SeedFromStream(stream);
  Bytes d(32);
  g.Random(d.data(), 32);
  g.SeedFromBytes(Text("stream seed"));
  Bytes e(32);
  g.Random(e.data(), 32);
  EXPECT_EQ(d, e);
}

TEST(RandomTest, OutputLooksUniform) {
  TJtRandomLFSR g;
  Bytes data(1 << 16);
  g.Random(data.data(), int32_t(data.size()));
  size_t counts[256] = {};
  for (uint8_t x : data) ++counts[x];
  for (size_t n : counts) {
    // 65536 bytes over 256 values average 256 each, with a standard deviation of about 16. The
    // limits lie more than six deviations away, so chance alone hardly ever fails the test.
    EXPECT_GT(n, 150u);
    EXPECT_LT(n, 370u);
  }
}

TEST(RandomTest, SharedGeneratorAcrossThreads) {
  TJtRandomLFSR g;
  std::vector<std::thread> threads;
  std::vector<Bytes> out(4, Bytes(4096));
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread fills its own buffer, 16 * 256 = 4096 bytes, so the generator is the only
      // thing they share. A lost update would leave the counter short of 16384.
      for (int i = 0; i < 16; ++i) g.Random(out[size_t(t)].data() + 256 * i, 256);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(g.ByteCounter(), 4u * 4096u);
  EXPECT_NE(out[0], out[1]);
}
