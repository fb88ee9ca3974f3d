// The Oracle cursor type (callproc and the Oracle value kinds come with the
// Oracle data-access layer).
#pragma once

#include "python_module/Python_Cursor.h"

namespace kw {

class TPythonOracleCursorType : public TPythonCursorType {
 public:
  using TPythonCursorType::TPythonCursorType;
};

}  // namespace kw
