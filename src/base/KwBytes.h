// The library's dynamic byte array.
#pragma once

#include <cstdint>
#include <vector>

namespace kw {

using TBytes = std::vector<uint8_t>;

}  // namespace kw
