// Texts inside object values (OCIString): the bytes of the text in the
// environment's encoding and a terminating zero of one unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/KwBytes.h"
#include "oracle/direct/OraNetHandles.h"

namespace kw {

class TNetTextCells;

class TNetString : public TNetDescriptor {
 public:
  // The owner is the environment; its UTF-16 mode sets the unit width.
  explicit TNetString(TNetHandle* owner);
  // A text whose unit width is known (the owner's environment's mode).
  TNetString(TNetHandle* owner, bool utf16);

  bool Utf16() const { return utf16_; }
  size_t UnitSize() const { return utf16_ ? 2 : 1; }
  // The text's first byte; nullptr when empty.
  const uint8_t* GetPtr() const {
    return AllocSize() == 0 ? nullptr : reinterpret_cast<const uint8_t*>(bytes_.data());
  }
  // Bytes held without the terminator.
  uint32_t GetAllocSize() const { return uint32_t(AllocSize()); }
  // The text's bytes: all that was set or assigned, zero units inside
  // included; after Resize (the caller writes through the pointer), up to
  // the first zero unit.
  uint32_t GetSize() const { return sized_ ? uint32_t(AllocSize()) : SizeToZero(); }
  // Room for n bytes and the terminator; the text keeps what fits.
  void Resize(uint32_t size);
  // n bytes of text (cut to whole units) and the terminator.
  void SetText(const uint8_t* text, uint32_t size);
  void Assign(const TNetString& source) {
    bytes_ = source.bytes_;
    sized_ = source.sized_;
  }
  // The text's bytes without the terminator.
  TBytes GetBytes() const { return TBytes(bytes_.begin(), bytes_.begin() + ptrdiff_t(GetSize())); }
  void SetBytes(const TBytes& bytes) { SetText(bytes.data(), uint32_t(bytes.size())); }
  // RAW values: exactly these bytes (zeros and odd counts kept) and the
  // terminator.
  void SetRaw(const uint8_t* bytes, size_t count);
  TBytes GetRaw() const { return TBytes(bytes_.begin(), bytes_.begin() + ptrdiff_t(AllocSize())); }
  // The text as UTF-8.
  std::string GetAsString() const;
  // A text in a cell of its holder is freed with the holder's values.
  bool FreedByCaller() const override { return cells_ == nullptr && TNetDescriptor::FreedByCaller(); }

 private:
  friend class TNetTextCells;
  // The cells the text lies in; nullptr for a text of its own block.
  TNetTextCells* cells_ = nullptr;
  size_t AllocSize() const { return bytes_.size() - UnitSize(); }
  uint32_t SizeToZero() const;
  bool utf16_;
  // Whether the text's size is its whole held size (not one written
  // through the pointer since a Resize).
  bool sized_ = true;
  // The bytes and the terminator; short texts are held without a block of
  // their own.
  std::string bytes_;
};

// Room for a few texts inside the object whose slots hold them, so that
// the texts of a fetched row's instance need no block of their own. Every
// text is freed through FreeText; texts still in the cells go with them.
class TNetTextCells {
 public:
  static constexpr size_t kCount = 2;
  TNetTextCells() = default;
  TNetTextCells(const TNetTextCells&) = delete;
  TNetTextCells& operator=(const TNetTextCells&) = delete;
  ~TNetTextCells();
  // A new text in a free cell, or in a block of its own when all are taken.
  TNetString* NewText(TNetHandle* owner, bool utf16);
  // Frees a text made by NewText or by new.
  static void FreeText(TNetString* text);
  size_t Used() const;

 private:
  struct alignas(TNetString) TCell {
    unsigned char Bytes[sizeof(TNetString)];
  };
  TNetString* At(size_t i);
  TCell cells_[kCount];
  unsigned used_ = 0;  // bit i: cell i holds a text
};

}  // namespace kw
