// Helpers of the cryptography tests: hex, seeded random data, OpenSSL as
// the reference implementation.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kwtest {

using Bytes = std::vector<uint8_t>;

// Pairs up hex digits of either case and skips other characters, even between the two digits of a
// pair: "0f-1 2" gives 0f 12. A digit left without a partner at the end is dropped.
inline Bytes FromHex(const std::string& hex) {
  Bytes out;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int hi = -1;
  for (char c : hex) {
    int v = nib(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(uint8_t(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

// Writes two lower-case digits per byte, high half first, so expected strings compared with the
// result must be lower-case too.
inline std::string Hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  // Each byte is the low 8 bits of one draw. The generator is taken by reference, so successive
  // calls go on in its sequence and a given seed repeats the same buffers.
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Loads OpenSSL's default and legacy providers once.
struct OpenSslProviders {
  // Once a provider is loaded explicitly, OpenSSL no longer loads the default one by itself, so
  // both are named here. Old ciphers such as RC4 and Blowfish come from the legacy one.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  ~OpenSslProviders() {
    if (legacy) OSSL_PROVIDER_unload(legacy);
    if (standard) OSSL_PROVIDER_unload(standard);
  }
};

inline void EnsureOpenSslProviders() {
  // A function-local static is built on the first call and destroyed at program exit, which is
  // when the providers are unloaded.
  static OpenSslProviders providers;
  (void)providers;
}

inline Bytes OsslDigest(const char* name, const Bytes& data) {
  EnsureOpenSslProviders();
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) return {};
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  EVP_MD_free(md);
  return Bytes(out, out + len);
}

// One-shot OpenSSL cipher run; padding off; returns empty on failure.
inline Bytes OsslCipher(const char* name, const Bytes& key, const Bytes& iv, const Bytes& data,
                        bool encrypt, unsigned rc2Bits = 0) {
  EnsureOpenSslProviders();
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (c == nullptr) return {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(data.size() + 64);
  int n1 = 0, n2 = 0;
  // Only picks the cipher and the direction. The key waits for the second init call, because its
  // length and RC2's effective bits must be known before the key schedule is built.
  bool ok = EVP_CipherInit_ex2(ctx, c, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1;
  ok = ok && EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())) == 1;
  if (ok && rc2Bits != 0) {
    size_t bits = rc2Bits;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t("keybits", &bits), OSSL_PARAM_construct_end()};
    ok = EVP_CIPHER_CTX_set_params(ctx, params) == 1;
  }
  // The -1 keeps the direction chosen by the first init call.
  ok = ok && EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), -1, nullptr) == 1;
  // With padding off, a block cipher's data must be whole blocks; otherwise EVP_CipherFinal_ex
  // fails and the result is empty.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  ok = ok && EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), int(data.size())) == 1;
  ok = ok && EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  if (!ok) return {};
  out.resize(size_t(n1 + n2));
  return out;
}

// AES-GCM through OpenSSL (no additional data): ciphertext and 16-byte tag.
inline bool OsslGcmEncrypt(const Bytes& key, const Bytes& iv, const Bytes& data, Bytes& out, Bytes& tag) {
  EnsureOpenSslProviders();
  const char* name = key.size() == 16 ? "AES-128-GCM" : key.size() == 24 ? "AES-192-GCM" : "AES-256-GCM";
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  out.assign(data.size() + 16, 0);
  tag.assign(16, 0);
  int n1 = 0, n2 = 0;
  size_t ivLen = iv.size();
  OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t("ivlen", &ivLen), OSSL_PARAM_construct_end()};
  // Sets the cipher and the IV length first, so that the next call reads ivLen bytes from iv
  // instead of the default 12.
  bool ok = EVP_EncryptInit_ex2(ctx, c, nullptr, nullptr, params) == 1;
  ok = ok && EVP_EncryptInit_ex2(ctx, nullptr, key.data(), iv.data(), nullptr) == 1;
  ok = ok && EVP_EncryptUpdate(ctx, out.data(), &n1, data.data(), int(data.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) == 1;
  // The tag can be fetched only after EVP_EncryptFinal_ex has completed it.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) == 1;
  out.resize(size_t(n1 + n2));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return ok;
}

}  // namespace kwtest
