// Date and time values through the interpreter's datetime C interface. Its
// table pointer is a static of each file that imports it, so every use
// stays in this file.

#include <Python.h>
#include <datetime.h>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

bool importDateTime() {
  PyDateTime_IMPORT;
  return PyDateTimeAPI != nullptr;
}

bool isDateTime(PyObject* o) { return PyDateTime_Check(o); }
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

PyObject* fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
  return PyDateTime_FromDateAndTime(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                    static_cast<int>(ts.fraction / 1000));
}

PyObject* fromDate(const SQL_DATE_STRUCT& d) {
  if (d.year == 0 || d.month == 0 || d.day == 0) Py_RETURN_NONE;
  return PyDate_FromDate(d.year, d.month, d.day);
}

PyObject* fromTime(const SQL_TIME_STRUCT& t) { return PyTime_FromTime(t.hour, t.minute, t.second, 0); }

}  // namespace voredede
