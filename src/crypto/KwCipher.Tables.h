// Published constant tables of the ciphers, of MD2 and of SHA-512.
#pragma once

#include <cstdint>

namespace kw::crypto_tables {

extern const uint32_t kBlowfishP[18];
extern const uint32_t kBlowfishS[4][256];
extern const uint32_t kCastS[8][256];
extern const uint8_t kRC2PiTable[256];
extern const uint8_t kMD2S[256];
extern const uint64_t kSha512K[80];

}  // namespace kw::crypto_tables
