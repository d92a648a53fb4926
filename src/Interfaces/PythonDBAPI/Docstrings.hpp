// What help() shows for the module, its classes and their methods. Each
// method's text starts with its signature in the interpreter's form
// ("name($self, ...)" and a line "--"), which help() and inspect.signature
// read; a call whose optional arguments have no default a signature could
// show (executemany, callproc, LOB.read, LOB.find) names its forms on its
// first line instead. The sentence after the signature is the method's
// documented text; docs/python.md says the rest.

#ifndef VOREDEDE_DOCSTRINGS_HPP
#define VOREDEDE_DOCSTRINGS_HPP

namespace voredede {
namespace doc {

// The module.
inline constexpr char kModule[] =
    "The database module: connect() opens a connection, its cursor() runs SQL,\n"
    "LOB objects read and write large values in pieces. The guide is\n"
    "docs/python.md.\n\n"
    "Threads: a connection, its cursors and their LOB objects may be shared by\n"
    "threads. Calls on one connection and on the cursors and LOB objects made\n"
    "from it take turns, one whole call at a time; a call that waits for its\n"
    "turn, or for the server, a file or the network, lets other Python threads\n"
    "run. Connection.cancel does not wait for the turn: it ends the call\n"
    "another thread waits in. Calls on different connections run at the same\n"
    "time. Sharing never breaks a connection or the interpreter, but the order\n"
    "in which threads take turns is theirs to arrange: a thread that fetches\n"
    "from a cursor another thread executes on gets rows of whichever result is\n"
    "current, and a LOB object another thread's fetchone closed raises\n"
    "\"LOB is not bound to a Cursor object.\".\n\n"
    "Python code that runs inside a call (a parameter's conversion such as a\n"
    "Decimal subclass's to_eng_string, a finaliser) must not call into another\n"
    "connection that may be waiting for this one: the two could wait for each\n"
    "other for ever. A call it makes back into the same connection, its cursors\n"
    "or LOB objects raises ProgrammingError (\"connection is busy in a call of\n"
    "this thread\"); cancel and the end of a dropped cursor are not refused.";

// The interpreter cuts the signature off only where it ends in a closing bracket, a line "--" and
// a blank line, exactly so; otherwise the dashes stay in the help text and inspect.signature finds
// nothing. $module marks the argument the interpreter passes itself, and the slash after the last
// name makes all six positional-only.
inline constexpr char kConnect[] =
    "connect($module, address, database, user, password, properties, /)\n--\n\n"
    "connect(parameters...) : connect to a database\n"
    "address is \"host:port\", database a name or \"\", user and password str or\n"
    "bytes, properties a dict of connect properties (str or bytes keys,\n"
    "str/bytes/None values) or None. Returns a Connection; a refused logon\n"
    "raises Error.";

// Exception classes.
inline constexpr char kError[] =
    "Error(code, text): what the module raises for a failed call.\n"
    "args is (code, text); the instance, and the class, carry errorcode and\n"
    "errortext, the instance also sqlstate (the SQL state, or None). Code 0\n"
    "is a failure the module found itself. Each failure is raised as the\n"
    "subclass below that fits its kind, chosen by its code.";
// No row of kLibraryKinds or kOtherKinds has a warning kind and errorKindOf falls back to
// Database, so no code leads to this class. PEP 249 asks for a class of this name.
inline constexpr char kWarning[] =
    "Not raised: a cursor records warnings (Cursor.haswarning, getwarning).";
// Code 0 maps to this kind in kOtherKinds, but a non-zero code can too: the library's error for a
// fetch size below 1 is also Interface, so a handler must not take code 0 for granted.
inline constexpr char kInterfaceError[] =
    "A subclass of Error: the module used wrongly (its own refusals, code 0).";
// This is the fallback of errorKindOf: a code that equals no entry of the sorted table gets
// Database. The "six" counts the classes from InternalError to NotSupportedError, so it changes
// when one is added or removed.
inline constexpr char kDatabaseError[] =
    "A subclass of Error, base of the six below; raised for a code of no\n"
    "other kind.";
// Only errors of the library's own table map here; none of the server codes listed by number does.
// A full request packet and a failed row that came without an error count as internal too.
inline constexpr char kInternalError[] =
    "A subclass of DatabaseError: an internal error of the client library or\n"
    "an answer the server gave wrong.";
// Of the server's codes 3, 10, 131 and 139 map here. So do two library errors the text leaves out:
// a row not processed after an earlier error, and an error lost for lack of memory.
inline constexpr char kOperationalError[] =
    "A subclass of DatabaseError: a lost session, a failed or timed-out\n"
    "connect or logon, a cancelled statement, a lock wait.";
// The code 0 case cannot get its class from the code, because errorKindOf(0) gives Interface.
// Whatever raises it has to name this class itself.
inline constexpr char kProgrammingError[] =
    "A subclass of DatabaseError: SQL syntax, unknown objects, wrong\n"
    "parameters, fetchall without a result; also (code 0) a call into a\n"
    "connection made by Python code that runs inside a call on it in the same\n"
    "thread.";
// Just three codes lead here, all the server's: 287 for NOT NULL, 301 for unique and 461 for other
// constraints. Another constraint code would be raised as plain DatabaseError until it has a row
// in kOtherKinds.
inline constexpr char kIntegrityError[] =
    "A subclass of DatabaseError: a unique, NOT NULL or other constraint\n"
    "violated.";
// The server's 266, 314 and 414 map here, as do the library's conversion errors, so a value
// refused before sending and one refused by the server can be caught by the same class.
inline constexpr char kDataError[] =
    "A subclass of DatabaseError: a value too long, out of range, cut or not\n"
    "convertible.";
// Only library errors map here. Scrolling a forward-only result is of this kind, while a position
// before the first or after the last row is Interface, so code that scrolls may have to catch
// both.
inline constexpr char kNotSupportedError[] =
    "A subclass of DatabaseError: what the server, the library or the module\n"
    "does not do (a column type it cannot read, scrolling a forward-only\n"
    "result).";

// Connection.
inline constexpr char kConnectionType[] =
    "Connection objects\n"
    "Made by voredede.connect(). Auto-commit is off until setautocommit(True):\n"
    "nothing is stored for others before commit().";
inline constexpr char kCursor[] =
    "cursor($self, /)\n--\n\n"
    "Return a new Cursor Object using the connection.\n"
    "Raises Error when the library cannot make its statements.";
// Connection, Cursor and LOB each have a close with the same signature but another contract, hence
// three texts. After this one the object is finished even when it raised; a closed cursor can
// execute again.
inline constexpr char kConnectionClose[] =
    "close($self, /)\n--\n\n"
    "Close the connection.\n"
    "A failure raises Error; the connection counts as closed either way.";
inline constexpr char kCommit[] =
    "commit($self, /)\n--\n\n"
    "Commit any pending transaction to the database.\n"
    "Anything but plain success, a warning included, raises Error.";
inline constexpr char kRollback[] =
    "rollback($self, /)\n--\n\n"
    "Roll back to the start of any pending transaction.\n"
    "Anything but plain success, a warning included, raises Error.";
// The slash after flag tells help() and inspect.signature that it cannot be given by keyword. The
// text does not enforce this, so it has to be kept in step with how the method parses its
// arguments.
inline constexpr char kSetautocommit[] =
    "setautocommit($self, flag, /)\n--\n\n"
    "Sets this connection's auto-commit mode.\n"
    "flag is a small int or bool: non-zero on, 0 off. Returns None.";
inline constexpr char kGetautocommit[] =
    "getautocommit($self, /)\n--\n\n"
    "Gets this connection's auto-commit mode.\n"
    "True or False.";
// The caller learns only whether the cancel was sent. The effect shows in the other thread: where
// the server answers its statement with code 139, errorKindOf makes that an OperationalError
// there.
inline constexpr char kCancel[] =
    "cancel($self, /)\n--\n\n"
    "Cancels the running database request that is executed on the connection.\n"
    "Call it from another thread; True when the cancel was sent, False when\n"
    "nothing runs. Raises Error when the cancel could not be sent.";
inline constexpr char kSetclientinfo[] =
    "setclientinfo($self, key, value, /)\n--\n\n"
    "Sets this connection's client information.\n"
    "key: ASCII str or bytes; value: str, bytes, a buffer or None.";
inline constexpr char kGetproperty[] =
    "getproperty($self, key, /)\n--\n\n"
    "Gets this connection's property.\n"
    "key: ASCII str or bytes, as the connection reports it (upper case);\n"
    "returns the value as str, or None when the connection has no such key.";
// This and kIsconnected open with the same sentence; the last line holds the difference. This one
// asks the library now, the other repeats what was last known and can be out of date.
inline constexpr char kCheckconnection[] =
    "checkconnection($self, /)\n--\n\n"
    "Checks the state of the connection with which the cursor is bound\n"
    "Asks the library: True while the connection is open, else False.";

// Cursor.
inline constexpr char kCursorType[] =
    "Cursor objects\n"
    "Made by Connection.cursor(); runs SQL and reads its results one row at a\n"
    "time. Parameters are a sequence (a tuple, a list), one item per ? marker.";
inline constexpr char kExecute[] =
    "execute($self, /, operation, parameters=None, iscall=False, scrollable=False)\n--\n\n"
    "Prepare and execute a database operation.\n"
    "Without parameters the SQL runs directly; with a sequence (a tuple, a\n"
    "list) it is prepared (once per text) and bound. Returns True, or with iscall the tuple of\n"
    "parameter values with OUT and INOUT ones read back.";
// With no "--" line before the first blank line the interpreter takes no signature: the first line
// stays in the help text and inspect.signature raises ValueError. One signature could not show
// both forms, as the first argument is a text in one and a tuple in the other.
inline constexpr char kExecutemany[] =
    "executemany(operation, rows) or executemany(operations)\n\n"
    "Execute in batch\n"
    "A text and rows (any iterable of sequences) runs the text once per row;\n"
    "a tuple of SQL texts runs them as one batch. Returns a tuple of\n"
    "booleans, one per row, True where the row was done.";
inline constexpr char kFetchone[] =
    "fetchone($self, /, uselob=False)\n--\n\n"
    "Fetch the next row of a query result set\n"
    "A tuple of values, or None after the last row. With uselob LOB columns\n"
    "come as LOB objects, valid until the cursor's next call moves on.";
// Unlike setautocommit's flag, value comes after the slash and may be given by keyword. A
// forward-only result is refused with an error of kind NotSupported.
inline constexpr char kAbsolute[] =
    "absolute($self, /, value)\n--\n\n"
    "Scroll to the row of a query result set by an absolute offset\n"
    "Rows count from 1; the next fetchone returns that row. Needs a\n"
    "scrollable result.";
inline constexpr char kRelative[] =
    "relative($self, /, value)\n--\n\n"
    "Scroll to the row of a query result set by a relative offset\n"
    "The offset counts from the current row; the next fetchone returns the\n"
    "row reached. Needs a scrollable result.";
inline constexpr char kCursorClose[] =
    "close($self, /)\n--\n\n"
    "Close the cursor now\n"
    "Ends the current result and closes the cursor's LOB objects; the cursor\n"
    "can execute again.";
inline constexpr char kGetRowsAffected[] =
    "get_rows_affected($self, /)\n--\n\n"
    "Retrieve the current result as an update count\n"
    "The rows the last execute changed; -1 before any.";
inline constexpr char kHasResultSet[] =
    "has_result_set($self, /)\n--\n\n"
    "Check if SQL statement is query that has result set\n"
    "True when the last call left rows to fetch.";
// This text belongs to the type of the description object and kDescriptionAttribute to the
// cursor's attribute. Both list the seven fields in the same order and must change together.
// Without a result the value is an empty tuple, so test its truth and not for None.
inline constexpr char kDescriptionType[] =
    "The description of a cursor's result columns: a tuple of one 7-tuple per\n"
    "column, (name, type code, length, physical length, precision, scale,\n"
    "nullable), () without a result. Calling it, as cursor.description(),\n"
    "gives the same tuple.";
inline constexpr char kDescriptionAttribute[] =
    "One 7-tuple per result column: (name, type code, length, physical length,\n"
    "precision, scale, nullable); () without a result. Also callable, as\n"
    "description(), for the same tuple.";
inline constexpr char kRowcount[] =
    "The rows the last execute changed, as get_rows_affected(); -1 where\n"
    "unknown or before any execute.";
inline constexpr char kArraysize[] = "The number of rows fetchmany() reads when given none; 1 unless set.";
inline constexpr char kCursorConnection[] = "The connection the cursor was made by.";
// There is no "--" line here or in the other __enter__ and __exit__ texts, so the call form on the
// first line remains part of what help() shows.
inline constexpr char kConnectionEnter[] =
    "__enter__()\n\n"
    "Returns the connection, for a with block.";
inline constexpr char kConnectionExit[] =
    "__exit__(exc_type, exc_value, traceback)\n\n"
    "Commits when the with block ended normally and rolls back when it raised; the connection stays open.";
inline constexpr char kCursorEnter[] =
    "__enter__()\n\n"
    "Returns the cursor, for a with block.";
inline constexpr char kCursorExit[] =
    "__exit__(exc_type, exc_value, traceback)\n\n"
    "Closes the cursor when the with block ends.";
// The empty list and the exception keep two cases apart: a query whose rows are used up or that
// had none gives [], a statement that made no result set raises.
inline constexpr char kFetchall[] =
    "fetchall($self, /)\n--\n\n"
    "Fetch all remaining rows of a query result set\n"
    "A list of row tuples, [] after the last row; raises ProgrammingError\n"
    "when the last call left no result set.";
// The default is read from the cursor and can differ from one to the next, so it is no literal a
// signature could carry. That is why the "--" line is left out here while fetchall has it.
inline constexpr char kFetchmany[] =
    "fetchmany(size=cursor.arraysize)\n\n"
    "Fetch the next rows of a query result set\n"
    "A list of up to size row tuples, fewer at the end; raises\n"
    "ProgrammingError when the last call left no result set.";
inline constexpr char kSetinputsizes[] =
    "setinputsizes($self, sizes, /)\n--\n\n"
    "Accepted for PEP 249; has no effect\n"
    "Parameters are bound by their values' own types.";
inline constexpr char kSetoutputsize[] =
    "setoutputsize(size) or setoutputsize(size, column)\n\n"
    "Accepted for PEP 249; has no effect\n"
    "Values of any length are read whole.";
inline constexpr char kDescriptionExt[] =
    "description_ext($self, /)\n--\n\n"
    "Retrieve a sequence of descriptions of result columns\n"
    "One 1-tuple per column holding its table name; () without a result.";
// The mode comes third, which moves the later fields one place from those of description: length
// is at index 3 here and 2 there, nullable at 7 and 6. Code that reads one kind of tuple cannot be
// used for the other.
inline constexpr char kParameterDescription[] =
    "parameter_description($self, /)\n--\n\n"
    "Retrieve a sequence of descriptions of parameters\n"
    "One 8-tuple per parameter of the last prepared text: (name, type code,\n"
    "mode \"In\"/\"InOut\"/\"Out\", length, physical length, precision, scale,\n"
    "nullable).";
inline constexpr char kHaswarning[] =
    "haswarning($self, /)\n--\n\n"
    "Checks whether there is any warning from the previous execution\n"
    "True or False.";
inline constexpr char kGetwarning[] =
    "getwarning($self, /)\n--\n\n"
    "Retrieve warning object if there is a warning from the previous execution\n"
    "An object whose errorcode and errortext hold the warning, or None.";
inline constexpr char kClearwarning[] =
    "clearwarning($self, /)\n--\n\n"
    "make warning flag false\n"
    "Afterwards haswarning() is False and getwarning() None.";
inline constexpr char kCallproc[] =
    "callproc(operation) or callproc(operation, parameters)\n\n"
    "Call a stored database procedure with the given name\n"
    "operation is the whole CALL text with ? markers; returns the parameter\n"
    "tuple with OUT and INOUT values read back, or None without parameters.";
// The end is None and not False, so a loop should test the truth of the result; a comparison with
// False would never end it.
inline constexpr char kNextset[] =
    "nextset($self, /)\n--\n\n"
    "Make the cursot skip to the next result set, closing current result set\n"
    "True when another result is now current, None when there is none.";
inline constexpr char kSetfetchsize[] =
    "setfetchsize($self, size, /)\n--\n\n"
    "Set size of prefetched resultsets\n"
    "The rows each later round trip of the current result brings.";
inline constexpr char kIsconnected[] =
    "isconnected($self, /)\n--\n\n"
    "Checks the state of the connection with which the cursor is bound\n"
    "What the connection last knew (close, checkconnection); does not ask.";
// The two values and their meaning are repeated in kSetHoldability, so that what this returns can
// be passed back there. A change to one text needs the same change in the other.
inline constexpr char kGetHoldability[] =
    "get_resultset_holdability($self, /)\n--\n\n"
    "Retrieves the result set holdability\n"
    "0: results stay open over a commit; 1: a commit closes them.";
inline constexpr char kSetHoldability[] =
    "set_resultset_holdability($self, holdability, /)\n--\n\n"
    "Set the result set holdability\n"
    "0: results stay open over a commit; 1: a commit closes them.";

// LOB.
inline constexpr char kLobType[] =
    "LOB()\n--\n\n"
    "LOB objects\n"
    "Give one as a parameter value for a LOB column, then write() the value\n"
    "in pieces and close(); or fetch one with fetchone(uselob=True) and\n"
    "read() or find() in it. Positions and sizes count characters (UTF-16\n"
    "code units) of a CLOB or NCLOB and bytes of a BLOB, from 1.";
// The result counts bytes, while positions in a CLOB or NCLOB count UTF-16 code units, so for
// those it must not be added up to get a position for read or find.
inline constexpr char kLobWrite[] =
    "write($self, /, data)\n--\n\n"
    "Write the data to the LOB object\n"
    "data: str (not for a BLOB), bytes, a buffer or None; returns its length\n"
    "in bytes. close() ends the value.";
// Sizes are code units, not Python characters: one outside the Basic Multilingual Plane takes two,
// so a str can be shorter than the size asked for. Adding len() of the result to a position would
// then fall short.
inline constexpr char kLobRead[] =
    "read(size, position), both optional\n\n"
    "Return a portion (or all) of the data in the LOB object\n"
    "Reads up to size units from position (default: all, from the current\n"
    "position); str for a CLOB or NCLOB, bytes for a BLOB, None at the end.";
// Closing twice does no harm, since a closed object just returns None. The rollback case raises so
// that the caller does not take the written value for stored.
inline constexpr char kLobClose[] =
    "close($self, /)\n--\n\n"
    "Close LOB object\n"
    "Ends a value being written; a closed or unbound object returns None, one\n"
    "a rollback let go raises Error (its value was not stored).";
// Positions start at 1, so a match is never 0 and the result can be tested for truth. length
// counts units as read does and may take in less than the whole pattern.
inline constexpr char kLobFind[] =
    "find(pattern, length, position), position optional\n\n"
    "Return the offset of the given pattern in the LOB object\n"
    "Searches for the first length units of pattern from position (default:\n"
    "the current position); the position found, or None.";

}  // namespace doc
}  // namespace voredede

#endif
