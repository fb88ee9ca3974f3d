// The code-page converter (Windows code-page numbers, carried out by iconv)
// and the rule that derives the "ANSI" code page from LANG.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/KwBytes.h"

namespace kw {

// Converts between UTF-16 and one code page. Bytes the code page cannot
// decode become one '?' each (an incomplete sequence at the end, one '?');
// characters it cannot encode become its '?'. Safe to share between threads.
class TCodePageConverter {
 public:
  // Raises EEncodingError when the code page is not supported.
  explicit TCodePageConverter(int32_t codePage);
  ~TCodePageConverter();
  TCodePageConverter(const TCodePageConverter&) = delete;
  TCodePageConverter& operator=(const TCodePageConverter&) = delete;

  int32_t CodePage() const noexcept { return codePage_; }
  // True when every character takes one byte.
  bool IsSingleByte() const noexcept { return singleByte_; }

  TBytes Encode(std::u16string_view w) const;
  // Encodes CharCount units of W from the 1-based CharIndex into Bytes from
  // ByteIndex; returns the bytes written. Raises EEncodingError for a range
  // outside the text or the array, or a destination too small.
  int32_t EncodeRange(std::u16string_view w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                      int32_t byteIndex) const;
  std::u16string Decode(const uint8_t* p, size_t n) const;

  // The iconv name used for a Windows code-page number.
  static std::string IconvName(int32_t codePage);

 private:
  int32_t codePage_;
  bool singleByte_ = true;
  void* toCp_ = nullptr;    // iconv_t UTF-16 -> code page
  void* fromCp_ = nullptr;  // iconv_t code page -> UTF-16
  TBytes question_;         // '?' in the code page
  mutable std::mutex lock_;
};

// The process's default 8-bit code page: the system's 8-bit strings are UTF-8.
int32_t DefaultSystemCodePage() noexcept;

// LANG (or "en_US" when unset) up to its first '.', plus ".utf8" when a '.'
// followed at least one character.
std::string GetLangName(const char* langValue);
// The code page for a LANG value (null = unset): 1252 unless the table
// names another.
int32_t LangCodePageFor(const char* langValue);
// The code page for the current LANG.
int32_t GetLangCodePage();
// The process-wide converter for GetLangCodePage, created on first use.
TCodePageConverter& GetLangEncoding();

}  // namespace kw
