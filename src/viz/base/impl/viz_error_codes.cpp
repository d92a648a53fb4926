/*
 * Defines one error record per accessor: a number, a message template and the code's name as text.
 * The record is a static local, so later calls return a reference to the same object. Words
 * between dollar signs name message arguments, which the raising code attaches under the same
 * spelling. Numbers ascend and none occurs twice; 1000028 to 1000031 and 1000038 to 1000086 are
 * not used here.
 */
#include "viz/base/viz_error_codes.hpp"

// Each record links itself into the registry on its accessor's first call,
// so a code that is never raised is never registered.

const viz::error_code& viz__ERR_VIZ_ASSERT_ERROR() {
  // C++ guarantees a single construction even if two threads make the first call at the same time.
  // A call made just to read error_no() builds the record too.
  static const viz::impl::ErrorCodeImpl code(
      1000000, "Assertion failed: $condition$", "ERR_VIZ_ASSERT_ERROR");
  return code;
}

const viz::error_code& viz__ERR_VIZ_UNHANDLED_EXC() {
  static const viz::impl::ErrorCodeImpl code(
      1000001, "Unknown unhandled exception in critical scope detected", "ERR_VIZ_UNHANDLED_EXC");
  return code;
}

const viz::error_code& viz__ERR_VIZ_NOMEMORY() {
  static const viz::impl::ErrorCodeImpl code(
      1000002, "Allocation failed $REASON$", "ERR_VIZ_NOMEMORY");
  return code;
}

// The closing parenthesis marks END as excluded: with BEG 0 and END 5, an IDX of 5 is already out
// of range.
const viz::error_code& viz__ERR_VIZ_OUTOFRANGE() {
  static const viz::impl::ErrorCodeImpl code(
      1000003, "Index $IDX$ out of range [$BEG$, $END$)", "ERR_VIZ_OUTOFRANGE");
  return code;
}

const viz::error_code& viz__ERR_VIZ_NOT_REGISTERED() {
  static const viz::impl::ErrorCodeImpl code(
      1000004, "Registered exception not registered on current thread", "ERR_VIZ_NOT_REGISTERED");
  return code;
}

// ADDR is the one variable part; "no exc" is fixed text, so the message describes a scope entered
// with an exception in flight and left without one.
const viz::error_code& viz__ERR_VIZ_INVALID_EXC_SCP() {
  static const viz::impl::ErrorCodeImpl code(
      1000005, "Invalid critical exception scope detected (in: uncaught $ADDR$, out: no exc)",
      "ERR_VIZ_INVALID_EXC_SCP");
  return code;
}

// invalid_iterator_error uses this record without arguments, as the template has no placeholders.
const viz::error_code& viz__ERR_VIZ_ITER_INVALID() {
  static const viz::impl::ErrorCodeImpl code(
      1000006, "Incompatible or invalid iterator", "ERR_VIZ_ITER_INVALID");
  return code;
}

// TYPE and VALUE both have to be attached for the message to be complete.
const viz::error_code& viz__ERR_VIZ_CONVERSION_ERR() {
  static const viz::impl::ErrorCodeImpl code(
      1000007, "Conversion to $TYPE$ type failed. Value: $VALUE$", "ERR_VIZ_CONVERSION_ERR");
  return code;
}

const viz::error_code& viz__ERR_VIZ_INVALID_SORTING() {
  static const viz::impl::ErrorCodeImpl code(1000008, "Invalid sorting", "ERR_VIZ_INVALID_SORTING");
  return code;
}

const viz::error_code& viz__ERR_VIZ_BAD_CAST() {
  static const viz::impl::ErrorCodeImpl code(1000009, "Bad cast $REASON$", "ERR_VIZ_BAD_CAST");
  return code;
}

const viz::error_code& viz__ERR_VIZ_BAD_ARGUMENT() {
  static const viz::impl::ErrorCodeImpl code(1000010, "Invalid argument", "ERR_VIZ_BAD_ARGUMENT");
  return code;
}

// rvalue_error attaches STR, and also passes this number to debugCrash.
const viz::error_code& viz__ERR_VIZ_RVALUE_CAST() {
  static const viz::impl::ErrorCodeImpl code(
      1000011, "RValue change: $STR$", "ERR_VIZ_RVALUE_CAST");
  return code;
}

// From here to ERR_VIZ_UNDERFLOW the templates are fixed texts, so the record itself carries no
// details of the case.
const viz::error_code& viz__ERR_VIZ_RANGE() {
  static const viz::impl::ErrorCodeImpl code(1000012, "Range error", "ERR_VIZ_RANGE");
  return code;
}

const viz::error_code& viz__ERR_VIZ_RUNTIME() {
  static const viz::impl::ErrorCodeImpl code(1000013, "Runtime error", "ERR_VIZ_RUNTIME");
  return code;
}

const viz::error_code& viz__ERR_VIZ_LOGIC() {
  static const viz::impl::ErrorCodeImpl code(1000014, "Logic error", "ERR_VIZ_LOGIC");
  return code;
}

const viz::error_code& viz__ERR_VIZ_DOMAIN() {
  static const viz::impl::ErrorCodeImpl code(1000015, "Domain error", "ERR_VIZ_DOMAIN");
  return code;
}

const viz::error_code& viz__ERR_VIZ_LENGTH() {
  static const viz::impl::ErrorCodeImpl code(1000016, "Length error", "ERR_VIZ_LENGTH");
  return code;
}

const viz::error_code& viz__ERR_VIZ_UNDERFLOW() {
  static const viz::impl::ErrorCodeImpl code(1000017, "Underflow error", "ERR_VIZ_UNDERFLOW");
  return code;
}

const viz::error_code& viz__ERR_VIZ_BAD_TYPEID() {
  static const viz::impl::ErrorCodeImpl code(
      1000018, "Null pointer in typeid $REASON$", "ERR_VIZ_BAD_TYPEID");
  return code;
}

// wrong_enum_type supplies both arguments: TYP is the value as a number and DESRC a text. The
// spelling DESRC has to match on both sides.
const viz::error_code& viz__ERR_VIZ_INVALID_TYPE() {
  static const viz::impl::ErrorCodeImpl code(
      1000019, "Unexpected enum type $TYP$: $DESRC$", "ERR_VIZ_INVALID_TYPE");
  return code;
}

// incomparable_iterators attaches CLS from its cls_name parameter.
const viz::error_code& viz__ERR_VIZ_ITER_MISMATCH() {
  static const viz::impl::ErrorCodeImpl code(
      1000020, "Iterators point to different $CLS$ containers", "ERR_VIZ_ITER_MISMATCH");
  return code;
}

const viz::error_code& viz__ERR_VIZ_NULL_POINTER() {
  static const viz::impl::ErrorCodeImpl code(
      1000021, "Null pointer dereference", "ERR_VIZ_NULL_POINTER");
  return code;
}

const viz::error_code& viz__ERR_VIZ_BAD_EXCEPTION() {
  static const viz::impl::ErrorCodeImpl code(
      1000022, "Unexpected exception $REASON$", "ERR_VIZ_BAD_EXCEPTION");
  return code;
}

// bad_weak_ptr passes the record as it stands; there is nothing to fill in.
const viz::error_code& viz__ERR_VIZ_BAD_WEAK_PTR() {
  static const viz::impl::ErrorCodeImpl code(1000023, "Bad weak_ptr", "ERR_VIZ_BAD_WEAK_PTR");
  return code;
}

const viz::error_code& viz__ERR_VIZ_INT_OVERFLOW() {
  static const viz::impl::ErrorCodeImpl code(1000024, "Integer overflow", "ERR_VIZ_INT_OVERFLOW");
  return code;
}

// The quotes around MSG keep free text apart from the value that follows.
const viz::error_code& viz__ERR_VIZ_TIME_OVERFLOW() {
  static const viz::impl::ErrorCodeImpl code(
      1000025, "Time overflow \"$MSG$\": $VAL$", "ERR_VIZ_TIME_OVERFLOW");
  return code;
}

// One constructor of time_conversion_error fills these six fields, seconds first. The other takes
// just the number from here, as its own text has MSG and VAL instead.
const viz::error_code& viz__ERR_VIZ_TIME_CONVERSION() {
  static const viz::impl::ErrorCodeImpl code(
      1000026, "Time conversion $SEC$:$MIN$:$HRS$ $DAY$.$MNT$.$YRS$", "ERR_VIZ_TIME_CONVERSION");
  return code;
}

// renderCopyOnWriteProblem produces both texts at equal length, so they can be compared position
// by position.
const viz::error_code& viz__ERR_VIZ_MEM_ERROR() {
  static const viz::impl::ErrorCodeImpl code(
      1000027, "Memory corruption: \"$CURRENT$\", expected: \"$EXPECT$\"", "ERR_VIZ_MEM_ERROR");
  return code;
}

const viz::error_code& viz__ERR_VIZ_INVALID_SYMBOL() {
  static const viz::impl::ErrorCodeImpl code(
      1000032, "Invalid unicode character", "ERR_VIZ_INVALID_SYMBOL");
  return code;
}

const viz::error_code& viz__ERR_VIZ_ZIP_BAD_DATA() {
  static const viz::impl::ErrorCodeImpl code(
      1000033, "Corrupted compressed data", "ERR_VIZ_ZIP_BAD_DATA");
  return code;
}

const viz::error_code& viz__ERR_VIZ_INIT_ERROR() {
  static const viz::impl::ErrorCodeImpl code(1000034, "Initialization error", "ERR_VIZ_INIT_ERROR");
  return code;
}

const viz::error_code& viz__ERR_VIZ_BUF_OVERFLOW() {
  static const viz::impl::ErrorCodeImpl code(1000035, "Buffer overflow", "ERR_VIZ_BUF_OVERFLOW");
  return code;
}

const viz::error_code& viz__ERR_VIZ_BUF_UNALIGNED() {
  static const viz::impl::ErrorCodeImpl code(
      1000036, "Buffer alignment too low", "ERR_VIZ_BUF_UNALIGNED");
  return code;
}

// One number serves for the different kinds of regular expression error. ERR_NO tells the kind, so
// a kind of 3 reads ERR_VIZ_REGEXP+3.
const viz::error_code& viz__ERR_VIZ_REGEXP() {
  static const viz::impl::ErrorCodeImpl code(
      1000037, "Regular expression error no.ERR_VIZ_REGEXP+$ERR_NO$:$ERR_MSG$", "ERR_VIZ_REGEXP");
  return code;
}

// ios_base_failure uses the whole record or, when given its own message, just the number.
const viz::error_code& viz__ERR_VIZ_STREAM_FAILURE() {
  static const viz::impl::ErrorCodeImpl code(1000087, "IO stream failed", "ERR_VIZ_STREAM_FAILURE");
  return code;
}

// The argument name is DESRC, as in ERR_VIZ_INVALID_TYPE.
const viz::error_code& viz__ERR_VIZ_LOCALE_ERROR() {
  static const viz::impl::ErrorCodeImpl code(
      1000088, "Locale error: $DESRC$", "ERR_VIZ_LOCALE_ERROR");
  return code;
}

const viz::error_code& viz__ERR_VIZ_UNINITLALIZED() {
  static const viz::impl::ErrorCodeImpl code(
      1000089, "Object not initialized", "ERR_VIZ_UNINITLALIZED");
  return code;
}

const viz::error_code& viz__ERR_VIZ_UNREACHABLE() {
  static const viz::impl::ErrorCodeImpl code(
      1000090, "Reached unreachable code", "ERR_VIZ_UNREACHABLE");
  return code;
}

const viz::error_code& viz__ERR_VIZ_NOT_IMPLEMENTED() {
  static const viz::impl::ErrorCodeImpl code(
      1000091, "Not yet implemented", "ERR_VIZ_NOT_IMPLEMENTED");
  return code;
}

const viz::error_code& viz__ERR_VIZ_PURE_VIRTUAL() {
  static const viz::impl::ErrorCodeImpl code(
      1000092, "Pure virtual method called", "ERR_VIZ_PURE_VIRTUAL");
  return code;
}

// regex_error::doThrowUserInterrupt puts this code into a plain exception, so a handler for
// regex_error does not receive it.
const viz::error_code& viz__ERR_VIZ_ABORT_FLAG_SET() {
  static const viz::impl::ErrorCodeImpl code(1000093, "Abort flag set", "ERR_VIZ_ABORT_FLAG_SET");
  return code;
}
