/*
 * Gives the module two routes to Python's datetime types. One is a process-wide holder of the
 * class objects, filled by EnsurePythonDateTime and emptied by FreePythonDateTime. The other is
 * the C interface table, fetched by Api on first use, through which the makers and the zone
 * functions go. The two are filled independently, so freeing the holder leaves the table and the
 * zone cache in place. A failed import of the table leaves a maker as EPythonError, while a
 * rejected field value gives nullptr with the error set.
 */
#include "python_module/Python_DateTime.h"

#include <cstddef>
#include <memory>
#include <unordered_map>

#include <datetime.h>

namespace kw {

namespace {

std::unique_ptr<TPythonDateTime_CAPI>& Instance() {
  static std::unique_ptr<TPythonDateTime_CAPI> instance;
  return instance;
}

}  // namespace

// A failed import returns with Python's error still pending, and EnsurePythonDateTime passes that
// error on. Every attribute fetched is a new reference that this object owns.
TPythonDateTime_CAPI::TPythonDateTime_CAPI() {
  PyObject* module = PyImport_ImportModule("datetime");
  if (!module) return;
  date = PyObject_GetAttrString(module, "date");
  datetime = PyObject_GetAttrString(module, "datetime");
  time = PyObject_GetAttrString(module, "time");
  timedelta = PyObject_GetAttrString(module, "timedelta");
  tzinfo = PyObject_GetAttrString(module, "tzinfo");
  timezone = PyObject_GetAttrString(module, "timezone");
  Py_DECREF(module);
}

TPythonDateTime_CAPI::~TPythonDateTime_CAPI() {
  // The holder is a function-local static, so this can run after the interpreter has shut down,
  // when reference counts may no longer be touched.
  if (!Py_IsInitialized()) return;
  Py_XDECREF(date);
  Py_XDECREF(datetime);
  Py_XDECREF(time);
  Py_XDECREF(timedelta);
  Py_XDECREF(tzinfo);
  Py_XDECREF(timezone);
}

const TPythonDateTime_CAPI* PythonDateTime() { return Instance().get(); }

const TPythonDateTime_CAPI& EnsurePythonDateTime() {
  auto& instance = Instance();
  if (!instance || !instance->datetime) {
    instance = std::make_unique<TPythonDateTime_CAPI>();
    // tzinfo and timezone are not required here, so code that uses either must check it for
    // nullptr.
    if (!instance->date || !instance->datetime || !instance->time || !instance->timedelta) {
      // Dropping the half-filled holder makes the next call import again instead of returning it.
      instance.reset();
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "cannot import the datetime classes");
      throw EPythonError();
    }
  }
  return *instance;
}

void FreePythonDateTime() { Instance().reset(); }

// ---------------------------------------------------------------- C interface

namespace {

[[gnu::noinline]] PyDateTime_CAPI* ImportApi() {
  PyDateTime_IMPORT;
  // The import macro leaves the pointer null, with an error set, when the interface cannot be
  // loaded.
  if (!PyDateTimeAPI) throw EPythonError();
  return PyDateTimeAPI;
}

// Imported on first use; after that one load.
inline PyDateTime_CAPI* Api() {
  if (PyDateTimeAPI) [[likely]]
    return PyDateTimeAPI;
  return ImportApi();
}

// Maps an offset in minutes to its zone and owns one reference per entry. Entries are not removed,
// so the borrowed pointers handed out stay valid.
std::unordered_map<int, PyObject*>& Zones() {
  static auto* zones = new std::unordered_map<int, PyObject*>();  // process lifetime, like the classes
  return *zones;
}

}  // namespace

PyObject* MakePyDate(int year, int month, int day) {
  PyDateTime_CAPI* api = Api();
  return api->Date_FromDate(year, month, day, api->DateType);
}

PyObject* MakePyDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond,
                         PyObject* tz) {
  PyDateTime_CAPI* api = Api();
  // The C interface marks a naive value by Py_None, not by a null pointer.
  return api->DateTime_FromDateAndTime(year, month, day, hour, minute, second, microsecond, tz ? tz : Py_None,
                                       api->DateTimeType);
}

// The layout the class's own constructor fills: a naive object is the
// base record, whose padding holds the fold flag.
static_assert(offsetof(PyDateTime_DateTime, fold) < sizeof(_PyDateTime_BaseDateTime));
static_assert(sizeof(reinterpret_cast<_PyDateTime_BaseDateTime*>(0)->data) == 10);

PyObject* MakeCheckedPyDateTime(int year, int month, int day, int hour, int minute, int second) {
  PyTypeObject* type = Api()->DateTimeType;
  // The class's allocator takes whether the object has a zone.
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  auto* dt = reinterpret_cast<PyDateTime_DateTime*>(self);
  // -1 means "hash not computed yet"; the class works it out when first asked.
  dt->hashcode = -1;
  // Only the base record was allocated, so the tzinfo member lies outside this object and must not
  // be written.
  dt->hastzinfo = 0;
  // Year high and low byte, month, day, hour, minute, second, and three
  // bytes of microseconds.
  unsigned char* data = dt->data;
  // Year 2024 is 0x07E8: the high byte is 7 and the low byte 232.
  data[0] = static_cast<unsigned char>(year >> 8);
  data[1] = static_cast<unsigned char>(year);
  data[2] = static_cast<unsigned char>(month);
  data[3] = static_cast<unsigned char>(day);
  data[4] = static_cast<unsigned char>(hour);
  data[5] = static_cast<unsigned char>(minute);
  data[6] = static_cast<unsigned char>(second);
  data[7] = data[8] = data[9] = 0;
  dt->fold = 0;
  return self;
}

PyObject* MakePyTime(int hour, int minute, int second, int microsecond, PyObject* tz) {
  PyDateTime_CAPI* api = Api();
  return api->Time_FromTime(hour, minute, second, microsecond, tz ? tz : Py_None, api->TimeType);
}

PyObject* UTCZone() { return Api()->TimeZone_UTC; }

PyObject* FixedOffsetZone(int offsetMinutes) {
  auto& zones = Zones();
  auto at = zones.find(offsetMinutes);
  if (at != zones.end()) return at->second;
  PyDateTime_CAPI* api = Api();
  // The fourth argument asks for normalising: -90 minutes is -5400 seconds, stored as -1 day and
  // 81000 seconds.
  PyRef delta(api->Delta_FromDelta(0, offsetMinutes * 60, 0, 1, api->DeltaType));
  if (!delta) return nullptr;
  // Both branches yield a new reference, which the map takes over; the caller only borrows it.
  PyObject* zone = offsetMinutes == 0 ? PyNewRef(api->TimeZone_UTC) : api->TimeZone_FromTimeZone(delta.get(), nullptr);
  if (!zone) return nullptr;
  zones.emplace(offsetMinutes, zone);
  return zone;
}

void PyDateFields(PyObject* date, int& year, int& month, int& day) {
  year = PyDateTime_GET_YEAR(date);
  month = PyDateTime_GET_MONTH(date);
  day = PyDateTime_GET_DAY(date);
}

void PyDateTimeTimeFields(PyObject* datetime, int& hour, int& minute, int& second, int& microsecond) {
  hour = PyDateTime_DATE_GET_HOUR(datetime);
  minute = PyDateTime_DATE_GET_MINUTE(datetime);
  second = PyDateTime_DATE_GET_SECOND(datetime);
  microsecond = PyDateTime_DATE_GET_MICROSECOND(datetime);
}

bool PyNaiveDateTimeFields(PyObject* datetime, int (&fields)[7]) {
  if (_PyDateTime_HAS_TZINFO(datetime) && PyDateTime_DATE_GET_TZINFO(datetime) != Py_None) return false;
  fields[0] = PyDateTime_GET_YEAR(datetime);
  fields[1] = PyDateTime_GET_MONTH(datetime);
  fields[2] = PyDateTime_GET_DAY(datetime);
  fields[3] = PyDateTime_DATE_GET_HOUR(datetime);
  fields[4] = PyDateTime_DATE_GET_MINUTE(datetime);
  fields[5] = PyDateTime_DATE_GET_SECOND(datetime);
  fields[6] = PyDateTime_DATE_GET_MICROSECOND(datetime);
  return true;
}

void PyTimeFields(PyObject* time, int& hour, int& minute, int& second, int& microsecond) {
  hour = PyDateTime_TIME_GET_HOUR(time);
  minute = PyDateTime_TIME_GET_MINUTE(time);
  second = PyDateTime_TIME_GET_SECOND(time);
  microsecond = PyDateTime_TIME_GET_MICROSECOND(time);
}

// A value that is neither a datetime nor a time also gives nullptr, so that result alone does not
// prove a naive value.
PyObject* PyDateTimeZone(PyObject* value) {
  PyDateTime_CAPI* api = Api();
  PyObject* tz = nullptr;
  if (PyObject_TypeCheck(value, api->DateTimeType))
    tz = PyDateTime_DATE_GET_TZINFO(value);
  else if (PyObject_TypeCheck(value, api->TimeType))
    tz = PyDateTime_TIME_GET_TZINFO(value);
  return tz == Py_None ? nullptr : tz;
}

bool PyUtcOffsetMinutes(PyObject* value, int& minutes) {
  PyRef offset(PyObject_CallMethod(value, "utcoffset", nullptr));
  if (!offset) throw EPythonError();
  if (offset.get() == Py_None) return false;
  if (!PyDelta_Check(offset.get())) {
    PyErr_SetString(PyExc_TypeError, "utcoffset() did not return a timedelta");
    throw EPythonError();
  }
  // A negative timedelta has negative days and non-negative seconds, so both parts are needed: -1
  // day and 81000 seconds give -5400.
  const long long seconds = static_cast<long long>(PyDateTime_DELTA_GET_DAYS(offset.get())) * 86400 +
                            PyDateTime_DELTA_GET_SECONDS(offset.get());
  // Rounds half away from zero, working on the magnitude because integer division truncates: 30
  // seconds give 1, -30 give -1, 29 give 0, and -5400 give -90.
  minutes = static_cast<int>(seconds >= 0 ? (seconds + 30) / 60 : -((-seconds + 30) / 60));
  return true;
}

}  // namespace kw
