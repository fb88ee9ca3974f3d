// The values of a packed define (kAttrPackedValues): text and raw bytes
// back to back in chunks that never move, so that the caller's place of a
// row can hold the address of its value. A fetch of short texts then
// touches a few pages instead of one a value, whatever the column's
// declared size. The chunks are kept for the statement's later calls.
// With an owner (kAttrPackedOwner) the values go into the owner's room
// instead, and the chunks only hold values on their way there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "oracle/client/OraPackedValueOwner.h"

namespace kw {

class TNetValueStore {
 public:
  // Room for n bytes, at an even address (UTF-16 text is read in place);
  // valid until the next Rewind.
  [[gnu::always_inline]] uint8_t* Take(size_t n) {
    n = (n + 1) & ~size_t(1);
    if (n > left_) NextChunk(n);
    uint8_t* at = next_;
    next_ += n;
    left_ -= n;
    return at;
  }
  // The unused tail of the last Take goes back (an even count of it).
  void GiveBack(size_t n) {
    n &= ~size_t(1);
    next_ -= n;
    left_ += n;
  }
  // A new call: the values of the last one are no longer wanted. Chunks
  // beyond the first few are freed, so that one fetch of long values does
  // not hold their room for the statement's life.
  void Rewind() {
    if (chunks_.size() > kKeptChunks) chunks_.resize(kKeptChunks);
    current_ = 0;
    next_ = nullptr;
    left_ = 0;
    if (!chunks_.empty()) Enter(0);
  }
  size_t ChunkCount() const { return chunks_.size(); }

  // The room the define's caller gives (nullptr: none), which must outlive
  // the store.
  void SetOwner(const TPackedValueOwner* owner) { owner_ = owner; }
  bool Owned() const { return owner_ != nullptr; }
  // Room for a value of n bytes where it stays: the owner's, else Take's.
  [[gnu::always_inline]] uint8_t* Place(size_t n) { return owner_ ? owner_->Take(owner_->Context, n) : Take(n); }
  // Room of the owner's for n bytes (Owned only).
  uint8_t* TakeOwned(size_t n) { return owner_->Take(owner_->Context, n); }

  static constexpr size_t kChunkSize = 64 * 1024;
  static constexpr size_t kKeptChunks = 16;

 private:
  struct TChunk {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Size = 0;
  };
  void Enter(size_t i) {
    current_ = i;
    next_ = chunks_[i].Bytes.get();
    left_ = chunks_[i].Size;
  }
  // The next kept chunk that holds n bytes, or a new one in its place.
  [[gnu::noinline]] void NextChunk(size_t n) {
    const size_t i = next_ == nullptr ? 0 : current_ + 1;
    if (i < chunks_.size() && chunks_[i].Size >= n) {
      Enter(i);
      return;
    }
    TChunk chunk;
    chunk.Size = n > kChunkSize ? n : kChunkSize;
    chunk.Bytes.reset(new uint8_t[chunk.Size]);
    if (i < chunks_.size())
      chunks_[i] = std::move(chunk);
    else
      chunks_.push_back(std::move(chunk));
    Enter(i);
  }

  std::vector<TChunk> chunks_;
  size_t current_ = 0;
  uint8_t* next_ = nullptr;  // nullptr: no chunk entered since Rewind
  size_t left_ = 0;
  const TPackedValueOwner* owner_ = nullptr;
};

}  // namespace kw
