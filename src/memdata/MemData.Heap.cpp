/*
 * Hands out reference-counted buffers for strings, each behind a six-byte header with its size and
 * reference word. Requests up to 2000 bytes come from the free list of their size class or are cut
 * from the newest block; larger ones are allocated singly. The last DisposeBuf puts a small buffer
 * back on its list and frees a large one. Clear drops all small buffers at once by resetting
 * blocks and lists, so pointers to them must not be used afterwards. When the heap is thread safe,
 * a recursive mutex guards allocation, reference changes and Clear.
 */
#include "memdata/MemData.Heap.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "memdata/MemData.Errors.h"
#include "memdata/MemData.LargeMemory.h"
#include "memdata/MemData.Text.h"

namespace kw {

namespace {

uint8_t* HeaderOf(const void* buf) {
  return static_cast<uint8_t*>(const_cast<void*>(buf)) - TStringHeap::kHeaderSize;
}
// The header fields go through memcpy because headers follow each other at multiples of 8 plus 6
// bytes, so an int32 may lie at an address not divisible by 4.
int32_t GetSizeField(const uint8_t* hdr) {
  int32_t v;
  std::memcpy(&v, hdr, 4);
  return v;
}
void SetSizeField(uint8_t* hdr, int32_t v) { std::memcpy(hdr, &v, 4); }
uint16_t GetRef(const uint8_t* hdr) {
  uint16_t v;
  std::memcpy(&v, hdr + 4, 2);
  return v;
}
void SetRef(uint8_t* hdr, uint16_t v) { std::memcpy(hdr + 4, &v, 2); }
uint8_t* GetLink(const uint8_t* p) {
  uint8_t* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void SetLink(uint8_t* p, uint8_t* v) { std::memcpy(p, &v, sizeof v); }

void* RawAlloc(size_t n) {
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// Holds the heap's mutex for a scope. Without a mutex it does nothing, so the same code serves
// both modes.
struct TStringHeap::Guard {
  explicit Guard(TStringHeap& h) : m(h.lock_.get()) {
    if (m) m->lock();
  }
  ~Guard() {
    if (m) m->unlock();
  }
  std::recursive_mutex* m;
};

TStringHeap::TStringHeap() = default;

// Frees the blocks only. Buffers above 2000 bytes are on no list here, so their owners must
// dispose of them before the heap goes.
TStringHeap::~TStringHeap() {
  while (root_) {
    uint8_t* next = GetLink(root_);
    FreeBlockMemory(root_);
    root_ = next;
  }
}

int32_t TStringHeap::BufSize(const void* buf) { return GetSizeField(HeaderOf(buf)); }
uint16_t TStringHeap::RefWord(const void* buf) { return GetRef(HeaderOf(buf)); }

int32_t TStringHeap::BlockCount() const {
  int32_t n = 0;
  for (uint8_t* b = root_; b; b = GetLink(b)) ++n;
  return n;
}

// The presence of lock_ is what NewBuf and Guard test. Switch modes only while no other thread
// uses the heap, because turning it off destroys the mutex.
void TStringHeap::SetThreadSafe(bool value) {
  if (value == threadSafe_) return;
  threadSafe_ = value;
  if (value) {
    KW_ASSERT(!lock_, "MemData");
    lock_ = std::make_unique<std::recursive_mutex>();
  } else {
    lock_.reset();
  }
}

void TStringHeap::NewBlock() {
  // A large block is one 2 MiB unit with the allocator's prefix.
  const bool large = smallBlocks_ >= kSmallBlocksBeforeLarge;
  const size_t size = large ? kLargeBlockSize - kLargeBlockPrefix : kBlockSize;
  auto* block = static_cast<uint8_t*>(AllocBlockMemory(size));
  SetLink(block, root_);
  root_ = block;
  if (!large) ++smallBlocks_;
  // The first 8 bytes hold the link to the older block: 16384 - 8 leaves 16376 usable bytes, and a
  // large block leaves 2097152 - 16 - 8 = 2097128.
  blockDataSize_ = static_cast<int32_t>(size) - 8;
  freeSize_ = blockDataSize_;
}

void TStringHeap::PushFree(uint8_t* hdr, int cls) {
  // The link lies in the unused payload, which has at least 8 bytes, so the header keeps its size
  // and free mark.
  SetLink(hdr + kHeaderSize, smallTab_[cls]);
  smallTab_[cls] = hdr;
  if (cls > freeClassTop_) freeClassTop_ = cls;
}

void* TStringHeap::NewBufSlow(int32_t size) {
  if (size <= 0) return nullptr;
  Guard g(*this);
  return NewBufLocked(size);
}

void* TStringHeap::NewBufLocked(int32_t size) {
  empty_ = false;
  // Rounds up to units of 8: 13 bytes give class 2 (16 bytes), while 2001 give class 251 and so a
  // separate allocation.
  int cls = (size + 7) / 8;
  if (cls > kSmallClasses) {
    auto* hdr = static_cast<uint8_t*>(RawAlloc(static_cast<size_t>(size) + kHeaderSize));
    SetSizeField(hdr, size);
    SetRef(hdr, kRefOne);
    hasLargeBuffers_ = true;
    return hdr + kHeaderSize;
  }
  if (uint8_t* hdr = smallTab_[cls]) {
    smallTab_[cls] = GetLink(hdr + kHeaderSize);
    // A listed buffer carries kRefFree, so adding one makes it kRefOne.
    SetRef(hdr, static_cast<uint16_t>(GetRef(hdr) + 1));
    return hdr + kHeaderSize;
  }
  int need = cls * 8;
  if (!root_) NewBlock();
  if (freeSize_ < need + kHeaderSize) {
    // The rest of the block becomes one free buffer of its class.
    int r = (freeSize_ - kHeaderSize) / 8;
    // With 50 bytes free and 48 needed, 54 do not fit; r = 44 / 8 = 5 puts a 40-byte buffer on
    // list 5. As need is at most 2000, r stays below 250.
    if (r > 0) {
      uint8_t* hdr = root_ + 8 + blockDataSize_ - freeSize_;
      SetSizeField(hdr, r * 8);
      SetRef(hdr, kRefFree);
      PushFree(hdr, r);
    }
    NewBlock();
  }
  uint8_t* hdr = root_ + 8 + blockDataSize_ - freeSize_;
  SetSizeField(hdr, need);
  freeSize_ -= need + kHeaderSize;
  if (freeSize_ < kHeaderSize + 8) {
    // Too small for another buffer: this one takes the rest.
    int extra = freeSize_ / 8 * 8;
    // With 12 bytes left, a 16-byte buffer grows to 24 and later returns to class 3. Growth stops
    // at 2000, because DisposeBufLocked would take a greater size for a single allocation and pass
    // an address inside a block to free.
    if (need + extra <= kSmallClasses * 8) SetSizeField(hdr, need + extra);
    NewBlock();
  }
  SetRef(hdr, kRefOne);
  return hdr + kHeaderSize;
}

void TStringHeap::DisposeBuf(void* buf) {
  if (!buf) return;
  Guard g(*this);
  DisposeBufLocked(buf);
}

void TStringHeap::DisposeBufLocked(void* buf) {
  uint8_t* hdr = HeaderOf(buf);
  uint16_t ref = GetRef(hdr);
  // A buffer already on a free list has kRefFree (100), so disposing of it twice fails here
  // instead of linking it twice.
  KW_MEMDATA_CHECK(ref >= kRefOne, "DisposeBuf failed");
  if (ref > kRefOne) {
    SetRef(hdr, static_cast<uint16_t>(ref - 1));
    return;
  }
  SetRef(hdr, kRefFree);
  int cls = (GetSizeField(hdr) + 7) / 8;
  KW_MEMDATA_CHECK(cls != 0, "SmallTab in DisposeBuf failed");
  if (cls <= kSmallClasses)
    PushFree(hdr, cls);
  else
    std::free(hdr);
}

void TStringHeap::AddRef(void* buf) {
  if (!buf) return;
  // Taken under the lock like DisposeBuf: both change the same word.
  Guard g(*this);
  uint8_t* hdr = HeaderOf(buf);
  uint16_t ref = GetRef(hdr);
  KW_MEMDATA_CHECK(ref >= kRefOne, "AddRefStr failed");
  SetRef(hdr, static_cast<uint16_t>(ref + 1));
}

void TStringHeap::Clear() {
  if (empty_) return;
  Guard g(*this);
  ClearLocked();
}

void TStringHeap::ClearLocked() {
  // One block is kept for the next fill: a record set refilled per query
  // would otherwise free and allocate it each time.
  // A large block is not kept: the heap starts small again.
  uint8_t* rest = root_;
  // blockDataSize_ describes root_, the newest block, so it tells whether that block is small
  // enough to keep. The kept one counts as the first small block again.
  if (root_ && blockDataSize_ == kBlockDataSize) {
    rest = GetLink(root_);
    SetLink(root_, nullptr);
    smallBlocks_ = 1;
  } else {
    root_ = nullptr;
    smallBlocks_ = 0;
  }
  while (rest) {
    uint8_t* next = GetLink(rest);
    FreeBlockMemory(rest);
    rest = next;
  }
  blockDataSize_ = kBlockDataSize;
  freeSize_ = kBlockDataSize;
  // Only the classes that ever held a free buffer have a list to drop.
  for (int cls = 1; cls <= freeClassTop_; ++cls) smallTab_[cls] = nullptr;
  freeClassTop_ = 0;
  empty_ = true;
  hasLargeBuffers_ = false;
}

char* TStringHeap::AllocStr(const char* text, int32_t length) {
  if (!text) return nullptr;
  // Length 0 still yields a one-byte request, so an empty text gives a real buffer holding just
  // the NUL, and only a null text gives nullptr.
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  auto* p = static_cast<char*>(NewBuf(length + 1));
  if (length > 0) std::memcpy(p, text, static_cast<size_t>(length));
  p[length] = 0;
  return p;
}

char* TStringHeap::AllocTrimmedStr(const char* text, int32_t& length) {
  if (!text) return nullptr;
  // Unlike in AllocStr, a negative length counts as 0 here and is not measured.
  const auto n = static_cast<int32_t>(memdata_detail::TrimmedLength(text, length > 0 ? static_cast<size_t>(length) : 0));
  length = n;
  auto* p = static_cast<char*>(NewBuf(n + 1));
  if (n > 0) std::memcpy(p, text, static_cast<size_t>(n));
  p[n] = 0;
  return p;
}

char16_t* TStringHeap::AllocWideStr(const char16_t* text, int32_t length) {
  if (!text) return nullptr;
  if (length < 0) {
    length = 0;
    while (text[length]) ++length;
  }
  // Length counts units, NewBuf takes bytes: 3 units need 2 * 3 + 2 = 8.
  auto* p = static_cast<char16_t*>(NewBuf(2 * length + 2));
  if (length > 0) std::memcpy(p, text, static_cast<size_t>(length) * 2);
  std::memset(reinterpret_cast<char*>(p) + 2 * length, 0, 2);
  return p;
}

char16_t* TStringHeap::AllocTrimmedWideStr(const char16_t* text, int32_t& length) {
  if (!text) return nullptr;
  const auto n = static_cast<int32_t>(memdata_detail::TrimmedLengthW(text, length > 0 ? static_cast<size_t>(length) : 0));
  length = n;
  auto* p = static_cast<char16_t*>(NewBuf(2 * n + 2));
  if (n > 0) std::memcpy(p, text, static_cast<size_t>(n) * 2);
  std::memset(reinterpret_cast<char*>(p) + 2 * n, 0, 2);
  return p;
}

}  // namespace kw
