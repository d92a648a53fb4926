/*
 * Implements exception classes and the report of a changed copy-on-write string. Constructors
 * given a file and line tie the exception to an error number and attach message arguments.
 * type_record reduces an exception to a few words, beginning with its type number and ending with
 * a marker. from_marker goes the other way: it checks the marker and builds an object with the
 * default constructor, so message arguments are not restored. do_throw throws a copy of the object
 * under its own class. The report renders two strings in parallel and hands an exception to a
 * handler instead of throwing it.
 */
#include "viz/base/viz_except.hpp"

#include "viz/base/import.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace viz {

namespace {

constexpr const char kThisFile[] = "viz/base/impl/viz_except";

}  // namespace

// ---- ios_base_failure ----

ios_base_failure::ios_base_failure(const char* file, int line)
    : exception(file, line, viz__ERR_VIZ_STREAM_FAILURE(), __builtin_return_address(0)) {}

// Takes only the number from the record and the text from p_msg. The return address is read in the
// constructor itself, so it points to the code that creates the exception.
ios_base_failure::ios_base_failure(const char* file, int line, const char* p_msg)
    : exception(file, line, viz__ERR_VIZ_STREAM_FAILURE().error_no(), p_msg, __builtin_return_address(0)) {}

// Builds the object that from_marker returns. The cast gives the null pointer the type that
// selects the exception_data* constructor.
ios_base_failure::ios_base_failure() : exception(static_cast<exception_data*>(nullptr)) {}

ios_base_failure::~ios_base_failure() = default;

// Naming the class in the throw expression lets handlers for ios_base_failure match; the same
// throw in base class code would copy just the base part. This is why the classes here repeat the
// method.
void ios_base_failure::do_throw() {
  prepare_throw();
  throw ios_base_failure(*this);
}

// Returns the number of words written, and the caller's array must hold that many. The marker
// comes last.
size_t ios_base_failure::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// The marker is checked before memory is taken, so a check that throws leaves nothing to free. The
// auto_ptr is handed the same alloc that the memory came from.
auto_ptr<exception> ios_base_failure::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(ios_base_failure), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) ios_base_failure(), alloc);
}

// ---- invalid_iterator_error ----

invalid_iterator_error::invalid_iterator_error(const char* file, int line)
    : exception(file, line, viz__ERR_VIZ_ITER_INVALID(), __builtin_return_address(0)) {}

invalid_iterator_error::invalid_iterator_error() : exception(static_cast<exception_data*>(nullptr)) {}

invalid_iterator_error::~invalid_iterator_error() = default;

void invalid_iterator_error::do_throw() {
  prepare_throw();
  throw invalid_iterator_error(*this);
}

size_t invalid_iterator_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> invalid_iterator_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  // The size and the placement new below have to name the same class, or the object might not fit
  // its memory.
  void* mem = alloc.allocate(sizeof(invalid_iterator_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) invalid_iterator_error(), alloc);
}

// ---- rvalue_error ----

rvalue_error::rvalue_error(const char* file, int line, const char* msg)
    : exception(file, line, viz__ERR_VIZ_RVALUE_CAST(), __builtin_return_address(0)) {
  *this << msgarg_text("STR", msg);
  // Runs after STR is attached but before any throw, so just constructing this exception already
  // reaches debugCrash.
  impl::debugCrash(file, line, "rvalue assignment", viz__ERR_VIZ_RVALUE_CAST().error_no());
}

// Does not call debugCrash, so from_marker can rebuild an exception without reporting it a second
// time.
rvalue_error::rvalue_error() : exception(static_cast<exception_data*>(nullptr)) {}

rvalue_error::~rvalue_error() = default;

void rvalue_error::do_throw() {
  prepare_throw();
  throw rvalue_error(*this);
}

size_t rvalue_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> rvalue_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(rvalue_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) rvalue_error(), alloc);
}

// ---- incomparable_iterators ----

incomparable_iterators::incomparable_iterators(const char* file, int line, const char* cls_name)
    : exception(file, line, viz__ERR_VIZ_ITER_MISMATCH(), __builtin_return_address(0)) {
  *this << msgarg_text("CLS", cls_name);
  // As with rvalue_error, this call happens on construction. The number comes from the same record
  // as the message.
  impl::debugCrash(file, line, "incomparable iterators", viz__ERR_VIZ_ITER_MISMATCH().error_no());
}

incomparable_iterators::incomparable_iterators() : exception(static_cast<exception_data*>(nullptr)) {}

incomparable_iterators::~incomparable_iterators() = default;

void incomparable_iterators::do_throw() {
  prepare_throw();
  throw incomparable_iterators(*this);
}

// CLS is not among the words, so the class name is lost when the exception is rebuilt from them.
size_t incomparable_iterators::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> incomparable_iterators::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(incomparable_iterators), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) incomparable_iterators(), alloc);
}

// ---- bad_weak_ptr ----

bad_weak_ptr::bad_weak_ptr(const char* file, int line)
    : exception(file, line, viz__ERR_VIZ_BAD_WEAK_PTR(), __builtin_return_address(0)) {}

bad_weak_ptr::bad_weak_ptr() : exception(static_cast<exception_data*>(nullptr)) {}

bad_weak_ptr::~bad_weak_ptr() = default;

void bad_weak_ptr::do_throw() {
  // Has to come first, since the throw copies the object as it is at that moment.
  prepare_throw();
  throw bad_weak_ptr(*this);
}

size_t bad_weak_ptr::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> bad_weak_ptr::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(bad_weak_ptr), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) bad_weak_ptr(), alloc);
}

// ---- invalid_unicode_symbol ----

invalid_unicode_symbol::invalid_unicode_symbol(const char* file, int line)
    : runtime_error(file, line, viz__ERR_VIZ_INVALID_SYMBOL(), __builtin_return_address(0)) {}

// The base here is runtime_error, so its default constructor is used in place of the
// exception_data* one.
invalid_unicode_symbol::invalid_unicode_symbol() : runtime_error() {}

invalid_unicode_symbol::~invalid_unicode_symbol() = default;

void invalid_unicode_symbol::do_throw() {
  prepare_throw();
  throw invalid_unicode_symbol(*this);
}

size_t invalid_unicode_symbol::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> invalid_unicode_symbol::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(invalid_unicode_symbol), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) invalid_unicode_symbol(), alloc);
}

// ---- regex_error ----

regex_error::regex_error(const char* file, int line, regex_constants::error_type err_no,
                         const char* err_msg)
    : runtime_error(file, line, viz__ERR_VIZ_REGEXP(), __builtin_return_address(0)), error_code_(err_no) {
  // A null message is replaced by the text for the error kind, so ERR_MSG is filled in either way.
  if (err_msg == nullptr) err_msg = stringify(err_no);
  *this << message_argument<int>("ERR_NO", static_cast<int>(err_no))
        << msgarg_text("ERR_MSG", err_msg);
}

// error_syntax is just a starting value, which from_marker overwrites.
regex_error::regex_error() : runtime_error(), error_code_(regex_constants::error_syntax) {}

regex_error::~regex_error() = default;

void regex_error::do_throw() {
  prepare_throw();
  throw regex_error(*this);
}

// One word longer than in the other classes: the error kind sits between the type number and the
// marker. from_marker takes kind and marker in that order, so the two methods must change
// together.
size_t regex_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = static_cast<uint32_t>(error_code_);
  words[2] = nodata_flag;
  return 3;
}

auto_ptr<exception> regex_error::from_marker(uint32_t kind, uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(regex_error), __builtin_return_address(0));
  // Kept as a regex_error* because error_code_ has to be set before the object goes into an
  // auto_ptr<exception>.
  regex_error* e = new (mem) regex_error();
  e->error_code_ = static_cast<regex_constants::error_type>(kind);
  return auto_ptr<exception>(e, alloc);
}

// Returns string literals, so the pointers stay valid for the whole run and need no freeing.
const char* regex_error::stringify(regex_constants::error_type err_no) {
  switch (err_no) {
    case regex_constants::error_collate:
      return "regex_error(error_collate): The expression contained an invalid collating element "
             "name.";
    case regex_constants::error_ctype:
      return "regex_error(error_ctype): The expression contained an invalid character class "
             "name.";
    case regex_constants::error_escape:
      return "regex_error(error_escape): The expression contained an invalid escaped character, "
             "or a trailing escape.";
    case regex_constants::error_backref:
      return "regex_error(error_backref): The expression contained an invalid back reference.";
    case regex_constants::error_brack:
      return "regex_error(error_brack): The expression contained mismatched [ and ].";
    case regex_constants::error_paren:
      return "regex_error(error_paren): The expression contained mismatched ( and ).";
    case regex_constants::error_brace:
      return "regex_error(error_brace): The expression contained mismatched { and }.";
    case regex_constants::error_badbrace:
      return "regex_error(error_badbrace): The expression contained an invalid range in a { "
             "expression }.";
    case regex_constants::error_range:
      return "regex_error(error_range): The expression contained an invalid character range, "
             "such as [b-a] in most encodings.";
    case regex_constants::error_space:
      return "regex_error(error_space): There was insufficient memory to convert the expression "
             "into a finite state machine.";
    case regex_constants::error_badrepeat:
      return "regex_error(error_badrepeat): One of *?+{ was not preceded by a valid regular "
             "expression.";
    case regex_constants::error_complexity:
      return "regex_error(error_complexity): The complexity of an attempted match against a "
             "regular expression exceeded a pre-set level.";
    case regex_constants::error_stack:
      return "regex_error(error_stack): There was insufficient memory to determine whether the "
             "regular expression could match the specified character sequence.";
    case regex_constants::error_parse:
      return "regex_error(error_parse)";
    case regex_constants::error_syntax:
      return "regex_error(error_syntax)";
  }
  // Reached by a value without a case, which can arise because from_marker casts its word straight
  // to the enum.
  return "regex_error";
}

void regex_error::doThrow(const char* file, int line, regex_constants::error_type tp,
                          const char* err_msg) {
  regex_error e(file, line, tp, err_msg);
  tThrow(e);
}

// Throws a plain exception with the abort code, which tells an interrupt apart from an error in
// the expression: a handler for regex_error does not take it.
void regex_error::doThrowUserInterrupt(const char* file, int line) {
  // The address is read in this function and so leads to its caller. In doThrow the regex_error
  // constructor reads it and gets a place inside doThrow.
  exception e(file, line, viz__ERR_VIZ_ABORT_FLAG_SET(), __builtin_return_address(0));
  tThrow(e);
}

// ---- wrong_enum_type ----

wrong_enum_type::wrong_enum_type(const char* file, int line, int tp, const char* strng)
    : logic_error(file, line, viz__ERR_VIZ_INVALID_TYPE(), __builtin_return_address(0)) {
  *this << message_argument<long>("TYP", static_cast<long>(tp)) << msgarg_text("DESRC", strng);
}

// An object built this way has no TYP or DESRC attached.
wrong_enum_type::wrong_enum_type() : logic_error() {}

wrong_enum_type::~wrong_enum_type() = default;

void wrong_enum_type::do_throw() {
  prepare_throw();
  throw wrong_enum_type(*this);
}

size_t wrong_enum_type::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> wrong_enum_type::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(wrong_enum_type), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) wrong_enum_type(), alloc);
}

// ---- time_overflow_error ----

time_overflow_error::time_overflow_error(const char* file, int line, const char* msg, int64_t v)
    : overflow_error(file, line, viz__ERR_VIZ_TIME_OVERFLOW(), __builtin_return_address(0)) {
  *this << msgarg_text("MSG", msg) << message_argument<long>("VAL", static_cast<long>(v));
}

time_overflow_error::time_overflow_error() : overflow_error() {}

time_overflow_error::~time_overflow_error() = default;

void time_overflow_error::do_throw() {
  prepare_throw();
  throw time_overflow_error(*this);
}

// The time value is not saved: unlike the error kind of regex_error, it has no word here.
size_t time_overflow_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> time_overflow_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(time_overflow_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) time_overflow_error(), alloc);
}

// ---- time_conversion_error ----

time_conversion_error::time_conversion_error(const char* file, int line, uint32_t scn,
                                             uint32_t mint, uint32_t hrs, uint32_t dys,
                                             uint32_t mon, uint32_t yrs)
    : runtime_error(file, line, viz__ERR_VIZ_TIME_CONVERSION(), __builtin_return_address(0)) {
  *this << msgarg_uint("SEC", scn) << msgarg_uint("MIN", mint) << msgarg_uint("HRS", hrs)
        << msgarg_uint("DAY", dys) << msgarg_uint("MNT", mon) << msgarg_uint("YRS", yrs);
}

// The record's own template expects six date and time fields, which this form does not have. It
// therefore takes the number alone and brings a text with MSG and VAL.
time_conversion_error::time_conversion_error(const char* file, int line, const char* msg,
                                             int64_t v)
    : runtime_error(file, line, viz__ERR_VIZ_TIME_CONVERSION().error_no(),
                    "Time conversion \"$MSG$\": $VAL$", __builtin_return_address(0)) {
  *this << msgarg_text("MSG", msg) << message_argument<long>("VAL", static_cast<long>(v));
}

time_conversion_error::time_conversion_error() : runtime_error() {}

time_conversion_error::~time_conversion_error() = default;

void time_conversion_error::do_throw() {
  prepare_throw();
  throw time_conversion_error(*this);
}

// Both constructors lead to the same two words, so these do not tell which form was used.
size_t time_conversion_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> time_conversion_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(time_conversion_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) time_conversion_error(), alloc);
}

// ---- copy-on-write report ----

namespace {

// The two report lines, written at one common position.
class CowLines {
 public:
  CowLines(char (&current)[256], char (&expected)[256]) : cur_(current), exp_(expected) {}
  size_t pos() const { return k_; }
  // Writes one character to each line; false once the lines are full.
  bool put(char c, char e) {
    // Index 255 is kept for the terminator, so 255 characters fit.
    if (k_ >= 255) return false;
    cur_[k_] = c;
    exp_[k_] = e;
    ++k_;
    return true;
  }
  bool putHex(unsigned char c, unsigned char e) {
    static const char kHex[] = "0123456789ABCDEF";
    // The high half comes first: 0xC3 becomes C3. If the first digit takes the last place, the
    // second is refused and the result is false.
    return put(kHex[c >> 4], kHex[e >> 4]) && put(kHex[c & 15], kHex[e & 15]);
  }
  // k_ is at most 255, so this stays within the arrays even when the lines are full.
  void terminate() {
    cur_[k_] = 0;
    exp_[k_] = 0;
  }

 private:
  char (&cur_)[256];
  char (&exp_)[256];
  // One position for both lines keeps them aligned and equally long.
  size_t k_ = 0;
};

}  // namespace

// act_str feeds current and org_str feeds expected. Equal text before the first difference is
// shortened; from the difference on, equal bytes are shown too. With "abcdefghijklmnop" changed to
// "abcdefghijklmnoX" the lines read "abcdefghijkl...X" and "abcdefghijkl...p".
void impl::renderCopyOnWriteProblem(const char* org_str, const char* act_str, size_t sz,
                                    char (&current)[256], char (&expected)[256]) {
  CowLines lines(current, expected);
  // Once set it stays set: after the first byte of 0x80 or more, later bytes are printed as two
  // hex digits.
  bool hex = false;
  bool differs = false;
  for (size_t i = 0; i < sz && lines.pos() <= 254; ++i) {
    // Unsigned, since a plain char can be negative and would then pass the a < 0x80 test.
    const unsigned char a = static_cast<unsigned char>(act_str[i]);
    const unsigned char o = static_cast<unsigned char>(org_str[i]);
    // A zero in both strings prints nothing, so the position in the lines can fall behind i.
    if (a == 0 && o == 0) continue;
    if (a == o) {
      // Before the first difference only a short lead-in is shown.
      if (!differs && lines.pos() > 11) continue;
      if (hex) {
        if (!lines.putHex(a, a)) break;
      } else if (a < 0x80) {
        lines.put(static_cast<char>(a), static_cast<char>(a));
      } else if (lines.pos() > 251) {
        // The prefix @x and two digits need four places, and at position 252 just three are left,
        // so a single sign closes the line.
        lines.put('!', '!');
        break;
      } else {
        lines.put('@', '@');
        lines.put('x', 'x');
        lines.putHex(a, a);
        hex = true;
      }
      // Runs once, when the lead-in has just passed 11 characters; equal bytes after that are
      // skipped above until a difference appears.
      if (!differs && lines.pos() > 11) {
        if (lines.pos() > 252) {
          lines.put('.', '.');
          break;
        }
        lines.put('.', '.');
        lines.put('.', '.');
        lines.put('.', '.');
      }
      continue;
    }
    differs = true;
    if (hex) {
      if (!lines.putHex(a, o)) break;
    } else if (a < 0x80 && o < 0x80) {
      // A zero on one side becomes a space, because a real zero would end that line early.
      lines.put(a == 0 ? ' ' : static_cast<char>(a), o == 0 ? ' ' : static_cast<char>(o));
    } else if (lines.pos() > 251) {
      lines.put('?', '!');
      break;
    } else {
      // One high byte is enough to switch both lines: 'A' against 0xC3 gives @x41 and @xC3, and
      // later bytes follow without a prefix.
      lines.put('@', '@');
      lines.put('x', 'x');
      lines.putHex(a, o);
      hex = true;
    }
  }
  lines.terminate();
}

void impl::reportCopyOnWriteProblem(const char* org_str, const char* act_str, size_t sz) {
  char current[256];
  char expected[256];
  renderCopyOnWriteProblem(org_str, act_str, sz, current, expected);
  // File and line name this place, while the return address leads to the caller that asked for the
  // report.
  exception e(kThisFile, __LINE__, viz__ERR_VIZ_MEM_ERROR(), __builtin_return_address(0));
  e << msgarg_text("CURRENT", current) << msgarg_text("EXPECT", expected);
  // e is passed on directly and not thrown. If the handler returns, mark_processed runs before e
  // is destroyed at the end of the function.
  viz_extern::import::unhandled_exception(e);
  e.mark_processed();
}

}  // namespace viz

