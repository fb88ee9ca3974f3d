#include "python_module/Python_Connection.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "python_module/Python_ConnectArguments.h"
#include "python_module/Python_Consts.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSNotAvailable = "connections need the Oracle data access layer, which this build lacks";
constexpr const char* kSNoArguments = "no arguments specified";
constexpr const char* kSIncorrectArgCount = "incorrect number of arguments";

TPythonConnectionRecord* Rec(PyObject* self) { return reinterpret_cast<TPythonConnectionRecord*>(self); }

PyObject* ConnectionNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self) {
    Rec(self)->connectString = nullptr;
    Rec(self)->impl = nullptr;
  }
  return self;
}

char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The connect string of connect()'s arguments: the positional text and the
// keyword pairs, each value as str() gives it.
std::string ConnectText(PyObject* args, PyObject* kwargs) {
  std::string positional;
  if (args && PyTuple_GET_SIZE(args) == 1) {
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text)) throw EPythonError();
    positional = text;
  }
  std::vector<std::pair<std::string, std::string>> keywords;
  if (kwargs && kwargs != Py_None) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      PyRef text(PyObject_Str(value));
      if (!text) throw EPythonError();
      keywords.emplace_back(PyUnicodeText(key), PyUnicodeText(text.get()));
    }
  }
  return JoinConnectArguments(positional, keywords);
}

int ConnectionInit(PyObject* self, PyObject* args, PyObject* kwargs) {
  const Py_ssize_t n = args && args != Py_None ? PyTuple_GET_SIZE(args) : 0;
  if (PyArgumentCount(args, kwargs) == 0) {
    ModuleErrorHandler().RaiseError("ProgrammingError", kSNoArguments);
    return -1;
  }
  if (n >= 2) {
    ModuleErrorHandler().RaiseError("ProgrammingError", kSIncorrectArgCount);
    return -1;
  }
  std::string text;
  try {
    text = ConnectText(args, kwargs);
  } catch (const EPythonError&) {
    return -1;
  } catch (const std::exception& e) {
    ModuleErrorHandler().RaiseFromException("ProgrammingError", e);
    return -1;
  }
  // What the connection shows never holds a password.
  std::free(Rec(self)->connectString);
  Rec(self)->connectString = nullptr;
  try {
    Rec(self)->connectString = CopyText(MaskConnectString(text));
  } catch (const std::exception& e) {
    ModuleErrorHandler().RaiseFromException("OperationalError", e);
    return -1;
  }
  ModuleErrorHandler().RaiseError("NotSupportedError", kSNotAvailable);
  return -1;
}

PyObject* ConnectionRepr(PyObject* self) {
  const char* text = Rec(self)->connectString;
  return PyUnicode_FromFormat("<connection object at %p; connectstring=\"%s\", connected=%s>", self,
                              text && *text ? text : "<unintialized>", "False");
}

void ConnectionDealloc(PyObject* self) {
  std::free(Rec(self)->connectString);
  Rec(self)->connectString = nullptr;
  Py_TYPE(self)->tp_free(self);
}

}  // namespace

void TPythonConnectionType::Register() {
  AddMember("connectstring", T_STRING, offsetof(TPythonConnectionRecord, connectString), READONLY,
            DocString(dsConnectionConnectString));
  SetTypeInfo("connection", sizeof(TPythonConnectionRecord), DocString(dsConnection));
  PyTypeObject* t = TypeObject();
  t->tp_new = ConnectionNew;
  t->tp_init = ConnectionInit;
  t->tp_dealloc = ConnectionDealloc;
  t->tp_repr = ConnectionRepr;
}

}  // namespace kw
