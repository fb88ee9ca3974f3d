/*
 * Holds a text as bytes followed by one zero unit, and places the first few texts of a holder in
 * cells inside it. SetText and SetRaw fix the size exactly, while Resize leaves it to be found by
 * searching for the zero unit. NewText and FreeText go together: the text's own cell pointer tells
 * which way it must be freed.
 */
#include "oracle/direct/OraNetString.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "base/CLRClasses.Encoding.h"

namespace kw {

TNetString::TNetString(TNetHandle* owner) : TNetDescriptor(owner) {
  TNetEnvHandle* env = EnvOf(owner);
  utf16_ = env != nullptr && env->Utf16Mode;
  // Even an empty text holds its terminator; AllocSize subtracts one unit and would wrap around
  // without it.
  bytes_.assign(UnitSize(), '\0');
}

TNetString::TNetString(TNetHandle* owner, bool utf16) : TNetDescriptor(owner), utf16_(utf16) {
  bytes_.assign(UnitSize(), '\0');
}

uint32_t TNetString::SizeToZero() const {
  const size_t unit = UnitSize();
  const size_t n = AllocSize();
  size_t i = 0;
  if (unit == 1) {
    const void* zero = std::memchr(bytes_.data(), 0, n);
    i = zero ? size_t(static_cast<const char*>(zero) - bytes_.data()) : n;
  } else {
    while (i < n && !(bytes_[i] == 0 && bytes_[i + 1] == 0)) i += 2;
  }
  return uint32_t(std::min(i, n));
}

void TNetString::Resize(uint32_t size) {
  const size_t unit = UnitSize();
  // Cut to whole units: 5 bytes in UTF-16 mode give n = 4 and 6 bytes held.
  size_t n = size - size % unit;
  bytes_.resize(n + unit, '\0');
  // When the text shrinks, old characters lie where the terminator belongs, so it is written
  // explicitly.
  for (size_t i = 0; i < unit; ++i) bytes_[n + i] = '\0';
  sized_ = false;
}

void TNetString::SetText(const uint8_t* text, uint32_t size) {
  // An odd byte count in UTF-16 mode is RAW bytes: all are kept.
  const size_t unit = UnitSize();
  const size_t n = size;
  bytes_.resize(n + unit);
  if (n > 0) std::memcpy(bytes_.data(), text, n);
  for (size_t i = 0; i < unit; ++i) bytes_[n + i] = '\0';
  sized_ = true;
}

void TNetString::SetRaw(const uint8_t* bytes, size_t count) {
  bytes_.assign(count + UnitSize(), '\0');
  if (count > 0) std::memcpy(bytes_.data(), bytes, count);
  sized_ = true;
}

std::string TNetString::GetAsString() const {
  TBytes text = GetBytes();
  if (utf16_) return Encoding::Unicode()->GetString(text);
  return std::string(text.begin(), text.end());
}

// ---------------------------------------------------------------------------
// TNetTextCells

TNetString* TNetTextCells::At(size_t i) { return std::launder(reinterpret_cast<TNetString*>(cells_[i].Bytes)); }

TNetString* TNetTextCells::NewText(TNetHandle* owner, bool utf16) {
  for (size_t i = 0; i < kCount; ++i) {
    if ((used_ & (1u << i)) != 0) continue;
    auto* text = new (cells_[i].Bytes) TNetString(owner, utf16);
    text->cells_ = this;
    used_ |= 1u << i;
    return text;
  }
  // With both cells taken, a third text gets its own block and its cell pointer stays null.
  return new TNetString(owner, utf16);
}

void TNetTextCells::FreeText(TNetString* text) {
  if (text == nullptr) return;
  // Read before the destructor runs, since the pointer is part of the text.
  TNetTextCells* cells = text->cells_;
  if (cells == nullptr) {
    delete text;
    return;
  }
  // The byte distance from the first cell gives the index: a text one cell size further on is in
  // cell 1, and bit 1 is cleared.
  const auto i = size_t(reinterpret_cast<unsigned char*>(text) - cells->cells_[0].Bytes) / sizeof(TCell);
  text->~TNetString();
  cells->used_ &= ~(1u << i);
}

size_t TNetTextCells::Used() const { return size_t(std::popcount(used_)); }

TNetTextCells::~TNetTextCells() {
  for (size_t i = 0; i < kCount; ++i)
    if ((used_ & (1u << i)) != 0) At(i)->~TNetString();
}

}  // namespace kw
