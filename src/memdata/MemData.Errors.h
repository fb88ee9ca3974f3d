// Messages and internal checks of the record store.
#pragma once

#include <string_view>

#include "base/KwErrors.h"

namespace kw {

// Message table of the record store.
namespace memdata_msg {
inline constexpr std::string_view FieldNotFound = "Field %s not found";
inline constexpr std::string_view AttributeNotFound = "Attribute %s not found";
inline constexpr std::string_view InvalidSharedObject = "Invalid SharedObject";
inline constexpr std::string_view InvalidBlob = "Invalid BLOB";
inline constexpr std::string_view BlobNotCached = "Blob must be in cached mode";
inline constexpr std::string_view InvalidBlobPosition = "Invalid BLOB position";
inline constexpr std::string_view FieldNotBlob = "Field is not BLOB";
inline constexpr std::string_view BlockTooLarge = "Memory can't be allocated for %s rows, size of %s each";
inline constexpr std::string_view CannotConvertType = "Cannot convert type %d";
inline constexpr std::string_view InvalidIndexFieldNames = "Invalid IndexFieldNames format!";
inline constexpr std::string_view IllegalFilter = "Illegal filter expression";
inline constexpr std::string_view IllegalAggregate = "Illegal aggregate expression";
inline constexpr std::string_view IllegalInternalCalc = "Illegal internal calc expression";
inline constexpr std::string_view IllegalConstraint = "Illegal constraint expression";
}  // namespace memdata_msg

// Internal consistency failure of the record store with a text:
// "<text> (MemData, line N)".
[[noreturn]] void MemDataAssertion(std::string_view text, int line);

}  // namespace kw

// KW_MEMDATA_CHECK(cond, "text"): internal check with its own message.
#define KW_MEMDATA_CHECK(cond, text)                          \
  do {                                                        \
    if (!(cond)) ::kw::MemDataAssertion((text), __LINE__);    \
  } while (0)
