/*
 * Implements streams over a file descriptor and over a byte buffer in memory, behind one interface
 * of Read, Write, Seek and SetSize. The base class builds its size query and its exact-count
 * transfers on those virtual calls, so they work for both kinds. Each stream has one position that
 * reads, writes and seeks share and move. File errors become exceptions that carry the file name
 * and the system's message, while reading at the end of the data just returns 0.
 */
#include "base/KwStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/KwErrors.h"
#include "base/KwFormat.h"

namespace kw {

namespace {

constexpr const char* kReadError = "Stream read error";
constexpr const char* kWriteError = "Stream write error";
constexpr const char* kFileOpenError = "Cannot open file \"%s\". %s";
constexpr const char* kFileCreateError = "Cannot create file \"%s\". %s";
constexpr const char* kFileReadError = "Error reading file \"%s\". %s";
constexpr const char* kFileWriteError = "Error writing file \"%s\". %s";
constexpr const char* kFileSizeError = "Cannot change the size of file \"%s\". %s";
constexpr const char* kFileSeekError = "Cannot seek in file \"%s\". %s";

std::string ErrnoText(int err) {
  char buf[256];
  // This strerror_r returns a pointer that need not point into buf, so the string is made from the
  // return value.
  return std::string(strerror_r(err, buf, sizeof buf));
}

}  // namespace

// The size is found by seeking to the end and back, so the position is unchanged afterwards but
// moves in between; nothing else may use the stream meanwhile.
int64_t TStream::GetSize() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

// Read may deliver less than asked, so it is repeated until count bytes are there. When the data
// ends early this throws, with the bytes read so far already in buffer and the position moved past
// them.
void TStream::ReadBuffer(void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    int32_t n = Read(static_cast<uint8_t*>(buffer) + done, count - done);
    if (n <= 0) throw EReadError(kReadError);
    done += n;
  }
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    int32_t n = Write(static_cast<const uint8_t*>(buffer) + done, count - done);
    // A Write that makes no progress has to end the loop, which would otherwise run forever.
    if (n <= 0) throw EWriteError(kWriteError);
    done += n;
  }
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint16_t mode, uint32_t rights) : fileName_(fileName) {
  if ((mode & fmCreate) == fmCreate) {
    // An existing file is emptied. The rights apply just to a file that is newly made, and the
    // process umask still takes bits away from them.
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(rights));
    if (fd_ < 0) throw EFCreateError(Format(kFileCreateError, {fileName, ErrnoText(errno)}));
    return;
  }
  // The two lowest bits of mode choose the access, and a value that is neither write nor
  // read-write opens for reading. The remaining bits have no effect here.
  int flags = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError(Format(kFileOpenError, {fileName, ErrnoText(errno)}));
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

// A signal may interrupt the call before data arrives, so EINTR is retried. The result may be less
// than count, and 0 means the end of the file.
int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(fd_, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw EReadError(Format(kFileReadError, {fileName_, ErrnoText(errno)}));
  return static_cast<int32_t>(n);
}

// Unlike Read, this goes on until the full count is written, so it returns count or throws.
int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const uint8_t*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as a full disk.
    if (n <= 0) throw EWriteError(Format(kFileWriteError, {fileName_, ErrnoText(n < 0 ? errno : ENOSPC)}));
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError(Format(kFileSeekError, {fileName_, ErrnoText(errno)}));
  return static_cast<int64_t>(r);
}

void TFileStream::SetSize(int64_t newSize) {
  // The seek leaves the position at newSize whether the file grows or shrinks. ftruncate fills a
  // grown part with zeros.
  Seek(newSize, TSeekOrigin::soBeginning);
  if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
    throw EStreamError(Format(kFileSizeError, {fileName_, ErrnoText(errno)}));
}

// ---- TBytesStream ----

int32_t TBytesStream::Read(void* buffer, int32_t count) {
  // Seek may leave the position behind the end; avail is then negative and nothing is read.
  int64_t avail = static_cast<int64_t>(bytes_.size()) - position_;
  if (count <= 0 || avail <= 0) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, avail));
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TBytesStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Writing behind the end grows the buffer and fills the gap with zeros: 3 bytes at position 10
  // of a 4-byte buffer make it 13 long, with zeros at 4 to 9.
  size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? position_
                                                    : static_cast<int64_t>(bytes_.size());
  // A target before the start becomes 0, where the file stream throws. There is no upper limit,
  // and the buffer does not grow until something is written.
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TBytesStream::SetSize(int64_t newSize) {
  bytes_.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
  // Shrinking pulls the position back to the new end, while growing leaves it where it was, unlike
  // in the file stream. A negative size counts as 0.
  if (position_ > newSize) position_ = std::max<int64_t>(0, newSize);
}

}  // namespace kw
