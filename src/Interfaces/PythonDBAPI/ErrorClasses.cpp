// Which subclass of voredede.Error a failure is raised as, by its code, so
// that `except voredede.IntegrityError` catches a duplicate key and
// `except voredede.OperationalError` a lost session. Every class is a
// subclass of Error, so `except voredede.Error` catches all as before.

#include <algorithm>
#include <iterator>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {
namespace {

struct CodeKind {
  long code;
  ErrorKind kind;
};

// Sorted by code. Positive codes are the server's, negative ones the client
// library's; a code missing here is a DatabaseError.
constexpr CodeKind kCodeKinds[] = {
    // The client library's.
    {-10999, ErrorKind::Internal},      // internal error
    {-10922, ErrorKind::Internal},      // invalid transaction state
    {-10921, ErrorKind::Internal},      // no transaction token to join
    {-10920, ErrorKind::Internal},      // transaction on unknown connection
    {-10919, ErrorKind::Internal},      // no transaction identifier
    {-10918, ErrorKind::Internal},      // no LOB data received
    {-10917, ErrorKind::Internal},      // incomplete result description
    {-10916, ErrorKind::Internal},      // error without message
    {-10915, ErrorKind::Internal},      // row counts that contradict the rows sent
    {-10914, ErrorKind::Internal},      // output data missing
    {-10913, ErrorKind::Internal},      // LOB locator missing
    {-10912, ErrorKind::Internal},      // too many LOB locators
    {-10911, ErrorKind::Internal},      // LOB locator missing
    {-10910, ErrorKind::Internal},      // unhandled exception
    {-10908, ErrorKind::Internal},      // GETVAL required
    {-10907, ErrorKind::Internal},      // long descriptor error flag
    {-10905, ErrorKind::Internal},      // invalid reply packet
    {-10903, ErrorKind::Internal},      // LONGDATA part expected
    {-10902, ErrorKind::Internal},      // invalid request packet
    {-10901, ErrorKind::Internal},      // request packet full
    {-10862, ErrorKind::Interface},     // stream callback failed
    {-10861, ErrorKind::Interface},     // null stream handle
    {-10856, ErrorKind::Interface},     // row array size 0
    {-10821, ErrorKind::Operational},   // session not connected
    {-10811, ErrorKind::Data},          // numeric overflow in a conversion
    {-10808, ErrorKind::NotSupported},  // feature not implemented
    {-10807, ErrorKind::Operational},   // connection down
    {-10802, ErrorKind::Data},          // invalid numeric value
    {-10760, ErrorKind::Operational},   // out of memory
    {-10757, ErrorKind::Operational},   // secure store error
    {-10709, ErrorKind::Operational},   // connect failed, connect time-out
    {-10604, ErrorKind::Programming},   // statement has output parameters
    {-10603, ErrorKind::Programming},   // statement would make a result set
    {-10601, ErrorKind::Programming},   // empty statement
    {-10513, ErrorKind::Interface},     // fetch size below 1
    {-10512, ErrorKind::Operational},   // row not processed after an earlier error
    {-10511, ErrorKind::Internal},      // server failed a row without an error
    {-10504, ErrorKind::Interface},     // invalid row set position
    {-10503, ErrorKind::NotSupported},  // scrolling a forward-only result
    {-10502, ErrorKind::Interface},     // after the last row
    {-10501, ErrorKind::Interface},     // before the first row
    {-10500, ErrorKind::Interface},     // result set closed
    {-10428, ErrorKind::Data},          // decimal float length
    {-10427, ErrorKind::Data},          // conversion failed
    {-10426, ErrorKind::Internal},      // no data at column
    {-10419, ErrorKind::Data},          // non-ASCII characters
    {-10418, ErrorKind::Data},          // DECIMAL buffer too short
    {-10417, ErrorKind::Data},          // invalid DECIMAL definition
    {-10416, ErrorKind::Data},          // invalid DECIMAL indicator
    {-10415, ErrorKind::Data},          // null DECIMAL indicator
    {-10413, ErrorKind::Data},          // illegal TIMESTAMP
    {-10412, ErrorKind::Data},          // illegal TIME
    {-10411, ErrorKind::Data},          // illegal DATE
    {-10408, ErrorKind::Data},          // character conversion failed
    {-10404, ErrorKind::Data},          // conversion between these types not supported
    {-10401, ErrorKind::Data},          // conversion would truncate
    {-10348, ErrorKind::Interface},     // table callback failed
    {-10347, ErrorKind::NotSupported},  // only one table parameter
    {-10345, ErrorKind::NotSupported},  // LOB in array commands
    {-10343, ErrorKind::NotSupported},  // LOB parameter of a procedure
    {-10342, ErrorKind::Interface},     // LOB search pattern
    {-10340, ErrorKind::Interface},     // LOB copy of another type
    {-10333, ErrorKind::NotSupported},  // unsupported database type
    {-10332, ErrorKind::Interface},     // stream callbacks
    {-10331, ErrorKind::Interface},
    {-10327, ErrorKind::Interface},
    {-10326, ErrorKind::Interface},
    {-10325, ErrorKind::Interface},
    {-10324, ErrorKind::Interface},
    {-10323, ErrorKind::Interface},     // LOB and parameter use
    {-10322, ErrorKind::Interface},
    {-10321, ErrorKind::Interface},
    {-10320, ErrorKind::Interface},
    {-10319, ErrorKind::Interface},
    {-10318, ErrorKind::Interface},
    {-10317, ErrorKind::Interface},
    {-10316, ErrorKind::Interface},
    {-10314, ErrorKind::Interface},
    {-10313, ErrorKind::Interface},
    {-10312, ErrorKind::Interface},
    {-10310, ErrorKind::Programming},   // invalid column index
    {-10308, ErrorKind::Interface},
    {-10307, ErrorKind::Interface},
    {-10306, ErrorKind::Interface},
    {-10305, ErrorKind::Interface},
    {-10304, ErrorKind::Programming},   // parameter not bound
    {-10301, ErrorKind::Interface},     // invalid host type
    {-10300, ErrorKind::Programming},   // invalid parameter index
    {-10210, ErrorKind::Interface},     // function sequence errors
    {-10201, ErrorKind::Interface},
    {-10200, ErrorKind::Interface},
    {-10108, ErrorKind::Operational},   // session reconnected
    {-10104, ErrorKind::Interface},     // invalid secure-store KEY
    {-10101, ErrorKind::Programming},   // invalid isolation level
    {-10003, ErrorKind::NotSupported},  // server version not supported
    // The module's own failures: arguments and objects used wrongly.
    {0, ErrorKind::Interface},
    // The server's.
    {3, ErrorKind::Operational},    // database not found
    {5, ErrorKind::Programming},    // invalid LOB locator
    {7, ErrorKind::Programming},    // invalid session id
    {10, ErrorKind::Operational},   // authentication failed
    {131, ErrorKind::Operational},  // lock wait time-out
    {139, ErrorKind::Operational},  // statement cancelled
    {257, ErrorKind::Programming},  // syntax error
    {259, ErrorKind::Programming},  // unknown table
    {260, ErrorKind::Programming},  // unknown column
    {266, ErrorKind::Data},         // inconsistent data type, invalid number
    {287, ErrorKind::Integrity},    // NOT NULL violated
    {288, ErrorKind::Programming},  // name already used
    {301, ErrorKind::Integrity},    // unique constraint violated
    {314, ErrorKind::Data},         // numeric overflow
    {328, ErrorKind::Programming},  // unknown function or procedure
    {414, ErrorKind::Data},         // value too long
    {461, ErrorKind::Integrity},    // other constraint violated
    {1281, ErrorKind::Programming}, // wrong number or types of call parameters
};

constexpr bool sorted() {
  for (std::size_t i = 1; i < std::size(kCodeKinds); ++i) {
    if (kCodeKinds[i - 1].code >= kCodeKinds[i].code) return false;
  }
  return true;
}
static_assert(sorted(), "kCodeKinds is searched by halves");

}  // namespace

PyObject* classOfCode(long code) {
  const auto* end = std::end(kCodeKinds);
  const auto* at = std::lower_bound(std::begin(kCodeKinds), end, code,
                                    [](const CodeKind& entry, long c) { return entry.code < c; });
  const ErrorKind kind = at != end && at->code == code ? at->kind : ErrorKind::Database;
  PyObject* cls = ErrorClasses[static_cast<int>(kind)];
  return cls != nullptr ? cls : ErrorClass;
}

}  // namespace voredede
