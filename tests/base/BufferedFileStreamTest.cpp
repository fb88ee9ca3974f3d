#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/KwBufferedFileStream.h"
#include "base/KwErrors.h"

namespace kw {
namespace {

class BufferedFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kw_bfs_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = tmpl;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  void WriteFile(const std::string& content) {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f << content;
  }
  std::string ReadFile() {
    std::ifstream f(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Changes one byte behind the stream's back.
  void Poke(off_t at, char c) {
    int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, &c, 1, at), 1);
    ::close(fd);
  }

  std::string path_;
};

std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST_F(BufferedFileStreamTest, ReadsInWindowsOfBufferSize) {
  const std::string content = Digits(100);
  WriteFile(content);
  TBufferedFileStream s(path_, fmOpenRead, 16);
  std::string seen;
  char c;
  ASSERT_EQ(s.Read(&c, 1), 1);
  seen += c;
  Poke(5, '#');   // inside the window already read: not seen
  Poke(20, '#');  // in the next window: seen when it is filled
  while (s.Read(&c, 1) == 1) seen += c;
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(seen[5], content[5]);
  EXPECT_EQ(seen[20], '#');
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Position(), 100);
}

TEST_F(BufferedFileStreamTest, LargeWriteBypassesBufferInPositionOrder) {
  TBufferedFileStream s(path_, fmCreate, 8);
  s.Write("abc", 3);
  const std::string big = "0123456789";  // >= BufferSize: goes straight to the file
  s.Write(big.data(), static_cast<int32_t>(big.size()));
  s.Write("xyz", 3);
  s.Flush();
  EXPECT_EQ(ReadFile(), "abc0123456789xyz");
  EXPECT_EQ(s.Size(), 16);
}

TEST_F(BufferedFileStreamTest, SeekBeyondWindowNeverWritesStaleBytes) {
  WriteFile(Digits(40));
  {
    TBufferedFileStream s(path_, fmOpenReadWrite, 16);
    s.Write("XY", 2);              // window 0..15 dirty
    s.Seek(30, TSeekOrigin::soBeginning);
    s.Write("Z", 1);
    s.Seek(60, TSeekOrigin::soBeginning);  // past the end of the file
    s.Write("END", 3);
    s.Flush();
  }
  std::string expected = Digits(40);
  expected.replace(0, 2, "XY");
  expected[30] = 'Z';
  expected += std::string(20, '\0') + "END";
  EXPECT_EQ(ReadFile(), expected);
}

TEST_F(BufferedFileStreamTest, DestroyWritesBackAndSeekWithinWindow) {
  WriteFile("hello world");
  {
    TBufferedFileStream s(path_, fmOpenReadWrite, 64);
    s.Seek(6, TSeekOrigin::soBeginning);
    s.Write("W", 1);
    s.Seek(-7, TSeekOrigin::soCurrent);
    char buf[5];
    ASSERT_EQ(s.Read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 11);
  }
  EXPECT_EQ(ReadFile(), "hello World");
}

TEST_F(BufferedFileStreamTest, SetSizeCutsAndKeepsBufferedBytesInOrder) {
  TBufferedFileStream s(path_, fmCreate, 32);
  s.Write("0123456789", 10);
  s.SetSize(4);
  EXPECT_EQ(s.Position(), 4);
  s.Write("ab", 2);
  s.Flush();
  EXPECT_EQ(ReadFile(), "0123ab");
  s.SetSize(8);
  s.Flush();
  EXPECT_EQ(ReadFile(), std::string("0123ab\0\0", 8));
}

TEST_F(BufferedFileStreamTest, LargeReadAndErrors) {
  const std::string content = Digits(50);
  WriteFile(content);
  TBufferedFileStream s(path_, fmOpenRead, 8);
  char c;
  s.Read(&c, 1);
  std::string big(20, '\0');
  EXPECT_EQ(s.Read(big.data(), 20), 20);
  EXPECT_EQ(big, content.substr(1, 20));
  s.Write("x", 1);                         // buffered: the error shows on flush
  EXPECT_THROW(s.Flush(), EWriteError);     // read-only file
  EXPECT_THROW(TBufferedFileStream("/nonexistent/dir/file", fmOpenRead, 8), EFOpenError);
  EXPECT_THROW(TBufferedFileStream("/nonexistent/dir/file", fmCreate, 8), EFCreateError);
}

}  // namespace
}  // namespace kw
