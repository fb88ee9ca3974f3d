/*
 * Serves small reads and writes from one in-memory window of the file. position_ is the caller's
 * position, and bufStart_ to bufEnd_ is the file range the buffer holds; the underlying file
 * position may differ from both. SyncBuffer moves the window: it writes back changes, then
 * realigns the file with position_. The other methods call it when a request does not fit the
 * window or needs the real file.
 */
#include "base/KwBufferedFileStream.h"

#include <algorithm>
#include <cstring>

namespace kw {

TBufferedFileStream::TBufferedFileStream(const std::string& fileName, uint16_t mode, int32_t bufferSize)
    : TBufferedFileStream(fileName, mode, 0666, bufferSize) {}

TBufferedFileStream::TBufferedFileStream(const std::string& fileName, uint16_t mode, uint32_t rights,
                                         int32_t bufferSize)
    : TFileStream(fileName, mode, rights),
      bufferSize_(std::max<int32_t>(bufferSize, 1)),
      buffer_(new uint8_t[static_cast<size_t>(bufferSize_)]),
      readable_((mode & fmCreate) == fmCreate || (mode & 3) != fmOpenWrite) {
  SyncBuffer(true);
}

TBufferedFileStream::~TBufferedFileStream() {
  try {
    SyncBuffer(false);
  } catch (...) {
    // a destructor cannot report it; Flush does
  }
}

void TBufferedFileStream::SyncBuffer(bool refill) {
  if (dirty_) {
    // A refill leaves the file position behind the window, so it must go back to the window's
    // start before the write.
    TFileStream::Seek(bufStart_, TSeekOrigin::soBeginning);
    TFileStream::Write(buffer_.get(), static_cast<int32_t>(bufEnd_ - bufStart_));
    dirty_ = false;
  }
  // Transfers that bypass the buffer rely on this: they start at the current file position.
  TFileStream::Seek(position_, TSeekOrigin::soBeginning);
  bufStart_ = bufEnd_ = position_;
  if (refill && readable_) {
    int32_t got = 0;
    // One read may deliver less than asked, so it repeats until the buffer is full or nothing more
    // comes.
    while (got < bufferSize_) {
      int32_t n = TFileStream::Read(buffer_.get() + got, bufferSize_ - got);
      if (n <= 0) break;
      got += n;
    }
    bufEnd_ = position_ + got;
  }
}

int32_t TBufferedFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Pending changes must reach the file before it is read directly, and the window is left empty
  // so that it cannot go stale.
  if (count >= bufferSize_) {
    SyncBuffer(false);
    int32_t n = TFileStream::Read(buffer, count);
    position_ += n;
    return n;
  }
  if (position_ < bufStart_ || position_ + count > bufEnd_) SyncBuffer(true);
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, bufEnd_ - position_));
  if (n <= 0) return 0;
  std::memcpy(buffer, buffer_.get() + (position_ - bufStart_), static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TBufferedFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (count >= bufferSize_) {
    SyncBuffer(false);
    int32_t n = TFileStream::Write(buffer, count);
    position_ += n;
    return n;
  }
  // Starting exactly at bufEnd_ is allowed and extends the window; starting beyond it would leave
  // a gap of undefined bytes. With a 100-byte buffer at 0, writing 20 bytes at 90 would end at
  // 110, so the window first moves to 90.
  if (position_ < bufStart_ || position_ > bufEnd_ || position_ + count > bufStart_ + bufferSize_) SyncBuffer(true);
  std::memcpy(buffer_.get() + (position_ - bufStart_), buffer, static_cast<size_t>(count));
  dirty_ = true;
  bufEnd_ = std::max(bufEnd_, position_ + count);
  position_ += count;
  return count;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Taken only while SetSize runs, so that a Seek made by the base class moves the real file.
  if (!buffered_) {
    position_ = TFileStream::Seek(offset, origin);
    return position_;
  }
  switch (origin) {
    case TSeekOrigin::soBeginning:
      if (offset < bufStart_ || offset > bufEnd_) SyncBuffer(false);
      position_ = offset;
      break;
    case TSeekOrigin::soCurrent:
      if (position_ + offset < bufStart_ || position_ + offset > bufEnd_) SyncBuffer(false);
      position_ += offset;
      break;
    case TSeekOrigin::soEnd:
      // Unwritten data may extend the file, so it must be written before the end is located.
      SyncBuffer(false);
      position_ = TFileStream::Seek(offset, TSeekOrigin::soEnd);
      break;
  }
  return position_;
}

void TBufferedFileStream::SetSize(int64_t newSize) {
  // Buffered bytes past the new end must not be served or written back after the cut.
  if (newSize < bufEnd_) SyncBuffer(false);
  buffered_ = false;
  try {
    TFileStream::SetSize(newSize);
  } catch (...) {
    buffered_ = true;
    throw;
  }
  buffered_ = true;
}

}  // namespace kw
