// Picklers: an instance to its pickled image and back. Images are
// big-endian and independent of the TTC integer form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/KwBytes.h"

namespace kw {

class Encoding;
class TNetImageReader;
class TNetImageWriter;
class TNetObjectInstance;
class TNetObjectParam;
class TNetServiceContext;
class TNetStructInstance;
class TNetTextCells;
class TNetTypeDescriptor;
class TNetHandle;

// Encodings of the texts inside an image, chosen once per image.
struct TNetImageTexts {
  explicit TNetImageTexts(const TNetTypeDescriptor& type);
  const Encoding* Wire;          // the server's character set
  const Encoding* NationalWire;  // UTF-16 big-endian
  const Encoding* Caller;        // what a TNetString holds
  TNetServiceContext* Context;
  TNetHandle* Owner;             // owner of new strings and locators
  bool Utf16;                    // new strings hold UTF-16
};

// The image encodings of one type, made again only for another type or
// after Clear: kept for the images of one fetch call.
class TNetImageTextsCache {
 public:
  const TNetImageTexts& For(const TNetTypeDescriptor& type) {
    if (type_ != &type) {
      texts_.emplace(type);
      type_ = &type;
    }
    return *texts_;
  }
  void Clear() { type_ = nullptr; }

 private:
  const TNetTypeDescriptor* type_ = nullptr;
  std::optional<TNetImageTexts> texts_;
};

class TNetPickler {
 public:
  virtual ~TNetPickler() = default;
  virtual void Pickle81(TNetImageWriter& w, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const;
  virtual void Unpickle81(TNetImageReader& r, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const;
};

class TNetObjectPickler : public TNetPickler {
 public:
  static const TNetObjectPickler& Instance();
  void Pickle81(TNetImageWriter& w, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const override;
  void Unpickle81(TNetImageReader& r, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const override;
  // Unpickle81 with the image encodings given.
  static void UnpickleObject(TNetImageReader& r, const TNetImageTexts& texts, const TNetTypeDescriptor& type,
                             TNetObjectInstance& instance);

  // Length forms: one byte up to 245, else 0xFE and four bytes; 0xFF is
  // null (-1).
  static void WriteLength(TNetImageWriter& w, uint32_t n);
  static int64_t ReadLength(TNetImageReader& r);
  static void PatchLength(TNetImageWriter& w, size_t position, uint32_t n);
  static bool NeedsPrefix(const TNetTypeDescriptor& type);

  // One attribute or element value: slot and indicator of the entry.
  static void WriteValue(TNetImageWriter& w, const TNetImageTexts& texts, const TNetObjectParam& entry,
                         const uint8_t* slot, int16_t indicator);
  static void ReadValue(TNetImageReader& r, const TNetImageTexts& texts, const TNetObjectParam& entry,
                        uint8_t* slot, int16_t* indicator);
  // A REF value: a run of the REF bytes, 0xFF for a null REF.
  static void ReadRef(TNetImageReader& r, const TNetObjectParam& entry, uint8_t* slot, int16_t* indicator);
  // The bytes of a scalar (without the length) and back.
  static TBytes WriteScalar(const TNetImageTexts& texts, const TNetObjectParam& entry, const uint8_t* slot);
  // A text made for an empty slot goes into cells when given.
  static void ReadScalar(const TNetImageTexts& texts, const TNetObjectParam& entry, const uint8_t* bytes,
                         size_t count, uint8_t* slot, TNetTextCells* cells = nullptr);

 protected:
  // The attributes of a type of scalar entries only into a struct
  // instance laid out for it.
  static void ReadScalarAttributes(TNetImageReader& r, const TNetImageTexts& texts, const TNetTypeDescriptor& type,
                                   TNetStructInstance& instance);
  // Attributes in entry order from entry first for count entries.
  static void WriteAttributes(TNetImageWriter& w, const TNetImageTexts& texts, const TNetTypeDescriptor& type,
                              TNetObjectInstance& instance, size_t first, size_t count);
  static void ReadAttributes(TNetImageReader& r, const TNetImageTexts& texts, const TNetTypeDescriptor& type,
                             TNetObjectInstance& instance, size_t first, size_t count);
  static const TNetTypeDescriptor* ReadPrefix(TNetImageReader& r, const TNetTypeDescriptor& type);
};

class TNetOpaquePickler : public TNetObjectPickler {
 protected:
  // Flag, version and length; the bytes of the body that follow.
  static uint32_t ReadHeader(TNetImageReader& r);
  static void WriteHeader(TNetImageWriter& w, uint32_t bodyLength);
};

// Opaque types other than SYS.ANYDATA (XMLTYPE).
class TNetRawOpaquePickler : public TNetOpaquePickler {
 public:
  static const TNetRawOpaquePickler& Instance();
  void Pickle81(TNetImageWriter& w, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const override;
  void Unpickle81(TNetImageReader& r, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const override;
};

// SYS.ANYDATA: the opaque header, then a body of a version, the type part
// and the contained value's own image.
class TNetAnyDataPickler : public TNetOpaquePickler {
 public:
  static const TNetAnyDataPickler& Instance();
  void Pickle81(TNetImageWriter& w, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const override;
  void Unpickle81(TNetImageReader& r, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const override;
};

// VARRAYs and nested tables.
class TNetCollectionPickler : public TNetObjectPickler {
 public:
  static const TNetCollectionPickler& Instance();
  void Pickle81(TNetImageWriter& w, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const override;
  void Unpickle81(TNetImageReader& r, const TNetTypeDescriptor& type, TNetObjectInstance& instance) const override;
};

}  // namespace kw
