/*
 * Moves bytes between a raw connection and its callers through a growing read buffer and an
 * optional write block. Unread input lies between readPos_ and readCount_; line reads and
 * FillBuffer append to it, and the ReadNoWait pair drains it before asking the connection for
 * more. Raw reads go through Receive, which adds to the reply counter that Write and FlushBuffer
 * reset. Small writes collect only between StartBuffering and FlushBuffer. Neither the buffers nor
 * the reference count are locked, so callers must not use one handler from two threads at once.
 */
#include "base/KwWebStream.h"

#include <algorithm>
#include <cstring>

#include "base/CLRClasses.Encoding.h"
#include "base/KwCancellationToken.h"
#include "base/KwErrors.h"
#include "base/KwFormat.h"
#include "base/KwStream.h"

namespace kw {

namespace {
const char* const kLineTooLarge = "Read string is too large to process";
const char* const kReadNoWaitInternal = "ReadNoWait internal error";
}  // namespace

// writeBuffer_ stays empty here; StartBuffering allocates it on first use.
TKwWebHandler::TKwWebHandler() : scratch_(kBufferStep), readBuffer_(kBufferStep) {}

void TKwWebHandler::Release(TKwWebHandler* handler) {
  if (!handler) return;
  if (handler->refCount_ <= 0)
    throw EAssertionFailed(Format("%s.Free RefCount = %d", {handler->HandlerClassName(), handler->refCount_}), "KwVio",
                           __LINE__);
  if (handler->refCount_ == 1) {
    // Zeroed before the delete, so a nested Release during destruction meets the assertion above
    // instead of deleting twice.
    handler->refCount_ = 0;
    delete handler;
    return;
  }
  --handler->refCount_;
}

bool TKwWebHandler::WaitForData(int32_t) { return readCount_ > readPos_; }

int32_t TKwWebHandler::Receive(uint8_t* buffer, int32_t offset, int32_t count) {
  const int32_t got = ReadRaw(buffer, offset, count);
  // Results of 0 or less mean end or error and must not lower the count.
  if (got > 0) replyBytes_ += got;
  return got;
}

int32_t TKwWebHandler::Write(const uint8_t* buffer, int32_t offset, int32_t count) {
  replyBytes_ = 0;  // what comes next answers these bytes
  if (!buffering_) return WriteRaw(buffer, offset, count);
  int32_t total = count;
  // With nothing pending, a block of 16384 bytes or more gains nothing from a copy and goes
  // straight out.
  if (writeFill_ == 0 && count >= kWriteBlock) {
    WriteRaw(buffer, offset, count);
    return total;
  }
  // Tops up the block so that bytes leave in order. With 16000 pending and 20000 new, 384 complete
  // the block, it is sent, and the other 19616 go out directly; with 5000 new, the remaining 4616
  // start the next block.
  int32_t n = std::min(count, kWriteBlock - writeFill_);
  std::memcpy(writeBuffer_.data() + writeFill_, buffer + offset, static_cast<size_t>(n));
  writeFill_ += n;
  offset += n;
  count -= n;
  if (writeFill_ == kWriteBlock) {
    WriteRaw(writeBuffer_.data(), 0, kWriteBlock);
    writeFill_ = 0;
    if (count >= kWriteDirectAfterFlush) {
      WriteRaw(buffer, offset, count);
    } else if (count > 0) {
      // The rest is below kWriteDirectAfterFlush, hence smaller than the block, and always fits.
      std::memcpy(writeBuffer_.data(), buffer + offset, static_cast<size_t>(count));
      writeFill_ = count;
    }
  }
  return total;
}

int32_t TKwWebHandler::WriteBytes(const std::vector<uint8_t>& bytes) {
  return Write(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
}

void TKwWebHandler::WriteLine(const std::string& text, const Encoding* encoding) {
  if (encoding && encoding != Encoding::UTF8()) {
    TBytes bytes = encoding->GetBytes(text + "\r\n");
    Write(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    return;
  }
  size_t n = text.size() + 2;
  // Grows to four times the need, so slightly longer lines that follow don't reallocate again.
  if (scratch_.size() < n) scratch_.resize(n * 4);
  std::memcpy(scratch_.data(), text.data(), text.size());
  scratch_[text.size()] = '\r';
  scratch_[text.size() + 1] = '\n';
  Write(scratch_.data(), 0, static_cast<int32_t>(n));
}

void TKwWebHandler::StartBuffering() {
  // Skipped while bytes are pending, because assign would wipe them.
  if (writeFill_ == 0) writeBuffer_.assign(kWriteBlock, 0);
  buffering_ = true;
}

void TKwWebHandler::FlushBuffer() {
  replyBytes_ = 0;
  buffering_ = false;
  if (writeFill_ > 0) {
    int32_t n = writeFill_;
    // Cleared before the raw write, so bytes are not sent a second time if WriteRaw throws.
    writeFill_ = 0;
    WriteRaw(writeBuffer_.data(), 0, n);
  }
}

void TKwWebHandler::ResetReadBuffer() {
  readBuffer_.assign(kBufferStep, 0);
  readPos_ = 0;
  readCount_ = 0;
}

int32_t TKwWebHandler::FillBuffer(int32_t count, int32_t timeoutMs) {
  // Makes at most one receive, so the answer can still be below count. A negative timeout skips
  // WaitForData and goes straight to the receive.
  if (readCount_ - readPos_ < count) {
    if (timeoutMs < 0 || WaitForData(timeoutMs)) {
      if (static_cast<int64_t>(readCount_) + count > static_cast<int64_t>(readBuffer_.size()))
        readBuffer_.resize(readBuffer_.size() + kBufferStep);
      // At least count or one whole kBufferStep is free here. With readCount_ 32000 and count
      // 1000, 33000 exceeds 32768, the buffer grows to 65536 and 33536 bytes are free.
      int32_t free = static_cast<int32_t>(readBuffer_.size()) - readCount_;
      int32_t got = Receive(readBuffer_.data(), readCount_, free);
      if (got > 0) readCount_ += got;
    }
  }
  return readCount_ - readPos_;
}

void TKwWebHandler::CompactReadBuffer() {
  if (readPos_ >= readCount_) {
    readPos_ = 0;
    readCount_ = 0;
  } else if (readPos_ >= kBufferStep) {
    // Moving only after a full step has been consumed spares small reads a copy each time. The
    // ranges may overlap, hence memmove.
    std::memmove(readBuffer_.data(), readBuffer_.data() + readPos_,
                 static_cast<size_t>(readCount_ - readPos_));
    readCount_ -= readPos_;
    readPos_ = 0;
  }
}

int32_t TKwWebHandler::ReadFromBuffer(uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t unread = readCount_ - readPos_;
  if (count <= 0 || unread <= 0) return 0;
  int32_t n = std::min(count, unread);
  if (buffer) std::memcpy(buffer + offset, readBuffer_.data() + readPos_, static_cast<size_t>(n));
  readPos_ += n;
  CompactReadBuffer();
  return n;
}

int32_t TKwWebHandler::ReadFromBufferToStream(TStream* stream, int32_t count) {
  KW_ASSERT(stream != nullptr, "KwVio");
  int32_t unread = readCount_ - readPos_;
  if (count <= 0 || unread <= 0) return 0;
  int32_t n = std::min(count, unread);
  stream->Write(readBuffer_.data() + readPos_, n);
  // Advanced only after the stream took the bytes; if its Write throws, they remain unread.
  readPos_ += n;
  CompactReadBuffer();
  return n;
}

int32_t TKwWebHandler::ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count) {
  int32_t n = ReadFromBuffer(buffer, offset, count);
  if (count - n <= 0) return n;
  // The buffer has to be empty here, since the refill below starts at index 0 and would overwrite
  // unread bytes.
  if (readCount_ > readPos_) throw Exception(kReadNoWaitInternal);
  int32_t want = count - n;
  // With 1000 bytes buffered and 5000 asked, the missing 4000 are received directly behind the
  // first 1000. A null buffer has no target, so dropped bytes pass through the read buffer.
  if (buffer && want >= kDirectReadThreshold) {
    int32_t got = Receive(buffer, offset + n, want);
    if (got > 0) n += got;
    return n;
  }
  readPos_ = 0;
  readCount_ = 0;
  // Asks for a whole buffer even for a small request; the surplus serves later reads.
  int32_t got = Receive(readBuffer_.data(), 0, static_cast<int32_t>(readBuffer_.size()));
  if (got <= 0) return n;
  readCount_ = got;
  return n + ReadFromBuffer(buffer, offset + n, want);
}

int32_t TKwWebHandler::ReadNoWaitToStream(TStream* stream, int32_t count) {
  KW_ASSERT(stream != nullptr, "KwVio");
  int32_t n = ReadFromBufferToStream(stream, count);
  if (count - n <= 0) return n;
  if (readCount_ > readPos_) throw Exception(kReadNoWaitInternal);
  readPos_ = 0;
  readCount_ = 0;
  int32_t got = Receive(readBuffer_.data(), 0, static_cast<int32_t>(readBuffer_.size()));
  if (got <= 0) return n;
  readCount_ = got;
  return n + ReadFromBufferToStream(stream, count - n);
}

void TKwWebHandler::ReadLineEncoded(std::string& text, const Encoding* encoding,
                                    TJtCancellationToken* token) {
  text.clear();
  if (!IsConnected()) return;
  // Start of the bytes not yet searched, so a long line is not rescanned from its beginning after
  // each receive.
  int32_t scan = readPos_;
  for (;;) {
    // A CR at the end of one read pairs with an LF at the start of the next.
    int32_t from = std::max(readPos_, scan - 1);
    // Fetched anew on each pass, as the resize below can move the storage.
    const uint8_t* base = readBuffer_.data();
    for (int32_t i = from; i + 1 < readCount_; ++i) {
      if (base[i] == '\r' && base[i + 1] == '\n') {
        if (encoding && encoding != Encoding::UTF8()) {
          TBytes line(base + readPos_, base + i);
          text = encoding->GetString(line);
        } else {
          text.assign(reinterpret_cast<const char*>(base + readPos_), static_cast<size_t>(i - readPos_));
        }
        readPos_ = i + 2;
        CompactReadBuffer();
        return;
      }
    }
    scan = readCount_;
    if (readCount_ >= kMaxLineBuffer) throw Exception(kLineTooLarge);
    if (readCount_ >= static_cast<int32_t>(readBuffer_.size()))
      readBuffer_.resize(readBuffer_.size() + kBufferStep);
    int32_t free = static_cast<int32_t>(readBuffer_.size()) - readCount_;
    int32_t got = Receive(readBuffer_.data(), readCount_, free);
    if (got <= 0) {
      // An unfinished line stays in the buffer, because readPos_ has not moved.
      ConnectionLost();
      KW_ASSERT(false, "KwVio");  // ConnectionLost must raise
    }
    readCount_ += got;
    // Checked after the new bytes are counted in, so a cancelled read loses nothing that arrived.
    if (token) token->ThrowIfCancellationRequested();
  }
}

}  // namespace kw
