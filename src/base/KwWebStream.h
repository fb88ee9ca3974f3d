// Buffered, reference-counted endpoint of one network connection for the
// HTTP client: a read buffer that grows for long lines, CR LF line reads,
// reads that prefer large direct transfers and optional coalescing of
// small writes. A subclass supplies the raw connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kw {

class Encoding;
class TStream;
class TJtCancellationToken;


class TKwWebHandler {
 public:
  static constexpr int32_t kBufferStep = 32768;
  static constexpr int32_t kWriteBlock = 16384;
  static constexpr int32_t kWriteDirectAfterFlush = 14336;
  static constexpr int32_t kDirectReadThreshold = 2048;
  static constexpr int32_t kMaxLineBuffer = 3276800;

  TKwWebHandler();
  virtual ~TKwWebHandler() = default;
  TKwWebHandler(const TKwWebHandler&) = delete;
  TKwWebHandler& operator=(const TKwWebHandler&) = delete;

  int32_t RefCount() const { return refCount_; }
  void AddRef() { ++refCount_; }
  // Callable on nothing. A count of 1 destroys the object; 0 or less fails
  // an internal assertion naming the class and the count.
  static void Release(TKwWebHandler* handler);
  // Class name for messages.
  virtual const char* HandlerClassName() const { return "TKwWebHandler"; }

  // Raw connection, supplied by the subclass.
  virtual int32_t WriteRaw(const uint8_t* buffer, int32_t offset, int32_t count) = 0;
  virtual bool IsConnected() = 0;
  // Raises the transport error; does not return.
  virtual void ConnectionLost() = 0;
  virtual int32_t ReadRaw(uint8_t* buffer, int32_t offset, int32_t count) = 0;
  // Whether unread bytes are buffered; subclasses also wait on the
  // connection when nothing is buffered.
  virtual bool WaitForData(int32_t timeoutMs);

  int32_t Write(const uint8_t* buffer, int32_t offset, int32_t count);
  int32_t WriteBytes(const std::vector<uint8_t>& bytes);
  // Writes the text followed by CR LF in the encoding (none: UTF-8).
  void WriteLine(const std::string& text, const Encoding* encoding = nullptr);
  void StartBuffering();
  void FlushBuffer();
  bool Buffering() const { return buffering_; }

  void ResetReadBuffer();
  // Makes count bytes available if it can; answers the unread bytes.
  int32_t FillBuffer(int32_t count, int32_t timeoutMs);
  // Buffered bytes first, then at most one raw read. A null buffer drops
  // the bytes.
  int32_t ReadNoWait(uint8_t* buffer, int32_t offset, int32_t count);
  int32_t ReadNoWaitToStream(TStream* stream, int32_t count);
  // Reads up to CR LF and answers the line without it (UTF-8). Empty when
  // not connected.
  void ReadLine(std::string& text, TJtCancellationToken* token = nullptr) {
    ReadLineEncoded(text, nullptr, token);
  }
  // The same, decoding the line with the encoding (none: UTF-8).
  void ReadLineEncoded(std::string& text, const Encoding* encoding, TJtCancellationToken* token);
  int32_t ReadFromBuffer(uint8_t* buffer, int32_t offset, int32_t count);
  int32_t ReadFromBufferToStream(TStream* stream, int32_t count);

  int32_t BufferedCount() const { return readCount_ - readPos_; }
  // Bytes received since the last write: how much of a reply came.
  int64_t ReplyBytes() const { return replyBytes_; }
  int32_t ReadBufferLength() const { return static_cast<int32_t>(readBuffer_.size()); }

 private:
  void CompactReadBuffer();
  // ReadRaw, counting what came.
  int32_t Receive(uint8_t* buffer, int32_t offset, int32_t count);

  int32_t refCount_ = 1;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> writeBuffer_;
  int32_t writeFill_ = 0;
  bool buffering_ = false;
  std::vector<uint8_t> readBuffer_;
  int32_t readPos_ = 0;
  int32_t readCount_ = 0;
  int64_t replyBytes_ = 0;
};

}  // namespace kw
