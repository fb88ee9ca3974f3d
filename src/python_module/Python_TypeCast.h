// The worker of `addtypecast`, shared by connections and cursors: reads the
// forms of its arguments into cast rules of the target object.
#pragma once

#include "python_module/Python_Types.h"

namespace kw {

class TPythonErrorHandler;

// Adds the rules that args name to target; None on success, nullptr with
// the error set (ProgrammingError for bad arguments, OperationalError for
// a rule the target refuses). Rules added before a failure stay.
PyObject* AddTypeCastWorker(TPythonDbObject& target, PyObject* args, const TPythonErrorHandler& handler);

}  // namespace kw
