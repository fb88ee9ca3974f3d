// Direct-path loading in the forwarding stand-in: the context, column array
// and stream handles (types 14-16), the column list and column parameters
// of a context, and the OCIDirPath calls over the server's direct-path
// prepare, row stream and finish/abort calls. The stand-in's generic handle
// and attribute entries hand these handles here.
#pragma once

#include <mutex>
#include <string>

#include "oracle/client/OraOCITypes.h"

namespace kw::standin {

bool IsDirPathHandleType(ub4 type);
// A handle, column list or column parameter of the direct path.
bool OwnsDirPathObject(const void* p);

// A context under an environment, a column array or stream under a
// context. utf16: texts of the environment are UTF-16.
sword DirPathHandleAlloc(void* parent, void** handle, ub4 type, bool utf16);
// Frees a handle; a context still loading aborts its load first (the
// server rolls it back), and its column arrays and streams stop working.
sword DirPathHandleFree(void* handle, ub4 type);
sword DirPathAttrSet(void* target, ub4 type, const void* value, ub4 size, ub4 attribute, void* err);
sword DirPathAttrGet(const void* target, ub4 type, void* value, ub4* size, ub4 attribute, void* err);
sword DirPathParamGet(const void* list, ub4 type, void* err, void** param, ub4 position);

// The stand-in's lock: every entry holds it.
std::recursive_mutex& StandInLock();

// Counts a direct-path stream sent (StandInCounts).
void CountDirPathStream();

// What the stand-in's statement entries answer for the direct path: the
// first character of the session's NLS numeric characters (the decimal
// separator text of numbers is read with), or 0 when it cannot be read.
char SessionDecimalSeparator(void* svc, void* err);

}  // namespace kw::standin
