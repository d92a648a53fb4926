// Date and time values through the interpreter's datetime C interface. Its
// table pointer is a static of each file that imports it, so every use
// stays in this file.

#include <Python.h>
#include <datetime.h>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"
#include "Interfaces/TROBIX/impl/support/DateTimeText.hpp"

namespace voredede {

bool importDateTime() {
  PyDateTime_IMPORT;
  return PyDateTimeAPI != nullptr;
}

bool isDateTime(PyObject* o) { return PyDateTime_Check(o); }

bool isNotATime(PyObject* o) {
  // A datetime that is not equal to itself (pandas' NaT, "not a time") has
  // no date or time to send, as a float NaN is no number.
  // (PyObject_RichCompareBool would take the object's identity for equality.)
  if (PyDateTime_CheckExact(o)) return false;
  PyObject* equal = PyObject_RichCompare(o, o, Py_EQ);
  const int same = equal == nullptr ? -1 : PyObject_IsTrue(equal);
  Py_XDECREF(equal);
  if (same < 0) PyErr_Clear();  // a comparison that fails says nothing: the value binds as it is
  return same == 0;
}
bool isDate(PyObject* o) { return PyDate_Check(o); }
bool isTime(PyObject* o) { return PyTime_Check(o); }

namespace {

// The nanoseconds below the microsecond of a datetime subclass that keeps
// them (pandas' Timestamp, as its `nanosecond`): dropped, they would store
// .1234560 where the same instant as text keeps .1234567. 0 for a subclass
// without them.
unsigned nanosecondsOf(PyObject* o) {
  PyObject* ns = PyObject_GetAttrString(o, "nanosecond");
  if (ns == nullptr) {
    PyErr_Clear();  // no such attribute: the datetime holds microseconds only
    return 0;
  }
  const long v = PyLong_Check(ns) ? PyLong_AsLong(ns) : -1;
  Py_DECREF(ns);
  if (v == -1 && PyErr_Occurred()) PyErr_Clear();  // not a small int: no nanoseconds of the kind meant here
  return v >= 0 && v <= 999 ? static_cast<unsigned>(v) : 0u;
}

}  // namespace

void toTimestamp(PyObject* o, SQL_TIMESTAMP_STRUCT& ts) {
  ts = SQL_TIMESTAMP_STRUCT();
  ts.year = static_cast<std::int16_t>(PyDateTime_GET_YEAR(o));
  ts.month = static_cast<std::uint16_t>(PyDateTime_GET_MONTH(o));
  ts.day = static_cast<std::uint16_t>(PyDateTime_GET_DAY(o));
  if (PyDateTime_Check(o)) {
    ts.hour = static_cast<std::uint16_t>(PyDateTime_DATE_GET_HOUR(o));
    ts.minute = static_cast<std::uint16_t>(PyDateTime_DATE_GET_MINUTE(o));
    ts.second = static_cast<std::uint16_t>(PyDateTime_DATE_GET_SECOND(o));
    ts.fraction = static_cast<std::uint32_t>(PyDateTime_DATE_GET_MICROSECOND(o)) * 1000u +
                  (PyDateTime_CheckExact(o) ? 0u : nanosecondsOf(o));
  }
}

void toDate(PyObject* o, SQL_DATE_STRUCT& d) {
  d.year = static_cast<std::int16_t>(PyDateTime_GET_YEAR(o));
  d.month = static_cast<std::uint16_t>(PyDateTime_GET_MONTH(o));
  d.day = static_cast<std::uint16_t>(PyDateTime_GET_DAY(o));
}

void toTime(PyObject* o, SQL_TIME_STRUCT& t) {
  t.hour = static_cast<std::uint16_t>(PyDateTime_TIME_GET_HOUR(o));
  t.minute = static_cast<std::uint16_t>(PyDateTime_TIME_GET_MINUTE(o));
  t.second = static_cast<std::uint16_t>(PyDateTime_TIME_GET_SECOND(o));
}

namespace {

bool holdableDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  if (day <= 28) return true;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// No date at all, which reads as None.
bool zeroDate(int year, int month, int day) { return year == 0 || month == 0 || day == 0; }

bool holdableTime(int hour, int minute, int second) { return hour < 24 && minute < 60 && second < 60; }

}  // namespace

PyObject* refuseIllegalDateTime(DateTimeKind kind, int number) {
  switch (kind) {
    case DateTimeKind::kDate: return raiseLibraryError(TROBIX::TROBIX_ERR_ILLEGAL_DATE_VALUE_I, number);
    case DateTimeKind::kTime: return raiseLibraryError(TROBIX::TROBIX_ERR_ILLEGAL_TIME_VALUE_I, number);
    default: return raiseLibraryError(TROBIX::TROBIX_ERR_ILLEGAL_TIMESTAMP_VALUE_I, number);
  }
}

// The days before 1582-10-15 are read in the Julian calendar, so 29
// February of 100, 200, 300, 500 ... 1500 is a value the server holds and
// Python's calendar has no such day: refused, never to pass for NULL. The
// end of the day (24:00:00) and a leap second are the same instant as the
// next second, so they become that; one past 9999-12-31 is refused.
PyObject* fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts, int number) {
  if (!holdableDate(ts.year, ts.month, ts.day)) {
    if (zeroDate(ts.year, ts.month, ts.day)) Py_RETURN_NONE;
    return refuseIllegalDateTime(DateTimeKind::kTimestamp, number);
  }
  const int microsecond = static_cast<int>(ts.fraction / 1000);
  if (holdableTime(ts.hour, ts.minute, ts.second)) {
    return PyDateTime_FromDateAndTime(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, microsecond);
  }
  PyObject* day = PyDateTime_FromDateAndTime(ts.year, ts.month, ts.day, 0, 0, 0, microsecond);
  if (day == nullptr) return nullptr;
  PyObject* since = PyDelta_FromDSU(0, ts.hour * 3600 + ts.minute * 60 + ts.second, 0);
  PyObject* result = since == nullptr ? nullptr : PyNumber_Add(day, since);
  Py_XDECREF(since);
  Py_DECREF(day);
  if (result == nullptr && PyErr_ExceptionMatches(PyExc_OverflowError)) {
    PyErr_Clear();
    return refuseIllegalDateTime(DateTimeKind::kTimestamp, number);
  }
  return result;
}

PyObject* fromDate(const SQL_DATE_STRUCT& d, int number) {
  if (!holdableDate(d.year, d.month, d.day)) {
    if (zeroDate(d.year, d.month, d.day)) Py_RETURN_NONE;
    return refuseIllegalDateTime(DateTimeKind::kDate, number);
  }
  return PyDate_FromDate(d.year, d.month, d.day);
}

// A time of day Python cannot hold (24:00:00, a leap second) has no next
// day to move into, and None would pass for NULL.
PyObject* fromTime(const SQL_TIME_STRUCT& t, int number) {
  if (!holdableTime(t.hour, t.minute, t.second)) return refuseIllegalDateTime(DateTimeKind::kTime, number);
  return PyTime_FromTime(t.hour, t.minute, t.second, 0);
}

// The library stores "24:00:00" and the leap second "23:59:60" as the
// wire's 24:00:00, which Python's times cannot hold, so the module refuses
// them before they are stored. It reads the text with the library's own
// free-form time reader, after dropping the trailing spaces as the library's
// binding does; six digits alone, which the library takes as a digit form,
// read the same there. A byte at a time: a character beyond ASCII is no
// digit or blank in either reading, and the byte reader needs none of the
// library's UTF-8 tables, which it does not export. The quoted forms refuse
// both times, and any other text is the library's to read or refuse.
bool isEndOfDayText(const char* data, std::size_t length) {
  namespace dt = ::support::datetime;
  const auto* begin = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* end = begin + length;
  while (end != begin && end[-1] == ' ') --end;
  const ::support::UC::char_iterator<1> text(begin, end);
  dt::TextCursor<1> cursor(text, text.end());
  if (dt::openFree(cursor) != dt::Opening::Free) return false;
  SQL_TIME_STRUCT time{};
  return dt::freeTime(time, cursor) && dt::beyondTheClock(time);
}

}  // namespace voredede
