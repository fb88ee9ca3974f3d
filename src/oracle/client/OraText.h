// Texts exchanged with OCI: 8-bit characters, or UTF-16 code units in a
// Unicode environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kw {

// 2 in a Unicode environment, else 1.
int OCICharSize(bool unicodeEnv);

// An OCI text buffer holding a text for one call: a zero-terminated copy,
// UTF-16 in a Unicode environment, else the 8-bit text (the argument may be
// a temporary). Size is the byte count without the terminator.
class TOCITextBuffer {
 public:
  TOCITextBuffer(const std::string& text, bool unicodeEnv);
  TOCITextBuffer(const TOCITextBuffer&) = delete;
  TOCITextBuffer& operator=(const TOCITextBuffer&) = delete;
  unsigned char* Data() const { return data_; }
  uint32_t Size() const { return size_; }

 private:
  std::string narrow_;
  std::u16string wide_;
  unsigned char* data_;
  uint32_t size_;
};

// StringToOCIText / FreeOCIText pair for callers that keep raw buffers:
// the returned buffer is released with FreeOCIText.
unsigned char* StringToOCIText(const std::string& text, uint32_t& size, bool unicodeEnv);
void FreeOCIText(unsigned char* buffer, bool unicodeEnv);

// The text of a zero-terminated buffer (UTF-16 in a Unicode environment).
std::string OCITextToString(const void* buffer, bool unicodeEnv);
// The text of a buffer of byteCount bytes (byteCount / 2 code units in a
// Unicode environment).
std::string CountedOCITextToString(const void* buffer, uint32_t byteCount, bool unicodeEnv);

}  // namespace kw
