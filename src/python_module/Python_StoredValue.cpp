/*
 * Picks a conversion function for a pair of stored data type and Python kind; the function then
 * turns the raw bytes of one value into a new Python object. The choice yields a plain function
 * pointer, so the call for each value has no type switch left. Numbers and text pointers are read
 * with unaligned loads, so a value may sit at any offset in its record. Inline and heap text end
 * in one UTF-8 routine, which is exported too.
 */
#include "python_module/Python_StoredValue.h"

#include <cstring>

#include "base/KwPointerUtils.h"
#include "memdata/MemData.Types.h"

namespace kw {

namespace {


// Whether length bytes are all ASCII. Short texts (most column values) are
// tested with two overlapping loads instead of a byte loop.
[[gnu::always_inline]] inline bool IsAscii(const char* text, Py_ssize_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  constexpr uint64_t kHigh8 = 0x8080808080808080ull;
  constexpr uint32_t kHigh4 = 0x80808080u;
  if (length >= 8) {
    Py_ssize_t i = 0;
    // The loop stops short of the last eight bytes, which the final load covers. For length 11 it
    // tests bytes 0 to 7, then the final load tests 3 to 10.
    for (; i + 8 < length; i += 8)
      if (LoadUnaligned<uint64_t>(s + i) & kHigh8) return false;
    return !(LoadUnaligned<uint64_t>(s + length - 8) & kHigh8);
  }
  if (length >= 4) return !((LoadUnaligned<uint32_t>(s) | LoadUnaligned<uint32_t>(s + length - 4)) & kHigh4);
  unsigned bits = 0;
  for (Py_ssize_t i = 0; i < length; ++i) bits |= s[i];
  return !(bits & 0x80u);
}

// Copies length bytes; up to 16 with overlapping word moves, no call.
inline void CopyText(uint8_t* to, const char* from, Py_ssize_t length) {
  const auto* s = reinterpret_cast<const uint8_t*>(from);
  if (length >= 8 && length <= 16) {
    // Both words are loaded before either is stored. With length 11 the stores cover bytes 0 to 7
    // and 3 to 10, and the shared bytes get the same values twice.
    const uint64_t head = LoadUnaligned<uint64_t>(s), tail = LoadUnaligned<uint64_t>(s + length - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + length - 8, &tail, 8);
  } else if (length >= 4 && length < 8) {
    const uint32_t head = LoadUnaligned<uint32_t>(s), tail = LoadUnaligned<uint32_t>(s + length - 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + length - 4, &tail, 4);
  } else if (length > 0) {
    std::memcpy(to, s, static_cast<size_t>(length));
  }
}

template <class T>
PyObject* SignedToPython(const uint8_t* value, int32_t) {
  return PyLong_FromLongLong(LoadUnaligned<T>(value));
}

template <class T>
PyObject* UnsignedToPython(const uint8_t* value, int32_t) {
  return PyLong_FromUnsignedLongLong(LoadUnaligned<T>(value));
}

template <class T>
PyObject* RealToPython(const uint8_t* value, int32_t) {
  return PyFloat_FromDouble(static_cast<double>(LoadUnaligned<T>(value)));
}

// Text in UTF-8 (strict); ASCII goes straight into a compact string.
inline PyObject* Utf8Text(const char* text, Py_ssize_t length) {
  if (length >= 0 && IsAscii(text, length)) {
    // The limit of 127 asks for the compact ASCII form, whose data may be filled while nobody else
    // holds the string. The empty string can be a shared object, so nothing is written for length
    // 0.
    PyObject* s = PyUnicode_New(length, 127);
    if (s && length > 0) CopyText(PyUnicode_1BYTE_DATA(s), text, length);
    return s;
  }
  return PyUnicode_DecodeUTF8(text, length, nullptr);
}

PyObject* InlineTextToPython(const uint8_t* value, int32_t length) {
  return Utf8Text(reinterpret_cast<const char*>(value), length);
}

// The record holds a pointer to the text here, not the text itself. A null pointer gives an empty
// string, whatever length says.
PyObject* HeapTextToPython(const uint8_t* value, int32_t length) {
  const char* text = LoadUnaligned<const char*>(value);
  return Utf8Text(text ? text : "", text ? length : 0);
}

}  // namespace

PyObject* Utf8TextToPython(const char* text, Py_ssize_t length) { return Utf8Text(text, length); }

TPythonStoredConvert StoredConvertFor(uint16_t dataType, TPythonType kind) {
  switch (kind) {
    case ptLong:
      switch (dataType) {
        case dtInt8: return SignedToPython<int8_t>;
        case dtInt16: return SignedToPython<int16_t>;
        case dtInt32: return SignedToPython<int32_t>;
        case dtInt64: return SignedToPython<int64_t>;
        case dtUInt8: return UnsignedToPython<uint8_t>;
        case dtUInt16: return UnsignedToPython<uint16_t>;
        case dtUInt32: return UnsignedToPython<uint32_t>;
        case dtUInt64: return UnsignedToPython<uint64_t>;
        default: return nullptr;
      }
    case ptFloat:
      switch (dataType) {
        case dtSingle: return RealToPython<float>;
        // Currency shares the reader of doubles, so its stored form must stay an eight-byte
        // floating-point value.
        case dtDouble:
        case dtCurrency: return RealToPython<double>;
        default: return nullptr;
      }
    case ptUnicode:
      switch (dataType) {
        case dtAnsiString: return InlineTextToPython;
        case dtAnsiStringRef: return HeapTextToPython;
        default: return nullptr;
      }
    default: return nullptr;
  }
}

}  // namespace kw
