// The type objects STRING, BINARY, NUMBER, DATETIME and ROWID: read-only
// sequences of (database-type id, name) pairs that answer `in` for ids and
// names and name whole type families for addtypecast.
#pragma once

#include <cstdint>
#include <vector>

#include "python_module/Python_Types.h"

namespace kw {

struct TPythonDbTypeRecord {
  PyObject_HEAD
  const char* name;  // static text, not owned
  PyObject* values;  // dict: id -> type name
};

class TPythonDbTypesType : public TPythonSequenceType {
 public:
  using TPythonSequenceType::TPythonSequenceType;

  // A new type object named name holding the ids with their registered
  // names; raises "cannot find type info for <id>" for an unknown id.
  PyObject* CreateTypeObject(const char* name, const std::vector<uint16_t>& ids) const;

 protected:
  void Register() override;
};

}  // namespace kw
