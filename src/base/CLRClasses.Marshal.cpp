/*
 * Wraps the C heap and turns raw pointers into strings; an allocation that fails is raised as
 * std::bad_alloc instead of being returned as null.
 */
#include "base/CLRClasses.Marshal.h"

#include <cstdlib>
#include <new>

namespace kw {

void* Marshal::AllocHGlobal(int64_t size) {
  if (size < 0) throw std::bad_alloc();
  // malloc(0) may return null, which the next line would take for a failure, so size 0 asks for
  // one byte.
  void* p = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void* Marshal::ReAllocHGlobal(void* block, int64_t size) {
  if (size < 0) throw std::bad_alloc();
  // The block may move, so callers must go on with the returned pointer; when this method throws,
  // the old block is still allocated and still theirs.
  void* p = std::realloc(block, size > 0 ? static_cast<size_t>(size) : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void Marshal::FreeHGlobal(void* block) noexcept { std::free(block); }

std::string Marshal::PtrToStringAnsi(const char* p) { return p ? std::string(p) : std::string(); }

std::string Marshal::PtrToStringAnsi(const char* p, int32_t len) {
  // A negative length would become a huge size_t. Zero bytes inside the range are copied too.
  if (!p || len <= 0) return {};
  return std::string(p, static_cast<size_t>(len));
}

std::u16string Marshal::PtrToStringUni(const char16_t* p) { return p ? std::u16string(p) : std::u16string(); }

std::u16string Marshal::PtrToStringUni(const char16_t* p, int32_t len) {
  if (!p || len <= 0) return {};
  return std::u16string(p, static_cast<size_t>(len));
}

void Marshal::CopyFromPointer(const void* source, int32_t sourceOffset, void* destination, int32_t count) noexcept {
  if (count > 0)
    std::memmove(destination, static_cast<const uint8_t*>(source) + sourceOffset, static_cast<size_t>(count));
}

void Marshal::CopyToPointer(const void* source, void* destination, int32_t destinationOffset, int32_t count) noexcept {
  if (count > 0)
    std::memmove(static_cast<uint8_t*>(destination) + destinationOffset, source, static_cast<size_t>(count));
}

}  // namespace kw
