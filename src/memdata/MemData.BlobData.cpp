/*
 * Stores a byte value as a doubly linked chain of heap pieces, each with a capacity and a used
 * length, and reads, writes, resizes and repacks it. The value is the used bytes of the pieces in
 * chain order, so empty pieces may sit in the chain without changing it. Whether the value is null
 * is a separate flag: Clear sets it, Write resets it and CopyTo carries it over. Line-break and
 * text conversions first flatten the chain into one string, and those that change the value then
 * rebuild the chain from the result.
 */
#include "memdata/MemData.BlobData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/KwUtf.h"

#include "memdata/MemData.Errors.h"

namespace kw {

namespace {
// A piece is one allocation with its bytes directly behind the header, so this is also the offset
// of the data.
constexpr size_t kHdr = sizeof(TPieceHeader);
}

TKwBlobData::TKwBlobData() = default;

TKwBlobData::~TKwBlobData() { FreeChain(); }

// The data bytes are left uninitialised and Used starts at 0. The caller owns the piece until it
// is appended.
PPieceHeader TKwBlobData::AllocPiece(int32_t capacity) {
  KW_ASSERT(capacity > 0, "MemData");
  auto* p = static_cast<PPieceHeader>(std::malloc(kHdr + static_cast<size_t>(capacity)));
  if (!p) throw std::bad_alloc();
  p->Owner = nullptr;
  p->Size = capacity;
  p->Used = 0;
  p->Prev = nullptr;
  p->Next = nullptr;
  p->Reserved = 0;
  return p;
}

uint8_t* TKwBlobData::GetPieceData(PPieceHeader piece) {
  return piece ? reinterpret_cast<uint8_t*>(piece) + kHdr : nullptr;
}

int32_t* TKwBlobData::GetPieceUsedPtr(PPieceHeader piece) { return piece ? &piece->Used : nullptr; }

// The piece must not be linked elsewhere, since its links are overwritten. Finding the end walks
// the whole chain, so many appends to a long chain get slow. The null flag is not touched.
void TKwBlobData::AppendPiece(PPieceHeader piece) {
  piece->Owner = this;
  piece->Next = nullptr;
  if (!firstPiece_) {
    piece->Prev = nullptr;
    firstPiece_ = piece;
    return;
  }
  PPieceHeader last = firstPiece_;
  while (last->Next) last = last->Next;
  last->Next = piece;
  piece->Prev = last;
}

// The piece stays allocated and becomes the caller's, with its links and owner reset so that it
// can be appended again.
void TKwBlobData::DeletePiece(PPieceHeader piece) {
  KW_ASSERT(piece->Owner == this, "MemData");
  if (piece->Prev)
    piece->Prev->Next = piece->Next;
  else
    firstPiece_ = piece->Next;
  if (piece->Next) piece->Next->Prev = piece->Prev;
  piece->Prev = piece->Next = nullptr;
  piece->Owner = nullptr;
}

void TKwBlobData::FreePiece(PPieceHeader piece) {
  if (!piece) return;
  // The piece is unlinked from the object recorded as its owner, which need not be the one this
  // was called on.
  if (piece->Owner) static_cast<TKwBlobData*>(piece->Owner)->DeletePiece(piece);
  std::free(piece);
}

// Changes the capacity in place or by moving the piece, and keeps the bytes that still fit. A
// capacity of 0 frees the piece and sets the caller's pointer to null; otherwise the piece must
// not be null.
void TKwBlobData::ReallocPiece(PPieceHeader& piece, int32_t newCapacity) {
  if (newCapacity == 0) {
    FreePiece(piece);
    piece = nullptr;
    return;
  }
  if (newCapacity == piece->Size) return;
  auto* p = static_cast<PPieceHeader>(std::realloc(piece, kHdr + static_cast<size_t>(newCapacity)));
  // When realloc fails, the old block is still valid and linked, so throwing here leaves the chain
  // intact.
  if (!p) throw std::bad_alloc();
  p->Size = newCapacity;
  if (p->Used > newCapacity) p->Used = newCapacity;
  // The block may have moved, so the neighbours, or the head of the chain, must be pointed at the
  // new address.
  if (p->Owner) {
    auto* owner = static_cast<TKwBlobData*>(p->Owner);
    if (p->Prev)
      p->Prev->Next = p;
    else
      owner->firstPiece_ = p;
    if (p->Next) p->Next->Prev = p;
  }
  piece = p;
}

void TKwBlobData::CompressPiece(PPieceHeader& piece) {
  // A piece with no used bytes is resized to 0, which frees it and makes the reference null.
  if (piece && piece->Used < piece->Size) ReallocPiece(piece, piece->Used);
}

void TKwBlobData::CompressPieces() {
  PPieceHeader p = firstPiece_;
  while (p) {
    // The next pointer is read first, because compressing can move or free the current piece.
    PPieceHeader next = p->Next;
    CompressPiece(p);
    p = next;
  }
}

void TKwBlobData::FreeChain() {
  while (firstPiece_) {
    PPieceHeader next = firstPiece_->Next;
    std::free(firstPiece_);
    firstPiece_ = next;
  }
}

// The length is summed from the chain on each call and not stored, so keep the result when it is
// needed repeatedly.
int64_t TKwBlobData::GetSize() const {
  int64_t n = 0;
  for (PPieceHeader p = firstPiece_; p; p = p->Next) n += p->Used;
  return n;
}

void TKwBlobData::SetSize(int64_t newSize) {
  int64_t size = GetSize();
  if (newSize < size) {
    Truncate(newSize);
  } else if (newSize > size) {
    auto add = static_cast<int32_t>(newSize - size);
    // Growth goes into one extra piece of zero bytes: going from 10 to 16 adds a piece of 6.
    PPieceHeader p = AllocPiece(add);
    std::memset(GetPieceData(p), 0, static_cast<size_t>(add));
    p->Used = add;
    AppendPiece(p);
  }
}

void TKwBlobData::Clear() {
  Truncate(0);
  isNull_ = true;
}

// A size of 0 or less frees the chain, but leaves the null flag as it was. Otherwise pieces past
// the cut stay linked with Used at 0, ready for a later Write. With three full pieces of 4 and a
// new size of 6, the used lengths become 4, 2 and 0.
void TKwBlobData::Truncate(int64_t newSize) {
  if (newSize <= 0) {
    FreeChain();
    return;
  }
  int64_t total = 0;
  for (PPieceHeader p = firstPiece_; p; p = p->Next) {
    if (total >= newSize) {
      p->Used = 0;
    } else if (total + p->Used > newSize) {
      p->Used = static_cast<int32_t>(newSize - total);
    }
    total += p->Used;
  }
}

int64_t TKwBlobData::Read(int64_t position, int64_t count, void* dest) const {
  if (!firstPiece_) return 0;
  int64_t size = GetSize();
  if (position > size || position < 0) return 0;
  // A count of 0 means up to the end, and a longer one is cut to what is there.
  if (count == 0 || position + count > size) count = size - position;
  auto* out = static_cast<uint8_t*>(dest);
  int64_t done = 0, total = 0;
  for (PPieceHeader p = firstPiece_; p && done < count; p = p->Next) {
    int64_t start = position + done;
    // The next byte wanted lies in this piece. Reading 4 bytes at position 5 from pieces of 4, 4
    // and 4 takes 3 bytes from the second piece, at offset 1, and 1 byte from the third.
    if (start < total + p->Used) {
      int64_t off = start - total;
      int64_t n = std::min<int64_t>(p->Used - off, count - done);
      std::memcpy(out + done, GetPieceData(p) + off, static_cast<size_t>(n));
      done += n;
    }
    total += p->Used;
  }
  return done;
}

// Overwrites existing bytes and extends the value when the range runs past its end. Suppose one
// piece has 4 of 6 bytes used, and 5 bytes are written at position 3. The piece takes 3 of them
// and becomes full; a new piece takes the other 2, and the size is 8.
void TKwBlobData::Write(int64_t position, int64_t count, const void* source) {
  isNull_ = false;
  int64_t size = GetSize();
  // A position past the end is pulled back to it, so a write does not leave a gap.
  if (position > size) position = size;
  const auto* in = static_cast<const uint8_t*>(source);
  int64_t total = 0;
  PPieceHeader p = firstPiece_;
  PPieceHeader last = nullptr;
  while (position + count > total) {
    if (!p) {
      int64_t cap = std::min<int64_t>(count, MaxPieceSize());
      // Stops the loop when there is nothing to allocate for.
      if (cap <= 0) break;
      p = AllocPiece(static_cast<int32_t>(cap));
      p->Owner = this;
      p->Prev = last;
      if (last)
        last->Next = p;
      else
        firstPiece_ = p;
    }
    // Spare capacity is filled only in the piece that holds the end of the
    // value (or an empty one after it); in a piece followed by more bytes
    // it would put the new bytes in front of them instead of over them.
    const int64_t room = total + p->Used >= size ? p->Size : p->Used;
    if (total + room > position) {
      int64_t off = position > total ? position - total : 0;
      // Starting beyond the used bytes would leave uninitialised bytes inside the value.
      KW_ASSERT(off <= p->Used, "MemData");
      int64_t srcPos = total + off - position;
      int64_t n = std::min<int64_t>(room - off, position + count - (total + off));
      if (n > 0) {
        std::memcpy(GetPieceData(p) + off, in + srcPos, static_cast<size_t>(n));
        if (p->Used < off + n) {
          // The running size must follow the growth, because the test for the end of the value
          // uses it for the next piece.
          size += off + n - p->Used;
          p->Used = static_cast<int32_t>(off + n);
        }
      }
    }
    total += p->Used;
    last = p;
    p = p->Next;
  }
}

std::string TKwBlobData::Bytes() const {
  std::string s;
  s.reserve(static_cast<size_t>(GetSize()));
  for (PPieceHeader p = firstPiece_; p; p = p->Next)
    s.append(reinterpret_cast<const char*>(GetPieceData(p)), static_cast<size_t>(p->Used));
  return s;
}

// The old chain is freed first, so data must not point into it. The last piece gets just the
// capacity it needs: 10 bytes with a capacity of 4 give pieces of 4, 4 and 2.
void TKwBlobData::ReplaceChain(std::string_view data, int32_t capacity) {
  FreeChain();
  size_t pos = 0;
  while (pos < data.size()) {
    size_t rest = data.size() - pos;
    size_t cap = std::min<size_t>(rest, static_cast<size_t>(capacity));
    PPieceHeader p = AllocPiece(static_cast<int32_t>(cap));
    std::memcpy(GetPieceData(p), data.data() + pos, cap);
    p->Used = static_cast<int32_t>(cap);
    AppendPiece(p);
    pos += cap;
  }
}

void TKwBlobData::Defragment(int64_t minSize) {
  if (!firstPiece_) return;
  int64_t size = GetSize();
  // Without a usable minimum the whole value is packed into one piece.
  if (minSize <= 0 || minSize > size) minSize = size;
  PPieceHeader p = firstPiece_;
  int64_t before = 0;
  while (p) {
    PPieceHeader next = p->Next;
    if (p->Used == 0) {
      FreePiece(p);
    } else if (p->Used >= minSize || before + p->Used == size) {
      before += p->Used;
    } else {
      // Pack everything from here on into pieces of minSize.
      std::string rest;
      for (PPieceHeader q = p; q; q = q->Next)
        rest.append(reinterpret_cast<const char*>(GetPieceData(q)), static_cast<size_t>(q->Used));
      PPieceHeader q = p;
      while (q) {
        PPieceHeader n = q->Next;
        FreePiece(q);
        q = n;
      }
      size_t pos = 0;
      while (pos < rest.size()) {
        size_t n = std::min<size_t>(rest.size() - pos, static_cast<size_t>(minSize));
        // The last piece also gets the full capacity, which leaves room for a later Write to
        // extend it.
        PPieceHeader np = AllocPiece(static_cast<int32_t>(minSize));
        std::memcpy(GetPieceData(np), rest.data() + pos, n);
        np->Used = static_cast<int32_t>(n);
        AppendPiece(np);
        pos += n;
      }
      return;
    }
    p = next;
  }
}

// The existing pieces move to the other object, and this one keeps a single new piece with the
// same bytes. Piece pointers taken before the call therefore belong to the other object
// afterwards.
void TKwBlobData::CopyTo(TKwBlobData& other) {
  other.Truncate(0);
  other.isNull_ = isNull_;
  if (!firstPiece_) return;
  int64_t size = GetSize();
  PPieceHeader single = nullptr;
  if (size > 0) {
    // The copy is made before the chain changes hands, so a failed allocation leaves this object's
    // contents in place.
    single = AllocPiece(static_cast<int32_t>(size));
    Read(0, size, GetPieceData(single));
    single->Used = static_cast<int32_t>(size);
  }
  // Other takes the existing chain.
  other.firstPiece_ = firstPiece_;
  // The owner must follow the move, because FreePiece and ReallocPiece find the chain through it.
  for (PPieceHeader p = firstPiece_; p; p = p->Next) p->Owner = &other;
  firstPiece_ = nullptr;
  if (single) AppendPiece(single);
}

namespace {

// Picks a piece capacity for converted text. With a piece size of 1000, 100 input bytes that may
// double need 200, which is below half, so 200 is used; 300 bytes may need 600 and get the full
// 1000.
int32_t OutputCapacity(int32_t pieceSize, size_t remaining, bool doubled) {
  size_t want = doubled ? remaining * 2 : remaining;
  if (want < static_cast<size_t>(pieceSize) / 2 && want > 0) return static_cast<int32_t>(want);
  return pieceSize;
}

}  // namespace

// Turns lone line feeds into CR LF and keeps existing pairs, so a second run changes nothing. For
// example, "a\nb\r" becomes "a\r\nb\r\n", while a lone CR before another character is kept.
void TKwBlobData::AddCR() {
  std::string in = Bytes();
  if (in.empty()) return;
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
      out += "\r\n";
      // Skips the LF of the pair, which would otherwise be given a second CR.
      ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else if (c == '\r' && i + 1 == in.size()) {
      out += "\r\n";  // a CR that ends the value gets its LF
    } else {
      out.push_back(c);
    }
  }
  ReplaceChain(out, OutputCapacity(pieceSize_, in.size(), true));
}

// Drops a CR only when an LF follows directly, in one pass over the input: "a\r\r\nb" becomes
// "a\r\nb".
void TKwBlobData::RemoveCR() {
  std::string in = Bytes();
  if (in.empty()) return;
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') continue;
    out.push_back(in[i]);
  }
  ReplaceChain(out, OutputCapacity(pieceSize_, in.size(), false));
}

namespace {
// Rounds down to whole units, so callers that rebuild the value must add an odd last byte back
// themselves.
std::u16string AsWide(const std::string& b) {
  std::u16string w(b.size() / 2, u'\0');
  std::memcpy(w.data(), b.data(), w.size() * 2);
  return w;
}
std::string AsBytes(const std::u16string& w) {
  return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
}
}  // namespace

// Works on UTF-16 units, so a byte that merely looks like a CR or LF inside another character is
// not touched. Unlike AddCR, it leaves a CR at the very end without an LF.
void TKwBlobData::AddCRWide() {
  std::string bytes = Bytes();
  if (bytes.size() < 2) return;
  std::u16string in = AsWide(bytes), out;
  out.reserve(in.size() + in.size() / 8);
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    if (c == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') {
      out += u"\r\n";
      ++i;
    } else if (c == u'\n') {
      out += u"\r\n";
    } else {
      out.push_back(c);
    }
  }
  std::string ob = AsBytes(out);
  // An odd last byte is not part of a unit and is carried over unchanged.
  if (bytes.size() % 2) ob.push_back(bytes.back());
  ReplaceChain(ob, OutputCapacity(pieceSize_, bytes.size(), true));
}

void TKwBlobData::RemoveCRWide() {
  std::string bytes = Bytes();
  if (bytes.size() < 2) return;
  std::u16string in = AsWide(bytes), out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') continue;
    out.push_back(in[i]);
  }
  std::string ob = AsBytes(out);
  if (bytes.size() % 2) ob.push_back(bytes.back());
  ReplaceChain(ob, OutputCapacity(pieceSize_, bytes.size(), false));
}

// Converts the whole value just to measure it, which is costly for a large blob.
int64_t TKwBlobData::GetSizeAsAnsi() const {
  return static_cast<int64_t>(ConvertWideToAnsi(AsWide(Bytes())).size());
}

int64_t TKwBlobData::GetSizeAsUnicode() const {
  return static_cast<int64_t>(ConvertAnsiToWide(Bytes()).size()) * 2;
}

// Walks the text character by character, adding up converted lengths until the position is
// reached. In UTF-8, "aéb" has lengths 1, 2 and 1, so position 3 gives offset 4. Position 2 falls
// inside the second character and throws, as does a position past the end.
int64_t TKwBlobData::AnsiPosToUnicodeOffset(int64_t position) const {
  if (position == 0) return 0;
  std::u16string w = AsWide(Bytes());
  int64_t ansi = 0;
  size_t i = 0;
  while (ansi < position && i < w.size()) {
    // A surrogate pair has to be converted as a whole, because half of it is not a character.
    size_t n = (w[i] >= 0xD800 && w[i] <= 0xDBFF && i + 1 < w.size()) ? 2 : 1;
    ansi += static_cast<int64_t>(ConvertWideToAnsi(std::u16string_view(w).substr(i, n)).size());
    i += n;
  }
  if (ansi != position) throw Exception(std::string(memdata_msg::InvalidBlobPosition));
  return static_cast<int64_t>(i) * 2;
}

// The reverse walk: the lead byte gives the length of a UTF-8 sequence, and its UTF-16 units are
// added up. For "aéb", offset 4 is reached after two characters and gives position 3. An odd
// offset, or one inside a surrogate pair, throws.
int64_t TKwBlobData::UnicodeOffsetToAnsiPos(int64_t offset) const {
  if (offset == 0) return 0;
  std::string b = Bytes();
  int64_t units = 0;
  size_t i = 0;
  while (units * 2 < offset && i < b.size()) {
    size_t n = 1;
    auto c = static_cast<uint8_t>(b[i]);
    if (c >= 0xF0)
      n = 4;
    else if (c >= 0xE0)
      n = 3;
    else if (c >= 0xC0)
      n = 2;
    // A sequence cut off by the end of the value must not read past it.
    n = std::min(n, b.size() - i);
    units += static_cast<int64_t>(ConvertAnsiToWide(std::string_view(b).substr(i, n)).size());
    i += n;
  }
  if (units * 2 != offset) throw Exception(std::string(memdata_msg::InvalidBlobPosition));
  return static_cast<int64_t>(i);
}

}  // namespace kw
