// The `description` type: one column of a result, with seven read-only
// members that also form a sequence of seven items.
#pragma once

#include <cstdint>
#include <string_view>

#include "python_module/Python_Types.h"

namespace kw {

struct TPythonDescriptionRecord {
  PyObject_HEAD
  char* name;  // owned copy, nullptr when unnamed
  int32_t typeCode;
  PyObject* displaySize;
  PyObject* internalSize;
  PyObject* precision;
  PyObject* scale;
  PyObject* nullOk;
};

class TPythonDescriptionType : public TPythonSequenceType {
 public:
  using TPythonSequenceType::TPythonSequenceType;

  // A new, empty description (no name, type code 0, Nones).
  PyObject* NewDescription() const;
  // Replaces the name with a copy of text.
  static void SetName(PyObject* description, std::string_view text);
  // Replaces one of the five object fields (steals value).
  static void SetField(PyObject*& field, PyObject* value);

 protected:
  void Register() override;
};

}  // namespace kw
