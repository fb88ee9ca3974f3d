// Field encryption as the parameters' encryption handler: values in variants.
#include "base/KwVariant.h"
#include "crypto/KwEncryption.h"

namespace kw {

// EncryptValue chooses the alternative from kind and rewrites length, so this method just maps the
// form it gets. An unsupported kind throws there, before dest is touched.
void TKwEncryptor::EncryptToVariant(Variant& dest, const void* source, uint16_t kind, uint32_t& length) {
  TKwEncryptedValue value = EncryptValue(source, kind, length);
  if (auto* s = std::get_if<std::string>(&value)) {
    dest = Variant(std::move(*s));
  } else if (auto* w = std::get_if<std::u16string>(&value)) {
    dest = Variant(std::move(*w));
  } else if (auto* b = std::get_if<std::vector<uint8_t>>(&value)) {
    dest = VarArrayOfBytes(b->data(), b->size());
  } else {
    dest = Variant();
  }
}

// The handler holds the bare pointer, so the encryptor must outlive it; settings changed later
// apply to its next call.
TEncryptionHandler TKwEncryptorUtils::GetEncryptionHandler(TKwEncryptor* encryptor) {
  return [encryptor](Variant& dest, const void* source, uint16_t kind, uint32_t& length) {
    encryptor->EncryptToVariant(dest, source, kind, length);
  };
}

}  // namespace kw
