/*
 * Turns the arguments of a type cast call into AddTypeCast and AddTypeCastByName calls on the
 * target object. The second argument is resolved first, to a field type and a length; the kind of
 * the first then decides whether one rule, one per element or one per database id is added. A dict
 * brings a target for each of its keys instead. Bad arguments travel as a private exception up to
 * the worker, which turns them into Python errors.
 */
#include "python_module/Python_TypeCast.h"

#include <cstdint>
#include <optional>
#include <string>

#include "conversion/KwDataTypeMap.Types.h"
#include "memdata/MemData.Types.h"
#include "python_module/Python_DbTypes.h"
#include "python_module/Python_Description.h"
#include "python_module/Python_Error.h"
#include "python_module/Python_Module.h"

namespace kw {

namespace {

constexpr const char* kSIncorrectArgCount = "incorrect number of arguments";
constexpr const char* kSInvalidPythonType = "invalid python type";
constexpr const char* kSInvalidDbType = "invalid database type";
constexpr const char* kSIncorrectArgType = "incorrect argument type";

// What a source type or column is cast to. A type object gives length -1, while an int gives its
// own value as the length.
struct TCastTarget {
  uint16_t fieldType;
  int32_t length;
};

// A refusal of the arguments: raised as ProgrammingError.
struct EBadCastArgument {
  const char* message;
};

// The field type a cast names: an int is a text of that length, a type
// object the data type its values are bound in.
std::optional<TCastTarget> TargetOf(PyObject* o) {
  if (!o) return std::nullopt;
  switch (GetObjectKind(o)) {
    case ptLong: {
      const long n = PyLong_AsLong(o);
      // -1 is also a valid number, so only the pending error tells an overflow apart. It is
      // cleared because the caller reports its own message.
      if (n == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
      }
      // Where long has 64 bits, a value such as 3000000000 gets this far; it is refused here, as
      // the cast below would change it.
      if (n < INT32_MIN || n > INT32_MAX) return std::nullopt;
      return TCastTarget{dtAnsiString, static_cast<int32_t>(n)};
    }
    case ptType: {
      TPythonModule* module = TPythonModule::Instance();
      if (!module) return std::nullopt;
      // Casts name the framework's types: a date-time is its time stamp,
      // and `binary` a blob, which fetches as binary (bytes stay bytes).
      const TPythonType kind = GetTypeKind(reinterpret_cast<PyTypeObject*>(o));
      if (kind == ptDateTime) return TCastTarget{dtSQLTimeStamp, -1};
      if (kind == ptBinary) return TCastTarget{dtBlob, -1};
      uint16_t sub = 0;
      const uint16_t t = module->GetDataType(kind, 0, sub);
      if (t == dtNone) return std::nullopt;
      return TCastTarget{t, -1};
    }
    default:
      return std::nullopt;
  }
}

uint16_t CheckedDbType(long id) {
  // The range is tested before the id is narrowed: 65637 would otherwise become 101 and pass as
  // another type. An id in range must also be in the type registry.
  if (id <= 0 || id > 0xFFFF || !DBTypeInfos().FindTypeInfo(static_cast<uint16_t>(id))) throw EBadCastArgument{kSInvalidDbType};
  return static_cast<uint16_t>(id);
}

uint16_t DbTypeOfInt(PyObject* o) {
  const long id = PyLong_AsLong(o);
  if (id == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    throw EBadCastArgument{kSInvalidDbType};
  }
  return CheckedDbType(id);
}

// One int (database type), str (column name) or description (its type).
void AddSingle(TPythonDbObject& target, PyObject* item, const TCastTarget& cast) {
  switch (GetObjectKind(item)) {
    case ptLong:
      target.AddTypeCast(DbTypeOfInt(item), cast.fieldType, cast.length);
      return;
    case ptUnicode:
      target.AddTypeCastByName(PyUnicodeText(item), cast.fieldType, cast.length);
      return;
    case ptDescription:
      target.AddTypeCast(CheckedDbType(reinterpret_cast<TPythonDescriptionRecord*>(item)->typeCode), cast.fieldType,
                         cast.length);
      return;
    default:
      throw EBadCastArgument{kSIncorrectArgType};
  }
}

void AddCasts(TPythonDbObject& target, PyObject* first, PyObject* second) {
  const std::optional<TCastTarget> cast = TargetOf(second);
  const TPythonType kind = GetObjectKind(first);
  // A dict carries its targets in its values, so the second argument may be missing and is not
  // used. The other forms dereference cast further down and depend on this test.
  if (kind != ptDict && !cast) throw EBadCastArgument{kSInvalidPythonType};
  switch (kind) {
    case ptLong:
    case ptUnicode:
      AddSingle(target, first, *cast);
      return;
    case ptTuple:
    case ptList: {
      // For a list or tuple this is the same object with one more reference, not a copy. The items
      // taken from it are borrowed, and its size is read again on each pass.
      PyRef items(PySequence_Fast(first, "cast items"));
      if (!items) throw EPythonError();
      for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
        AddSingle(target, PySequence_Fast_GET_ITEM(items.get(), i), *cast);
      return;
    }
    case ptDict: {
      // Pairs of a key and its own target; a snapshot, so that casts made
      // while walking cannot change the walk.
      PyRef pairs(PyDict_Items(first));
      if (!pairs) throw EPythonError();
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pairs.get()); ++i) {
        PyObject* pair = PyList_GET_ITEM(pairs.get(), i);
        const std::optional<TCastTarget> own = TargetOf(PyTuple_GET_ITEM(pair, 1));
        // The targets are checked pair by pair, so a bad third value is found only after the rules
        // of the first two pairs were added.
        if (!own) throw EBadCastArgument{kSInvalidPythonType};
        AddSingle(target, PyTuple_GET_ITEM(pair, 0), *own);
      }
      return;
    }
    case ptDbType: {
      // The keys of the type object's dict are database ids, and each gets a rule with the same
      // target. Keys 101 and 102, for example, give two rules.
      PyRef ids(PyDict_Keys(reinterpret_cast<TPythonDbTypeRecord*>(first)->values));
      if (!ids) throw EPythonError();
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(ids.get()); ++i)
        target.AddTypeCast(DbTypeOfInt(PyList_GET_ITEM(ids.get(), i)), cast->fieldType, cast->length);
      return;
    }
    default:
      throw EBadCastArgument{kSIncorrectArgType};
  }
}

}  // namespace

PyObject* AddTypeCastWorker(TPythonDbObject& target, PyObject* args, const TPythonErrorHandler& handler) {
  // A null argument tuple counts as no arguments and is refused like an empty one.
  const Py_ssize_t n = args ? PyTuple_GET_SIZE(args) : 0;
  if (n < 1 || n > 2) {
    handler.RaiseError("ProgrammingError", kSIncorrectArgCount);
    return nullptr;
  }
  try {
    AddCasts(target, PyTuple_GET_ITEM(args, 0), n == 2 ? PyTuple_GET_ITEM(args, 1) : nullptr);
  } catch (const EBadCastArgument& bad) {
    handler.RaiseError("ProgrammingError", bad.message);
    return nullptr;
  } catch (const EPythonError&) {
    // The Python error is already set by the call that failed, so it is passed on as it is and not
    // wrapped in an OperationalError.
    return nullptr;
  } catch (const std::exception& e) {
    handler.RaiseFromException("OperationalError", e);
    return nullptr;
  }
  Py_RETURN_NONE;
}

}  // namespace kw
