/*
 * Implements the Python type that wraps one bytes object and lends it out as a read-only buffer.
 * Construction and assignment to the value attribute both go through TakeValue, which has
 * ValueBytes turn text or a buffer into bytes; FromBytes skips that step and shares a bytes object
 * directly. Comparison and BinaryData read the held bytes without copying. A null value pointer
 * means that there is no value, and readers treat it as empty bytes, except for the value
 * attribute, which shows None.
 */
#include "python_module/Python_Binary.h"

#include <cstring>

#include "python_module/Python_Consts.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSIncorrectArgCount = "incorrect number of arguments";
constexpr const char* kSIncorrectArgType = "incorrect argument type";

TPythonBinaryRecord* Rec(PyObject* self) { return reinterpret_cast<TPythonBinaryRecord*>(self); }

// A new bytes object of the value a binary takes from o, or nullptr with
// an error set.
PyObject* ValueBytes(PyObject* o) {
  // Text counts up to its first NUL, so "ab\0cd" is held as b"ab". Bytes and other buffers,
  // handled further down, keep their zero bytes.
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &size);
    if (!s) return nullptr;
    const void* nul = std::memchr(s, 0, static_cast<size_t>(size));
    if (nul) size = static_cast<const char*>(nul) - s;
    return PyBytes_FromStringAndSize(s, size);
  }
  if (PyObject_CheckBuffer(o)) {
    Py_buffer view;
    if (PyObject_GetBuffer(o, &view, PyBUF_ND) < 0) return nullptr;
    // An exact bytes object cannot change, so a new reference is enough. A bytearray, a bytes
    // subclass or another exporter is copied, and later changes to it do not show here.
    PyObject* bytes = PyBytes_CheckExact(o) ? PyNewRef(o)
                                            : PyBytes_FromStringAndSize(static_cast<const char*>(view.buf), view.len);
    PyBuffer_Release(&view);
    return bytes;
  }
  TPythonErrorHandler::SetErrorText(PyExc_BufferError, kSIncorrectArgType);
  return nullptr;
}

int TakeValue(PyObject* self, PyObject* o) {
  // The old value goes before the new one is converted, so a failed conversion leaves the binary
  // without a value.
  Py_CLEAR(Rec(self)->value);
  PyObject* bytes = ValueBytes(o);
  if (!bytes) return -1;
  Rec(self)->value = bytes;
  return 0;
}

PyObject* BinaryNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  // A binary made by __new__ alone is usable: it has no value until __init__ or the setter gives
  // one.
  if (self) Rec(self)->value = nullptr;
  return self;
}

int BinaryInit(PyObject* self, PyObject* args, PyObject* kwargs) {
  // Positional and keyword arguments are counted together, so binary() and binary(1, 2) raise
  // ProgrammingError before the parser could raise its TypeError.
  if (PyArgumentCount(args, kwargs) != 1) {
    ModuleErrorHandler().RaiseError("ProgrammingError", kSIncorrectArgCount);
    return -1;
  }
  static const char* keywords[] = {"value", nullptr};
  PyObject* value = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O", const_cast<char**>(keywords), &value)) return -1;
  return TakeValue(self, value);
}

void BinaryDealloc(PyObject* self) {
  Py_CLEAR(Rec(self)->value);
  Py_TYPE(self)->tp_free(self);
}

PyObject* BinaryGetValue(PyObject* self, void*) {
  return PyNewRef(Rec(self)->value ? Rec(self)->value : Py_None);
}

int BinarySetValue(PyObject* self, PyObject* value, void*) {
  if (!value) {  // del binary.value: no value
    Py_CLEAR(Rec(self)->value);
    return 0;
  }
  return TakeValue(self, value);
}

PyObject* BinaryRepr(PyObject* self) {
  if (!Rec(self)->value) return PyUnicode_FromFormat("<%s object at %p; value=b''>", Py_TYPE(self)->tp_name, self);
  return PyUnicode_FromFormat("<%s object at %p; value=%S>", Py_TYPE(self)->tp_name, self, Rec(self)->value);
}

PyObject* BinaryStr(PyObject* self) {
  if (!Rec(self)->value) return PyUnicode_FromString("b''");
  return PyObject_Str(Rec(self)->value);
}

// Read-only export over the held bytes; the request flags are honoured
// (a writable request is refused). A binary without a value exports an
// empty buffer.
int BinaryGetBuffer(PyObject* self, Py_buffer* view, int flags) {
  if (!view) {
    TPythonErrorHandler::SetErrorObject(PyExc_BufferError, self);
    return -1;
  }
  PyObject* bytes = Rec(self)->value;
  PyRef empty;
  if (!bytes) {
    empty.reset(PyBytes_FromStringAndSize(nullptr, 0));
    if (!empty) return -1;
    bytes = empty.get();
  }
  // The view names bytes, not self, as its owner and takes a reference to it. The exported memory
  // therefore survives a new value in the binary, and the temporary empty object survives the end
  // of its PyRef.
  return PyBuffer_FillInfo(view, bytes, PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes), 1, flags);
}

// The bytes of a comparison operand; false for an operand of another kind.
bool OperandBytes(PyObject* o, const char*& data, Py_ssize_t& size) {
  if (PyUnicode_Check(o)) {
    data = PyUnicode_AsUTF8AndSize(o, &size);
    if (!data) {
      // Text that UTF-8 cannot encode, such as a lone surrogate, counts as another kind of
      // operand. The error must be cleared because the caller goes on to return NotImplemented.
      PyErr_Clear();
      return false;
    }
    const void* nul = std::memchr(data, 0, static_cast<size_t>(size));
    if (nul) size = static_cast<const char*>(nul) - data;
    return true;
  }
  if (PyBytes_Check(o)) {
    data = PyBytes_AS_STRING(o);
    size = PyBytes_GET_SIZE(o);
    return true;
  }
  return BinaryData(o, data, size);
}

PyObject* BinaryRichCompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  const char* a = nullptr;
  const char* b = nullptr;
  Py_ssize_t na = 0, nb = 0;
  // NotImplemented lets Python ask the other operand and then fall back to identity, so comparing
  // with the number 5 by == gives False and no error.
  if (!OperandBytes(self, a, na) || !OperandBytes(other, b, nb)) Py_RETURN_NOTIMPLEMENTED;
  const bool equal = na == nb && (a == b || na == 0 || std::memcmp(a, b, static_cast<size_t>(na)) == 0);
  // For b"ab" and b"abc" the lengths 2 and 3 differ, so equal is false; Py_EQ then gives False,
  // and Py_NE gives True because both sides of the comparison are false.
  return PyBool_FromLong((op == Py_EQ) == equal);
}

}  // namespace

// Returns false just for an object that is not a binary or when the module type is not there; a
// binary without a value gives true and length 0. The data pointer is borrowed and holds only as
// long as the binary keeps its present bytes.
bool BinaryData(PyObject* binary, const char*& data, Py_ssize_t& length) {
  TPythonModuleType* module = TPythonModuleType::Instance();
  if (!module || !module->BinaryType() || !PyObject_TypeCheck(binary, module->BinaryType()->TypeObject()))
    return false;
  PyObject* bytes = Rec(binary)->value;
  if (!bytes) {
    data = "";
    length = 0;
    return true;
  }
  data = PyBytes_AS_STRING(bytes);
  length = PyBytes_GET_SIZE(bytes);
  return true;
}

// The argument must be a real bytes object: nothing is checked here, and the readers use the
// unchecked PyBytes macros on it.
PyObject* TPythonBinaryType::FromBytes(PyObject* bytes) const {
  PyObject* self = BinaryNew(TypeObject(), nullptr, nullptr);
  if (self) Rec(self)->value = PyNewRef(bytes);
  return self;
}

void TPythonBinaryType::Register() {
  AddGetSet("value", BinaryGetValue, BinarySetValue, DocString(dsBinaryValue));
  SetTypeInfo(Owner()->ModuleInfo().GetModuleName() + ".binary", sizeof(TPythonBinaryRecord), DocString(dsBinary));
  PyTypeObject* t = TypeObject();
  t->tp_new = BinaryNew;
  t->tp_init = BinaryInit;
  t->tp_dealloc = BinaryDealloc;
  t->tp_repr = BinaryRepr;
  t->tp_str = BinaryStr;
  t->tp_richcompare = BinaryRichCompare;
  buffer_.bf_getbuffer = BinaryGetBuffer;
  buffer_.bf_releasebuffer = nullptr;
  // The type keeps the address of this member, so this object must live as long as the type is in
  // use.
  t->tp_as_buffer = &buffer_;
}

}  // namespace kw
