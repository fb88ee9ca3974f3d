// Raw memory: heap blocks, reads and writes at a pointer (machine byte
// order, unaligned allowed), string pointers and byte copies (Marshal,
// Buffer), and numbers to and from bytes (BitConverter). Nothing here checks
// ranges: callers keep offsets and counts inside the memory they pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/KwBytes.h"

namespace kw {

// Static helpers with no state. The Read and Write families are thin typed wrappers: each picks a
// value type, and Get or Put moves exactly sizeof that type at a byte offset. Memory from
// AllocHGlobal belongs to the caller until it goes to FreeHGlobal, while the StringToHGlobal
// pointers stay the property of their string.
class Marshal {
 public:
  // Blocks of the process heap (malloc/free): any code may free them.
  static void* AllocHGlobal(int64_t size);
  // Accepts null as the block and then works as a fresh allocation; contents are kept up to the
  // smaller of the old and new size.
  static void* ReAllocHGlobal(void* block, int64_t size);
  // Null does nothing. A block may be freed only once, and only if it came from the malloc family.
  static void FreeHGlobal(void* block) noexcept;

  // Offsets in this family count bytes, not elements: ReadInt32(p, 4) reads bytes 4 to 7, the
  // second int32_t of an array.
  static int8_t ReadSByte(const void* p, int32_t offset = 0) noexcept { return Get<int8_t>(p, offset); }
  static uint8_t ReadByte(const void* p, int32_t offset = 0) noexcept { return Get<uint8_t>(p, offset); }
  static int16_t ReadInt16(const void* p, int32_t offset = 0) noexcept { return Get<int16_t>(p, offset); }
  static uint16_t ReadUInt16(const void* p, int32_t offset = 0) noexcept { return Get<uint16_t>(p, offset); }
  static int32_t ReadInt32(const void* p, int32_t offset = 0) noexcept { return Get<int32_t>(p, offset); }
  static uint32_t ReadUInt32(const void* p, int32_t offset = 0) noexcept { return Get<uint32_t>(p, offset); }
  static double ReadDouble(const void* p, int32_t offset = 0) noexcept { return Get<double>(p, offset); }
  static int64_t ReadInt64(const void* p, int32_t offset = 0) noexcept { return Get<int64_t>(p, offset); }
  static uint64_t ReadUInt64(const void* p, int32_t offset = 0) noexcept { return Get<uint64_t>(p, offset); }
  // The width of this and the next two reads follows the build, 4 bytes in a 32-bit process and 8
  // in a 64-bit one, so they do not suit a layout of fixed size.
  static intptr_t ReadIntPtr(const void* p, int32_t offset = 0) noexcept { return Get<intptr_t>(p, offset); }
  static uintptr_t ReadNativeUInt(const void* p, int32_t offset = 0) noexcept { return Get<uintptr_t>(p, offset); }
  static void* ReadPointer(const void* p, int32_t offset = 0) noexcept { return Get<void*>(p, offset); }

  // In the two-argument forms the second argument is the value; in the three-argument forms it is
  // the offset. WriteByte(p, 5) stores 5 at p, while WriteByte(p, 5, 7) stores 7 at p + 5.
  static void WriteSByte(void* p, int8_t v) noexcept { Put(p, 0, v); }
  static void WriteSByte(void* p, int32_t offset, int8_t v) noexcept { Put(p, offset, v); }
  static void WriteByte(void* p, uint8_t v) noexcept { Put(p, 0, v); }
  static void WriteByte(void* p, int32_t offset, uint8_t v) noexcept { Put(p, offset, v); }
  static void WriteInt16(void* p, int16_t v) noexcept { Put(p, 0, v); }
  static void WriteInt16(void* p, int32_t offset, int16_t v) noexcept { Put(p, offset, v); }
  static void WriteUInt16(void* p, uint16_t v) noexcept { Put(p, 0, v); }
  static void WriteUInt16(void* p, int32_t offset, uint16_t v) noexcept { Put(p, offset, v); }
  static void WriteInt32(void* p, int32_t v) noexcept { Put(p, 0, v); }
  static void WriteInt32(void* p, int32_t offset, int32_t v) noexcept { Put(p, offset, v); }
  static void WriteUInt32(void* p, uint32_t v) noexcept { Put(p, 0, v); }
  static void WriteUInt32(void* p, int32_t offset, uint32_t v) noexcept { Put(p, offset, v); }
  static void WriteDouble(void* p, double v) noexcept { Put(p, 0, v); }
  static void WriteDouble(void* p, int32_t offset, double v) noexcept { Put(p, offset, v); }
  static void WriteInt64(void* p, int64_t v) noexcept { Put(p, 0, v); }
  static void WriteInt64(void* p, int32_t offset, int64_t v) noexcept { Put(p, offset, v); }
  static void WriteUInt64(void* p, uint64_t v) noexcept { Put(p, 0, v); }
  static void WriteUInt64(void* p, int32_t offset, uint64_t v) noexcept { Put(p, offset, v); }
  static void WriteIntPtr(void* p, intptr_t v) noexcept { Put(p, 0, v); }
  static void WriteIntPtr(void* p, int32_t offset, intptr_t v) noexcept { Put(p, offset, v); }
  static void WriteNativeUInt(void* p, uintptr_t v) noexcept { Put(p, 0, v); }
  static void WriteNativeUInt(void* p, int32_t offset, uintptr_t v) noexcept { Put(p, offset, v); }
  static void WritePointer(void* p, const void* v) noexcept { Put(p, 0, v); }
  static void WritePointer(void* p, int32_t offset, const void* v) noexcept { Put(p, offset, v); }

  // Text up to the first zero byte (empty for null), or exactly Len bytes.
  static std::string PtrToStringAnsi(const char* p);
  static std::string PtrToStringAnsi(const char* p, int32_t len);
  // UTF-16 text up to the first zero unit, or exactly Len units.
  static std::u16string PtrToStringUni(const char16_t* p);
  // Len counts char16_t units, so 3 units read 6 bytes.
  static std::u16string PtrToStringUni(const char16_t* p, int32_t len);
  // The string's own characters (zero-terminated), valid while it lives.
  static const char* StringToHGlobalAnsi(const std::string& s) noexcept { return s.c_str(); }
  // No copy is made: changing the string may move or free its characters, and a pointer taken from
  // a temporary dies with the full expression.
  static const char16_t* StringToHGlobalUni(const std::u16string& w) noexcept { return w.c_str(); }
  // Does nothing, since the pointers above belong to their strings; passing one to FreeHGlobal
  // instead would corrupt the heap.
  static void FreeStringPointer(const void*) noexcept {}

  // Source + SourceOffset -> Destination / Source -> Destination + Offset;
  // nothing for Count <= 0; ranges may overlap.
  static void CopyFromPointer(const void* source, int32_t sourceOffset, void* destination, int32_t count) noexcept;
  static void CopyToPointer(const void* source, void* destination, int32_t destinationOffset, int32_t count) noexcept;

  // The reference-counted interface of an object, its count raised by one.
  template <class T>
  static T* GetIUnknownForObject(T* obj) {
    // Null passes through uncounted; otherwise the caller owes one Release for the count taken
    // here.
    if (obj) obj->AddRef();
    return obj;
  }
  template <class T>
  static auto AddRef(T* intf) {
    // Unlike GetIUnknownForObject, this needs a non-null pointer; the result is whatever the
    // interface's own AddRef returns.
    return intf->AddRef();
  }
  template <class T>
  static auto Release(T* intf) {
    // The object may destroy itself here, so the caller must not use the pointer afterwards unless
    // it holds another count.
    return intf->Release();
  }

 private:
  template <class V>
  static V Get(const void* p, int32_t offset) noexcept {
    V v;
    // memcpy instead of a cast and dereference, because p + offset need not be aligned for V and
    // may hold data of another type.
    std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, sizeof v);
    return v;
  }
  // V is deduced from the argument, so the wrappers' parameter types fix the width: WriteInt16
  // stores 2 bytes even when called with an int.
  template <class V>
  static void Put(void* p, int32_t offset, V v) noexcept {
    std::memcpy(static_cast<uint8_t*>(p) + offset, &v, sizeof v);
  }
};

// Byte copies (byte offsets and counts, overlapping ranges allowed).
class Buffer {
 public:
  // The destination is not resized: dst must already hold dstOffset + count bytes.
  static void BlockCopy(const TBytes& src, int32_t srcOffset, TBytes& dst, int32_t dstOffset, int32_t count) noexcept {
    Move(src.data(), srcOffset, dst.data(), dstOffset, count);
  }
  // Offsets and count are in bytes although the arrays hold uint32_t: copying 3 elements from
  // element 2 takes srcOffset 8 and count 12.
  static void BlockCopyArrays(const std::vector<uint32_t>& src, int32_t srcOffset, std::vector<uint32_t>& dst,
                              int32_t dstOffset, int32_t count) noexcept {
    Move(src.data(), srcOffset, dst.data(), dstOffset, count);
  }
  static void BlockCopyArrayToPointer(const std::vector<uint32_t>& src, int32_t srcOffset, void* dst, int32_t dstOffset,
                                      int32_t count) noexcept {
    Move(src.data(), srcOffset, dst, dstOffset, count);
  }
  static void BlockCopyOffsetPointer(const TBytes& src, int32_t srcOffset, void* dst, int32_t dstOffset,
                                     int32_t count) noexcept {
    Move(src.data(), srcOffset, dst, dstOffset, count);
  }
  static void BlockCopyOffsetPointer(const uint8_t* src, int32_t srcOffset, void* dst, int32_t dstOffset,
                                     int32_t count) noexcept {
    Move(src, srcOffset, dst, dstOffset, count);
  }
  static void BlockCopyRaw(const void* src, int32_t srcOffset, void* dst, int32_t dstOffset, int32_t count) noexcept {
    Move(src, srcOffset, dst, dstOffset, count);
  }
  static void BlockCopyBytesToArray(const TBytes& src, int32_t srcOffset, std::vector<uint32_t>& dst,
                                    int32_t dstOffset, int32_t count) noexcept {
    Move(src.data(), srcOffset, dst.data(), dstOffset, count);
  }
  static void BlockCopyBuffers(const void* src, int32_t srcOffset, void* dst, int32_t dstOffset,
                               int32_t count) noexcept {
    Move(src, srcOffset, dst, dstOffset, count);
  }
  static uint8_t GetByte(const TBytes& array, int32_t index) noexcept { return array[static_cast<size_t>(index)]; }
  static void SetByte(TBytes& array, int32_t index, uint8_t value) noexcept { array[static_cast<size_t>(index)] = value; }

 private:
  // The BlockCopy variants all end here, so overlap and the sign of the count are handled in one
  // place.
  static void Move(const void* src, int32_t srcOffset, void* dst, int32_t dstOffset, int32_t count) noexcept {
    // A negative count would turn into a huge size_t; with zero, the pointers are left alone, and
    // an empty vector's may be null.
    if (count > 0)
      std::memmove(static_cast<uint8_t*>(dst) + dstOffset, static_cast<const uint8_t*>(src) + srcOffset,
                   static_cast<size_t>(count));
  }
};

// Numbers to and from bytes in machine (little-endian) order.
class BitConverter {
 public:
  // A fixed constant, not a test of the machine: Bytes and From copy values in whatever order the
  // machine uses.
  static constexpr bool IsLittleEndian = true;

  // The argument's type chooses the array size: int16_t 258 gives 02 01, int32_t 258 gives 02 01
  // 00 00. A uint32_t or uint64_t matches several overloads equally well, so it needs a cast.
  static TBytes GetBytes(int16_t v) { return Bytes(v); }
  static TBytes GetBytes(int32_t v) { return Bytes(v); }
  static TBytes GetBytes(int64_t v) { return Bytes(v); }
  static TBytes GetBytes(double v) { return Bytes(v); }
  static TBytes GetBytes(float v) { return Bytes(v); }

  // Start is a byte index, and start plus the size of the result must not pass the end. Bytes FF
  // FF read as -1 here and as 65535 through ToUInt16.
  static int16_t ToInt16(const TBytes& b, int32_t start) noexcept { return From<int16_t>(b.data(), start); }
  static uint16_t ToUInt16(const TBytes& b, int32_t start) noexcept { return From<uint16_t>(b.data(), start); }
  static int32_t ToInt32(const TBytes& b, int32_t start) noexcept { return From<int32_t>(b.data(), start); }
  static uint32_t ToUInt32(const TBytes& b, int32_t start) noexcept { return From<uint32_t>(b.data(), start); }
  static int64_t ToInt64(const TBytes& b, int32_t start) noexcept { return From<int64_t>(b.data(), start); }
  static float ToSingle(const TBytes& b, int32_t start) noexcept { return From<float>(b.data(), start); }
  static double ToDouble(const TBytes& b, int32_t start) noexcept { return From<double>(b.data(), start); }
  static uint16_t ToUInt16(const void* p, int32_t offset) noexcept { return From<uint16_t>(p, offset); }
  static int32_t ToInt32(const void* p, int32_t offset) noexcept { return From<int32_t>(p, offset); }
  static int64_t ToInt64(const void* p, int32_t offset) noexcept { return From<int64_t>(p, offset); }
  static double ToDouble(const void* p, int32_t offset) noexcept { return From<double>(p, offset); }

  // Reinterprets the 64 bits with no numeric conversion: 1.0 corresponds to 0x3FF0000000000000,
  // and this function and the next undo each other.
  static double Int64BitsToDouble(int64_t v) noexcept { return From<double>(&v, 0); }
  static int64_t DoubleToInt64Bits(double v) noexcept { return From<int64_t>(&v, 0); }

 private:
  template <class V>
  static TBytes Bytes(V v) {
    TBytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  }
  template <class V>
  static V From(const void* p, int32_t offset) noexcept {
    V v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, sizeof v);
    return v;
  }
};

}  // namespace kw
