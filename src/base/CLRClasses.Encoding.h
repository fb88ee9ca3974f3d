// Encoding: text <-> bytes at every boundary of the system. Kinds: ANSI (the
// LANG code page), ASCII (as ANSI, single-byte), UTF-16 LE and BE, UTF-8 and
// any code page. 8-bit text (std::string) is UTF-8; UTF-16 text is
// std::u16string. CharIndex arguments are 1-based; byte indices 0-based.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/KwBytes.h"

namespace kw {

class TCodePageConverter;

class Encoding {
 public:
  Encoding() = default;
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;
  virtual ~Encoding() = default;

  bool IsSingleByte() const noexcept { return isSingleByte_; }

  // 1: 8-bit text -> bytes.
  virtual TBytes GetBytes(const std::string& s) const = 0;
  // 2: CharCount bytes of S from CharIndex into Bytes at ByteIndex.
  virtual int32_t GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                           int32_t byteIndex) const = 0;
  // 3: UTF-16 text -> bytes.
  virtual TBytes GetBytes(const std::u16string& w) const = 0;
  // 4: CharCount units of W from CharIndex into Bytes at ByteIndex.
  virtual int32_t GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                           int32_t byteIndex) const = 0;
  // 5, 6: bytes -> 8-bit text.
  virtual std::string GetString(const TBytes& bytes) const = 0;
  virtual std::string GetString(const TBytes& bytes, int32_t index, int32_t count) const = 0;
  // 7, 8: bytes -> UTF-16 text.
  virtual std::u16string GetWideString(const TBytes& bytes) const = 0;
  virtual std::u16string GetWideString(const TBytes& bytes, int32_t index, int32_t count) const = 0;
  // 9, 10: size bounds (the argument unchanged unless a kind says otherwise).
  virtual int32_t GetMaxByteCount(int32_t charCount) const { return charCount; }
  virtual int32_t GetMaxCharCount(int32_t byteCount) const { return byteCount; }

  std::string GetAnsiString(const TBytes& bytes) const { return GetString(bytes); }
  std::string GetAnsiStringRange(const TBytes& bytes, int32_t index, int32_t count) const {
    return GetString(bytes, index, count);
  }

  // Process-wide singletons (never freed by callers).
  static const Encoding* Default();  // the UTF-8 object
  static const Encoding* UTF8();
  static const Encoding* ASCII();
  static const Encoding* ANSI();
  static const Encoding* Unicode();
  static const Encoding* BigEndianUnicode();
  // 1200, 1201, 20127, 65001: the singletons; the process's default 8-bit
  // code page: ANSI; otherwise a cached CodePageEncoding (the same object on
  // every call). Raises EEncodingError for an unsupported code page.
  static const Encoding* GetEncoding(int32_t codePage);

  // Bytes re-encoded from Source to Destination (a plain copy of the range
  // when both are the same object).
  static TBytes Convert(const Encoding* source, const Encoding* destination, const TBytes& bytes);
  static TBytes ConvertRange(const Encoding* source, const Encoding* destination, const TBytes& bytes, int32_t index,
                             int32_t count);

 protected:
  void SetSingleByte(bool value) noexcept { isSingleByte_ = value; }

 private:
  bool isSingleByte_ = false;
};

// Converts through the LANG code page's converter.
class ANSIEncoding : public Encoding {
 public:
  ANSIEncoding();
  using Encoding::GetBytes;
  using Encoding::GetString;
  using Encoding::GetWideString;
  TBytes GetBytes(const std::string& s) const override;
  int32_t GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(const std::u16string& w) const override;
  int32_t GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  std::string GetString(const TBytes& bytes) const override;
  std::string GetString(const TBytes& bytes, int32_t index, int32_t count) const override;
  std::u16string GetWideString(const TBytes& bytes) const override;
  std::u16string GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;

 protected:
  const TCodePageConverter& converter_;
};

// Converts exactly as ANSIEncoding; always single-byte.
class ASCIIEncoding : public ANSIEncoding {
 public:
  ASCIIEncoding();
};

// UTF-16, little-endian.
class UnicodeEncoding : public Encoding {
 public:
  using Encoding::GetBytes;
  using Encoding::GetString;
  using Encoding::GetWideString;
  TBytes GetBytes(const std::string& s) const override;
  int32_t GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(const std::u16string& w) const override;
  int32_t GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  std::string GetString(const TBytes& bytes) const override;
  std::string GetString(const TBytes& bytes, int32_t index, int32_t count) const override;
  std::u16string GetWideString(const TBytes& bytes) const override;
  std::u16string GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
  int32_t GetMaxByteCount(int32_t charCount) const override { return 2 * charCount; }
  int32_t GetMaxCharCount(int32_t byteCount) const override { return byteCount / 2; }
};

// UTF-16, big-endian.
class BigEndianUnicodeEncoding : public UnicodeEncoding {
 public:
  using UnicodeEncoding::GetBytes;
  using UnicodeEncoding::GetWideString;
  int32_t GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  std::u16string GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
};

// UTF-8 (8-bit text passes unchanged).
class UTF8Encoding : public Encoding {
 public:
  using Encoding::GetBytes;
  using Encoding::GetString;
  using Encoding::GetWideString;
  TBytes GetBytes(const std::string& s) const override;
  int32_t GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(const std::u16string& w) const override;
  // Raises Exception "Invalid buffer length" when the encoded units do not fit.
  int32_t GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  std::string GetString(const TBytes& bytes) const override;
  std::string GetString(const TBytes& bytes, int32_t index, int32_t count) const override;
  std::u16string GetWideString(const TBytes& bytes) const override;
  std::u16string GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;
  int32_t GetMaxByteCount(int32_t charCount) const override { return 3 * charCount; }
};

// Any code page the converter supports.
class CodePageEncoding : public Encoding {
 public:
  // Raises EEncodingError for an unsupported code page.
  explicit CodePageEncoding(int32_t codePage);
  ~CodePageEncoding() override;
  int32_t CodePage() const noexcept { return codePage_; }

  using Encoding::GetBytes;
  using Encoding::GetString;
  using Encoding::GetWideString;
  TBytes GetBytes(const std::string& s) const override;
  int32_t GetBytes(const std::string& s, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  TBytes GetBytes(const std::u16string& w) const override;
  int32_t GetBytes(const std::u16string& w, int32_t charIndex, int32_t charCount, TBytes& bytes,
                   int32_t byteIndex) const override;
  std::string GetString(const TBytes& bytes) const override;
  std::string GetString(const TBytes& bytes, int32_t index, int32_t count) const override;
  std::u16string GetWideString(const TBytes& bytes) const override;
  std::u16string GetWideString(const TBytes& bytes, int32_t index, int32_t count) const override;

 private:
  int32_t codePage_;
  std::unique_ptr<TCodePageConverter> converter_;
};

}  // namespace kw
