// Unsigned magnitudes (32-bit words, least significant first, no leading
// zero words; zero is empty): the engines under TBigInteger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/KwRNG.Utils.h"

namespace kw::bigint {

using Mag = std::vector<uint32_t, SecureAllocator<uint32_t>>;

void Trim(Mag& a);
int Cmp(const Mag& a, const Mag& b);
Mag Add(const Mag& a, const Mag& b);
Mag Sub(const Mag& a, const Mag& b);  // a >= b
Mag Mul(const Mag& a, const Mag& b);
// q := a div d, returns a mod d; d != 0.
uint32_t DivSmall(const Mag& a, uint32_t d, Mag& q);
// Knuth's algorithm D; v has at least one word.
void DivMod(const Mag& u, const Mag& v, Mag& q, Mag& r);
Mag Shl(const Mag& a, uint32_t bits);
Mag Shr(const Mag& a, uint32_t bits);
Mag FromU64(uint64_t v);
int BitLength(const Mag& a);

}  // namespace kw::bigint
