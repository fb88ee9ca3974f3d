// Processor-specific engines (AES-NI, PCLMULQDQ, SHA extensions, AVX); callers
// check the matching CpuHas... first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kw::crypto_hw {

bool CpuHasAesClmul();

// Round keys: (rounds + 1) blocks of 16 bytes; decryption keys in the
// equivalent-inverse-cipher layout, in the same order as the encryption keys.
void AesEncryptEcb(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks);
void AesDecryptEcb(const uint8_t* drk, int rounds, uint8_t* data, size_t blocks);
void AesEncryptCbc(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks, uint8_t* iv);
void AesDecryptCbc(const uint8_t* drk, int rounds, uint8_t* data, size_t blocks, uint8_t* iv);
void AesCtr(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks, uint8_t* counter, bool gcm);

// GCM encryption of whole blocks in one pass: inc32 counter blocks
// enciphered and xored in, the ciphertext folded into acc (GCM byte order).
void AesGcmEncrypt(const uint8_t* rk, int rounds, uint8_t* data, size_t blocks, uint8_t* counter, uint8_t* acc,
                   const uint8_t* powers);

// GHASH: powers receives H^1..H^8 (8 x 16 bytes) in the multiplier's form.
void ClmulInit(const uint8_t* h, uint8_t* powers);
// acc := GHASH of acc and the blocks (acc in GCM byte order).
void ClmulGhash(uint8_t* acc, const uint8_t* powers, const uint8_t* data, size_t blocks);

// SHA extensions.
bool CpuHasSha();
void Sha1Compress(uint32_t* state, const uint8_t* data, size_t blocks);
void Sha256Compress(uint32_t* state, const uint8_t* data, size_t blocks, const uint32_t* k);

// SHA-512 compression with AVX and BMI2, or with AVX-512VL and BMI2 (no
// SHA-512 instructions needed); k: the 80 round constants.
bool CpuHasAvxBmi2();
bool CpuHasAvx512Vl();
void Sha512Compress(uint64_t* state, const uint8_t* data, size_t blocks, const uint64_t* k);
void Sha512CompressAvx512(uint64_t* state, const uint8_t* data, size_t blocks, const uint64_t* k);

}  // namespace kw::crypto_hw
