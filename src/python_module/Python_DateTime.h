// The classes of the standard module datetime, imported once.
#pragma once

#include "python_module/Python_Types.h"

namespace kw {

struct TPythonDateTime_CAPI {
  // Imports datetime; the fields stay nullptr when the import fails.
  TPythonDateTime_CAPI();
  ~TPythonDateTime_CAPI();
  TPythonDateTime_CAPI(const TPythonDateTime_CAPI&) = delete;
  TPythonDateTime_CAPI& operator=(const TPythonDateTime_CAPI&) = delete;

  PyObject* date = nullptr;
  PyObject* datetime = nullptr;
  PyObject* time = nullptr;
  PyObject* timedelta = nullptr;
  PyObject* tzinfo = nullptr;
  PyObject* timezone = nullptr;
};

// The process-wide instance; nullptr before the module object made it.
const TPythonDateTime_CAPI* PythonDateTime();
// Makes the instance when missing; raises EPythonError when datetime
// cannot be imported (the module needs its classes).
const TPythonDateTime_CAPI& EnsurePythonDateTime();
void FreePythonDateTime();

// Fast access through the datetime module's C interface (imported with the
// classes). The makers give a new reference or nullptr with the error of
// the datetime class (a field out of range); tz may be nullptr (naive).
PyObject* MakePyDate(int year, int month, int day);
PyObject* MakePyDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond,
                         PyObject* tz = nullptr);
PyObject* MakePyTime(int hour, int minute, int second, int microsecond, PyObject* tz = nullptr);
// A naive datetime of whole seconds whose fields the caller has checked
// (year 1..9999, a day of its month, hour 0..23, minute and second
// 0..59): the object is filled in place, without the class's checks.
PyObject* MakeCheckedPyDateTime(int year, int month, int day, int hour, int minute, int second);
// The fixed-offset zone of offsetMinutes (borrowed, kept per offset), or
// nullptr with an error set.
PyObject* FixedOffsetZone(int offsetMinutes);
// The UTC zone (borrowed).
PyObject* UTCZone();

// Field readers (the object must be of the kind named).
void PyDateFields(PyObject* date, int& year, int& month, int& day);
void PyDateTimeTimeFields(PyObject* datetime, int& hour, int& minute, int& second, int& microsecond);
void PyTimeFields(PyObject* time, int& hour, int& minute, int& second, int& microsecond);
// The fields of a datetime (year, month, day, hour, minute, second,
// microsecond) when it has no zone; false (nothing read) for an aware one.
bool PyNaiveDateTimeFields(PyObject* datetime, int (&fields)[7]);
// The tzinfo of a datetime or time, borrowed; nullptr when naive.
PyObject* PyDateTimeZone(PyObject* value);
// The UTC offset of an aware datetime in whole minutes (seconds are
// rounded); false when its zone gives none. Raises EPythonError.
bool PyUtcOffsetMinutes(PyObject* value, int& minutes);

}  // namespace kw
