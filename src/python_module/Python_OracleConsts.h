// Oracle data-type codes and database-type ids the module names itself.
#pragma once

#include <cstdint>

namespace kw::pyora {

// Oracle data-type codes (the Oracle layer's numbering).
inline constexpr uint16_t dtOraRowId = 101;
inline constexpr uint16_t dtOraURowId = 102;
inline constexpr uint16_t dtOraBlobObj = 103;
inline constexpr uint16_t dtOraClobObj = 104;
inline constexpr uint16_t dtOraWideClobObj = 105;
inline constexpr uint16_t dtOraBFileObj = 106;
inline constexpr uint16_t dtOraCFileObj = 107;
inline constexpr uint16_t dtOraTimeStampObj = 109;
inline constexpr uint16_t dtOraTimeStampTZObj = 110;
inline constexpr uint16_t dtOraTimeStampLTZObj = 111;
inline constexpr uint16_t dtOraNumberObj = 114;
inline constexpr uint16_t dtOraBinaryDouble = 117;
inline constexpr uint16_t dtOraFixedNChar = 118;
inline constexpr uint16_t dtOraNClobObj = 122;

}  // namespace kw::pyora
