// The floor of the fetch workload: the same rows as the module returns for
// its query (float, str, float, str, datetime: LEVEL is a NUMBER without a
// scale, which the module gives as float) built as Python tuples from C
// values held in memory, with no database and no record store. `prepare(n)`
// lays the values out once; `build(start, count)` returns a list of `count`
// row tuples, as one fetchmany call does. The CPU of the build loop is what
// the Python objects alone cost.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <datetime.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TFloorRow {
  double Level;
  double Amount;
  uint32_t NameAt, NameLength;
  uint32_t CodeAt, CodeLength;
};

struct TFloorRows {
  std::vector<TFloorRow> Rows;
  std::string Text;  // every row's two texts, back to back
};

TFloorRows* gRows = nullptr;

PyObject* Prepare(PyObject*, PyObject* args) {
  Py_ssize_t n = 0;
  if (!PyArg_ParseTuple(args, "n", &n)) return nullptr;
  if (n < 0) {
    PyErr_SetString(PyExc_ValueError, "negative row count");
    return nullptr;
  }
  auto* rows = new TFloorRows;
  rows->Rows.reserve(static_cast<size_t>(n));
  char buffer[32];
  for (Py_ssize_t i = 1; i <= n; ++i) {
    TFloorRow r{};
    r.Level = static_cast<double>(i);
    r.Amount = static_cast<double>(i) * 1.25;
    r.NameAt = static_cast<uint32_t>(rows->Text.size());
    r.NameLength = static_cast<uint32_t>(std::snprintf(buffer, sizeof buffer, "row %zd", i));
    rows->Text.append(buffer, r.NameLength);
    r.CodeAt = static_cast<uint32_t>(rows->Text.size());
    r.CodeLength = static_cast<uint32_t>(std::snprintf(buffer, sizeof buffer, "%zd", i));
    rows->Text.append(buffer, r.CodeLength);
    rows->Rows.push_back(r);
  }
  delete gRows;
  gRows = rows;
  Py_RETURN_NONE;
}

// The texts are ASCII: the cheapest way to a str.
PyObject* AsciiText(const char* text, uint32_t length) {
  PyObject* s = PyUnicode_New(length, 127);
  if (s && length > 0) std::memcpy(PyUnicode_1BYTE_DATA(s), text, length);
  return s;
}

PyObject* RowTuple(const TFloorRow& r, const char* text) {
  PyObject* row = PyTuple_New(5);
  if (!row) return nullptr;
  PyObject* items[5] = {
      PyFloat_FromDouble(r.Level),
      AsciiText(text + r.NameAt, r.NameLength),
      PyFloat_FromDouble(r.Amount),
      AsciiText(text + r.CodeAt, r.CodeLength),
      PyDateTime_FromDateAndTime(2026, 12, 15, 10, 41, 54, 0),
  };
  for (Py_ssize_t j = 0; j < 5; ++j) {
    if (!items[j]) {
      for (PyObject* item : items) Py_XDECREF(item);
      Py_DECREF(row);
      return nullptr;
    }
  }
  for (Py_ssize_t j = 0; j < 5; ++j) PyTuple_SET_ITEM(row, j, items[j]);
  return row;
}

PyObject* Build(PyObject*, PyObject* args) {
  Py_ssize_t start = 0, count = 0;
  if (!PyArg_ParseTuple(args, "nn", &start, &count)) return nullptr;
  if (!gRows) {
    PyErr_SetString(PyExc_RuntimeError, "prepare() first");
    return nullptr;
  }
  const auto size = static_cast<Py_ssize_t>(gRows->Rows.size());
  if (start < 0) start = 0;
  if (start > size) start = size;
  if (count > size - start) count = size - start;
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  const char* text = gRows->Text.data();
  for (Py_ssize_t i = start; i < start + count; ++i) {
    PyObject* row = RowTuple(gRows->Rows[static_cast<size_t>(i)], text);
    if (!row || PyList_Append(list, row) < 0) {
      Py_XDECREF(row);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(row);
  }
  return list;
}

PyMethodDef kMethods[] = {
    {"prepare", Prepare, METH_VARARGS, "prepare(n): lays out the values of rows 1 to n"},
    {"build", Build, METH_VARARGS, "build(start, count): a list of row tuples"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "fetch_floor", "Python row tuples built from C values", -1, kMethods,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_fetch_floor() {
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) return nullptr;
  return PyModule_Create(&kModule);
}
