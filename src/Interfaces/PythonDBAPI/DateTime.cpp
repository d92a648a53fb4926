// Date and time values through the interpreter's datetime C interface. Its
// table pointer is a static of each file that imports it, so every use
// stays in this file.

#include <Python.h>
#include <datetime.h>

#include <cstdio>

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

void toTimestamp(PyObject* o, SQL_TIMESTAMP_STRUCT& ts) {
  ts = SQL_TIMESTAMP_STRUCT();
  ts.year = static_cast<std::int16_t>(PyDateTime_GET_YEAR(o));
  ts.month = static_cast<std::uint16_t>(PyDateTime_GET_MONTH(o));
  ts.day = static_cast<std::uint16_t>(PyDateTime_GET_DAY(o));
  if (PyDateTime_Check(o)) {
    ts.hour = static_cast<std::uint16_t>(PyDateTime_DATE_GET_HOUR(o));
    ts.minute = static_cast<std::uint16_t>(PyDateTime_DATE_GET_MINUTE(o));
    ts.second = static_cast<std::uint16_t>(PyDateTime_DATE_GET_SECOND(o));
    ts.fraction = static_cast<std::uint32_t>(PyDateTime_DATE_GET_MICROSECOND(o)) * 1000u;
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

bool holdableTime(int hour, int minute, int second) { return hour < 24 && minute < 60 && second < 60; }

// 29 February of 100, 200, 300, 500 ... 1500: the library reads days before
// 1582-10-15 in the Julian calendar, whose leap years these are, and
// Python's calendar has no such day. It is a value, never to pass for NULL.
bool julianOnlyDay(int year, int month, int day) {
  return month == 2 && day == 29 && year >= 1 && year < 1582 && year % 100 == 0 && year % 400 != 0;
}

PyObject* raiseJulianOnly(const char* type, int year, int number) {
  char date[16];
  (void)std::snprintf(date, sizeof date, "%04d-02-29", year);  // fits: year < 1582
  return raiseErrorOf(ErrorKind::Data, 0,
                      "Illegal %s value %s for parameter/column (%d): a day only the Julian calendar has", type,
                      date, number);
}

}  // namespace

// A date Python cannot hold (a zero date, year 0, a day the month lacks)
// reads as None, as a zero date always has; a day only the Julian calendar
// has raises DataError naming it. The end of the day (24:00:00)
// and a leap second are the same instant as the next second, so they become
// that; one past 9999-12-31 is again a date Python cannot hold.
PyObject* fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts, int number) {
  if (!holdableDate(ts.year, ts.month, ts.day)) {
    if (julianOnlyDay(ts.year, ts.month, ts.day)) return raiseJulianOnly("TIMESTAMP", ts.year, number);
    Py_RETURN_NONE;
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
    Py_RETURN_NONE;
  }
  return result;
}

PyObject* fromDate(const SQL_DATE_STRUCT& d, int number) {
  if (!holdableDate(d.year, d.month, d.day)) {
    if (julianOnlyDay(d.year, d.month, d.day)) return raiseJulianOnly("DATE", d.year, number);
    Py_RETURN_NONE;
  }
  return PyDate_FromDate(d.year, d.month, d.day);
}

// A time of day Python cannot hold (24:00:00, a leap second) has no next
// day to move into, and None would pass for NULL: the read fails instead.
PyObject* fromTime(const SQL_TIME_STRUCT& t, int number) {
  if (!holdableTime(t.hour, t.minute, t.second)) {
    return raiseErrorOf(ErrorKind::Data, 0, "Illegal TIME value for parameter/column (%d)", number);
  }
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
