// String heap: small reference-counted buffers carved from blocks in 250
// size classes of 8 bytes, larger buffers allocated singly. Blocks are
// 16 KiB; a heap that has filled kSmallBlocksBeforeLarge of them goes on in
// blocks of 2 MiB.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace kw {

class TStringHeap {
 public:
  static constexpr int kSmallClasses = 250;
  static constexpr int kBlockSize = 16384;       // bytes allocated per block
  static constexpr int kBlockDataSize = 16376;   // usable bytes of a block
  static constexpr int kSmallBlocksBeforeLarge = 64;
  static constexpr int kHeaderSize = 6;          // Size (int32) + RefWord (uint16)
  static constexpr uint16_t kRefFree = 100;      // on a free list
  static constexpr uint16_t kRefOne = 101;       // one owner

  TStringHeap();
  ~TStringHeap();
  TStringHeap(const TStringHeap&) = delete;
  TStringHeap& operator=(const TStringHeap&) = delete;

  // A buffer of at least size bytes with one reference; nullptr for size <= 0.
  // Inline for the fetch's common case: a heap without a lock cuts a small
  // buffer from its block when its class has no free one and the block
  // keeps room for another after it.
  void* NewBuf(int32_t size) {
    if (size > 0 && size <= kSmallClasses * 8 && !lock_) {
      const int32_t need = (size + 7) / 8 * 8;
      if (!smallTab_[need / 8] && root_ && freeSize_ >= need + 2 * kHeaderSize + 8) {
        uint8_t* hdr = root_ + 8 + blockDataSize_ - freeSize_;
        const uint16_t ref = kRefOne;
        std::memcpy(hdr, &need, 4);
        std::memcpy(hdr + 4, &ref, 2);
        freeSize_ -= need + kHeaderSize;
        empty_ = false;
        return hdr + kHeaderSize;
      }
    }
    return NewBufSlow(size);
  }
  // Drops one reference; nullptr does nothing.
  void DisposeBuf(void* buf);
  // Adds one reference; nullptr does nothing.
  void AddRef(void* buf);
  // Drops every buffer; one empty block is kept for reuse (large buffers
  // belong to their owners).
  void Clear();

  // Copies length bytes (negative: up to the NUL) and a NUL.
  char* AllocStr(const char* text, int32_t length);
  // As AllocStr without trailing blanks and NULs; length gets the kept count.
  char* AllocTrimmedStr(const char* text, int32_t& length);
  // Copies length UTF-16 units (negative: up to the 16-bit NUL) and a NUL.
  char16_t* AllocWideStr(const char16_t* text, int32_t length);
  char16_t* AllocTrimmedWideStr(const char16_t* text, int32_t& length);

  void SetThreadSafe(bool value);
  bool ThreadSafe() const { return threadSafe_; }
  bool Empty() const { return empty_; }
  bool HasLargeBuffers() const { return hasLargeBuffers_; }

  // Number of blocks held now (at most one after Clear).
  int32_t BlockCount() const;

  // Header access (for tests and the converters).
  static int32_t BufSize(const void* buf);
  static uint16_t RefWord(const void* buf);

 private:
  struct Guard;
  void* NewBufSlow(int32_t size);
  void* NewBufLocked(int32_t size);
  void DisposeBufLocked(void* buf);
  void ClearLocked();
  void NewBlock();
  void PushFree(uint8_t* hdr, int cls);

  uint8_t* smallTab_[kSmallClasses + 1] = {};  // header addresses, 1..250
  int freeClassTop_ = 0;                         // highest class with a free list since Clear
  int32_t freeSize_ = kBlockDataSize;
  int32_t blockDataSize_ = kBlockDataSize;  // usable bytes of root_
  int32_t smallBlocks_ = 0;                 // 16 KiB blocks since Clear
  uint8_t* root_ = nullptr;
  bool empty_ = true;
  bool hasLargeBuffers_ = false;
  bool threadSafe_ = false;
  std::unique_ptr<std::recursive_mutex> lock_;
};

}  // namespace kw
