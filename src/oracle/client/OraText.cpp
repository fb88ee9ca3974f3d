/*
 * Converts texts between std::string and the buffers exchanged with OCI. The unicodeEnv flag
 * chooses between UTF-16 and plain bytes, and sizes count bytes, not characters. One buffer needs
 * the same flag in each call that handles it.
 */
#include "oracle/client/OraText.h"

#include <cstring>

#include "base/KwUtf.h"

namespace kw {

int OCICharSize(bool unicodeEnv) { return unicodeEnv ? 2 : 1; }

// data_ points into wide_ or narrow_, so it is valid only while this object lives. Three UTF-16
// units give a size_ of 6.
TOCITextBuffer::TOCITextBuffer(const std::string& text, bool unicodeEnv) {
  if (unicodeEnv) {
    wide_ = ConvertAnsiToWide(text);
    data_ = reinterpret_cast<unsigned char*>(wide_.data());
    size_ = static_cast<uint32_t>(wide_.size() * 2);
  } else {
    narrow_ = text;
    data_ = reinterpret_cast<unsigned char*>(narrow_.data());
    size_ = static_cast<uint32_t>(narrow_.size());
  }
}

// Only the Unicode branch allocates. The other returns the characters of text itself, so text must
// outlive the buffer unchanged, and FreeOCIText deletes nothing.
unsigned char* StringToOCIText(const std::string& text, uint32_t& size, bool unicodeEnv) {
  if (unicodeEnv) {
    const std::u16string wide = ConvertAnsiToWide(text);
    auto* buffer = new char16_t[wide.size() + 1];
    std::memcpy(buffer, wide.data(), wide.size() * 2);
    buffer[wide.size()] = 0;
    size = static_cast<uint32_t>(wide.size() * 2);
    return reinterpret_cast<unsigned char*>(buffer);
  }
  size = static_cast<uint32_t>(text.size());
  return reinterpret_cast<unsigned char*>(const_cast<char*>(text.c_str()));
}

void FreeOCIText(unsigned char* buffer, bool unicodeEnv) {
  if (unicodeEnv) delete[] reinterpret_cast<char16_t*>(buffer);
}

std::string OCITextToString(const void* buffer, bool unicodeEnv) {
  if (!buffer) return {};
  if (unicodeEnv) {
    const auto* p = static_cast<const unsigned char*>(buffer);
    std::u16string wide;
    for (size_t i = 0;; i += 2) {
      char16_t c;
      // Copied as bytes because buffer need not be aligned for char16_t.
      std::memcpy(&c, p + i, 2);
      if (c == 0) break;
      wide.push_back(c);
    }
    return ConvertWideToAnsi(wide);
  }
  return std::string(static_cast<const char*>(buffer));
}

std::string CountedOCITextToString(const void* buffer, uint32_t byteCount, bool unicodeEnv) {
  if (!buffer) return {};
  if (unicodeEnv) {
    // An odd last byte is dropped: 5 bytes give 2 units.
    std::u16string wide(byteCount / 2, u'\0');
    std::memcpy(wide.data(), buffer, wide.size() * 2);
    return ConvertWideToAnsi(wide);
  }
  return std::string(static_cast<const char*>(buffer), byteCount);
}

}  // namespace kw
