/*
 * Defines the logic_error and runtime_error families, which carry a source position, an error
 * number, a text and the address of the calling code, plus functions that build and throw them.
 * Constructor arguments are passed up to exception, and a class fills in its own error number when
 * the caller names none. For throwing, do_throw throws a copy with the class's own type. For
 * rebuilding an exception from a record, type_record supplies the identifying words and
 * from_marker creates an empty object of the class in memory from the given allocator.
 */
#include "viz/base/stdexcept.hpp"

#include "viz/base/viz_error_codes.hpp"

namespace viz {

namespace {

constexpr const char kThisFile[] = "viz/base/impl/stdexcept";

}  // namespace

// The volatile asm counts as a side effect, so the compiler keeps calls to this function although
// it ignores its arguments; noinline makes them real calls.
__attribute__((noinline)) void impl::debugCrash(const char*, int, const char*, int) {
  // Kept out of line and without effect on purpose.
  __asm__ volatile("" ::: "memory");
}

// ---- logic_error ----

logic_error::logic_error(const char* file, int line, const char* msg)
    : exception(file, line, viz__ERR_VIZ_LOGIC().error_no(), msg, __builtin_return_address(0)) {
}

// Takes the caller address ready made. Derived classes and throw functions need this form, because
// an address read in here would point into their code instead of the code that called them.
logic_error::logic_error(const char* file, int line, const char* msg, const void* caller)
    : exception(file, line, viz__ERR_VIZ_LOGIC().error_no(), msg, caller) {
}

// Number and text both come from error, not from the class: a logic_error built with
// viz__ERR_VIZ_RANGE() reports 1000012 and "Range error" but is still caught as logic_error.
logic_error::logic_error(const char* file, int line, const error_code& error)
    : exception(file, line, error, __builtin_return_address(0)) {}

logic_error::logic_error(const char* file, int line, const error_code& error, const void* caller)
    : exception(file, line, error, caller) {}

// err_no is passed on as given, with no check against the class, so a handler that looks at
// numbers may see one that belongs to another class.
logic_error::logic_error(const char* file, int line, int err_no, const char* msg)
    : exception(file, line, err_no, msg, __builtin_return_address(0)) {}

logic_error::logic_error(const char* file, int line, int err_no, const char* msg, const void* caller)
    : exception(file, line, err_no, msg, caller) {}

// Builds an object without data, for which has_data() is false; from_marker relies on it. The cast
// gives nullptr a definite type for choosing the exception constructor.
logic_error::logic_error() : exception(static_cast<exception_data*>(nullptr)) {}

logic_error::~logic_error() = default;

// A throw expression copies by static type, so derived classes have to repeat this method.
// Inherited, it would throw a plain logic_error and handlers for the derived class would miss it.
// prepare_throw runs on this object before the copy is made.
void logic_error::do_throw() {
  prepare_throw();
  throw logic_error(*this);
}

// Writes two words and answers that count, so words needs room for two. The first is the type
// number of the class, 0xFACE0005 here, the second the marker that from_marker checks.
size_t logic_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// Builds an empty logic_error once the marker word is accepted. The result gives its memory back
// to alloc, so alloc has to outlive it.
auto_ptr<exception> logic_error::from_marker(uint32_t marker, allocator& alloc) {
  // Checked before anything is allocated: a wrong marker leaves by exception, and there is no
  // memory to give back.
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(logic_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) logic_error(), alloc);
}

// ---- domain_error ----

domain_error::domain_error(const char* file, int line, const char* msg)
    : logic_error(file, line, viz__ERR_VIZ_DOMAIN().error_no(), msg, __builtin_return_address(0)) {
}

// Passes caller on unchanged, so the recorded address survives two levels of base constructors.
domain_error::domain_error(const char* file, int line, const char* msg, const void* caller)
    : logic_error(file, line, viz__ERR_VIZ_DOMAIN().error_no(), msg, caller) {
}

// The return address is read here, in the outermost constructor. Left to the logic_error form
// without caller, it would point into this constructor.
domain_error::domain_error(const char* file, int line, const error_code& error)
    : logic_error(file, line, error, __builtin_return_address(0)) {}

domain_error::domain_error(const char* file, int line, const error_code& error, const void* caller)
    : logic_error(file, line, error, caller) {}

domain_error::domain_error(const char* file, int line, int err_no, const char* msg)
    : logic_error(file, line, err_no, msg, __builtin_return_address(0)) {}

domain_error::domain_error(const char* file, int line, int err_no, const char* msg, const void* caller)
    : logic_error(file, line, err_no, msg, caller) {}

domain_error::domain_error() : logic_error() {}

domain_error::~domain_error() = default;

// Repeats the logic_error version with this type in the throw expression, so a handler for
// domain_error matches and one for logic_error still does.
void domain_error::do_throw() {
  prepare_throw();
  throw domain_error(*this);
}

size_t domain_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// sizeof and the placement new have to name the same class. If only one is changed in a copy of
// this method, the object no longer fits its memory.
auto_ptr<exception> domain_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(domain_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) domain_error(), alloc);
}

// ---- invalid_argument ----

invalid_argument::invalid_argument(const char* file, int line, const char* msg)
    : logic_error(file, line, viz__ERR_VIZ_BAD_ARGUMENT().error_no(), msg, __builtin_return_address(0)) {
}

invalid_argument::invalid_argument(const char* file, int line, const char* msg, const void* caller)
    : logic_error(file, line, viz__ERR_VIZ_BAD_ARGUMENT().error_no(), msg, caller) {
}

invalid_argument::invalid_argument(const char* file, int line, const error_code& error)
    : logic_error(file, line, error, __builtin_return_address(0)) {}

invalid_argument::invalid_argument(const char* file, int line, const error_code& error, const void* caller)
    : logic_error(file, line, error, caller) {}

invalid_argument::invalid_argument(const char* file, int line, int err_no, const char* msg)
    : logic_error(file, line, err_no, msg, __builtin_return_address(0)) {}

invalid_argument::invalid_argument(const char* file, int line, int err_no, const char* msg, const void* caller)
    : logic_error(file, line, err_no, msg, caller) {}

// For callers with nothing to add: the whole error code goes up, so its standard text comes along,
// giving 1000010 and "Invalid argument".
invalid_argument::invalid_argument(const char* file, int line)
    : logic_error(file, line, viz__ERR_VIZ_BAD_ARGUMENT(), __builtin_return_address(0)) {}

// A void pointer as third argument selects this form, a char pointer the one that takes a message.
invalid_argument::invalid_argument(const char* file, int line, const void* caller)
    : logic_error(file, line, viz__ERR_VIZ_BAD_ARGUMENT(), caller) {}

invalid_argument::invalid_argument() : logic_error() {}

invalid_argument::~invalid_argument() = default;

void invalid_argument::do_throw() {
  prepare_throw();
  throw invalid_argument(*this);
}

// The record starts with 0xFACE0007. The error number is not part of it, so it tells which class
// the exception had and not which error it reported.
size_t invalid_argument::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// The marker does not say which class is meant, since the classes here share nodata_flag. The
// caller has to pick the right from_marker by the type number first.
auto_ptr<exception> invalid_argument::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(invalid_argument), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) invalid_argument(), alloc);
}

// ---- length_error ----

length_error::length_error(const char* file, int line, const char* msg)
    : logic_error(file, line, viz__ERR_VIZ_LENGTH().error_no(), msg, __builtin_return_address(0)) {
}

// There is no form of length_error without a text or a code, so a caller has to supply one or the
// other. The same holds for domain_error and underflow_error.
length_error::length_error(const char* file, int line, const char* msg, const void* caller)
    : logic_error(file, line, viz__ERR_VIZ_LENGTH().error_no(), msg, caller) {
}

length_error::length_error(const char* file, int line, const error_code& error)
    : logic_error(file, line, error, __builtin_return_address(0)) {}

length_error::length_error(const char* file, int line, const error_code& error, const void* caller)
    : logic_error(file, line, error, caller) {}

length_error::length_error(const char* file, int line, int err_no, const char* msg)
    : logic_error(file, line, err_no, msg, __builtin_return_address(0)) {}

length_error::length_error(const char* file, int line, int err_no, const char* msg, const void* caller)
    : logic_error(file, line, err_no, msg, caller) {}

length_error::length_error() : logic_error() {}

length_error::~length_error() = default;

void length_error::do_throw() {
  prepare_throw();
  throw length_error(*this);
}

size_t length_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// __LINE__ is the line of the check in this method, so a complaint about a bad marker can be
// traced to the class being rebuilt.
auto_ptr<exception> length_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(length_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) length_error(), alloc);
}

// ---- out_of_range ----

out_of_range::out_of_range(const char* file, int line, const char* msg)
    : logic_error(file, line, viz__ERR_VIZ_OUTOFRANGE().error_no(), msg, __builtin_return_address(0)) {
  impl::debugCrash(file, line, "out_of_range", viz__ERR_VIZ_OUTOFRANGE().error_no());
}

// Unlike the forms that take an error code or number, this one also goes through debugCrash, after
// the base is complete.
out_of_range::out_of_range(const char* file, int line, const char* msg, const void* caller)
    : logic_error(file, line, viz__ERR_VIZ_OUTOFRANGE().error_no(), msg, caller) {
  impl::debugCrash(file, line, "out_of_range", viz__ERR_VIZ_OUTOFRANGE().error_no());
}

out_of_range::out_of_range(const char* file, int line, const error_code& error)
    : logic_error(file, line, error, __builtin_return_address(0)) {}

out_of_range::out_of_range(const char* file, int line, const error_code& error, const void* caller)
    : logic_error(file, line, error, caller) {}

out_of_range::out_of_range(const char* file, int line, int err_no, const char* msg)
    : logic_error(file, line, err_no, msg, __builtin_return_address(0)) {}

out_of_range::out_of_range(const char* file, int line, int err_no, const char* msg, const void* caller)
    : logic_error(file, line, err_no, msg, caller) {}

// Reports an index outside the half-open range from idx_lo up to but not including idx_hi. With 5,
// 0 and 5 the expanded text is "Index 5 out of range [0, 5)". The values are recorded, not
// compared.
out_of_range::out_of_range(const char* file, int line, ptrdiff_t idx, ptrdiff_t idx_lo,
                           ptrdiff_t idx_hi)
    : logic_error(file, line, viz__ERR_VIZ_OUTOFRANGE(), __builtin_return_address(0)) {
  init_(idx, idx_lo, idx_hi);
  impl::debugCrash(file, line, "out_of_range", viz__ERR_VIZ_OUTOFRANGE().error_no());
}

out_of_range::out_of_range(const char* file, int line, ptrdiff_t idx, ptrdiff_t idx_lo,
                           ptrdiff_t idx_hi, const void* caller)
    : logic_error(file, line, viz__ERR_VIZ_OUTOFRANGE(), caller) {
  init_(idx, idx_lo, idx_hi);
  impl::debugCrash(file, line, "out_of_range", viz__ERR_VIZ_OUTOFRANGE().error_no());
}

// The true_type parameter is a mere tag: it selects a constructor that neither calls debugCrash
// nor records an index. Whoever uses it has to call init_ before throwing, or $IDX$, $BEG$ and
// $END$ in the text have no values.
out_of_range::out_of_range(const char* file, int line, const true_type&)
    : logic_error(file, line, viz__ERR_VIZ_OUTOFRANGE(), __builtin_return_address(0)) {}

out_of_range::out_of_range(const char* file, int line, const char* msg, const true_type&)
    : logic_error(file, line, viz__ERR_VIZ_OUTOFRANGE().error_no(), msg,
                  __builtin_return_address(0)) {}

// The names have to match the placeholders in the text of the error code, "Index $IDX$ out of
// range [$BEG$, $END$)". Negative values are kept, as the arguments are formatted as signed long.
void out_of_range::init_(ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi) {
  *this << message_argument<long>("IDX", idx) << message_argument<long>("BEG", idx_lo)
        << message_argument<long>("END", idx_hi);
}

out_of_range::out_of_range() : logic_error() {}

out_of_range::~out_of_range() = default;

void out_of_range::do_throw() {
  prepare_throw();
  throw out_of_range(*this);
}

// Index and bounds are not in these two words, which name the class as 0xFACE0009 and nothing
// more.
size_t out_of_range::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> out_of_range::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(out_of_range), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) out_of_range(), alloc);
}

// ---- runtime_error ----

runtime_error::runtime_error(const char* file, int line, const char* msg)
    : exception(file, line, viz__ERR_VIZ_RUNTIME().error_no(), msg, __builtin_return_address(0)) {
}

runtime_error::runtime_error(const char* file, int line, const char* msg, const void* caller)
    : exception(file, line, viz__ERR_VIZ_RUNTIME().error_no(), msg, caller) {
}

runtime_error::runtime_error(const char* file, int line, const error_code& error)
    : exception(file, line, error, __builtin_return_address(0)) {}

// Also serves errors that have no class of their own: throwInvalidSorting and throwBadZipData
// build a plain runtime_error from their codes through this form.
runtime_error::runtime_error(const char* file, int line, const error_code& error, const void* caller)
    : exception(file, line, error, caller) {}

runtime_error::runtime_error(const char* file, int line, int err_no, const char* msg)
    : exception(file, line, err_no, msg, __builtin_return_address(0)) {}

runtime_error::runtime_error(const char* file, int line, int err_no, const char* msg, const void* caller)
    : exception(file, line, err_no, msg, caller) {}

runtime_error::runtime_error() : exception(static_cast<exception_data*>(nullptr)) {}

runtime_error::~runtime_error() = default;

void runtime_error::do_throw() {
  prepare_throw();
  throw runtime_error(*this);
}

size_t runtime_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// A marker other than nodata_flag raises a runtime_error in turn, with the number 1000027 and the
// two values as arguments CURRENT and EXPECT.
auto_ptr<exception> runtime_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(runtime_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) runtime_error(), alloc);
}

// ---- overflow_error ----

overflow_error::overflow_error(const char* file, int line, const char* msg)
    : runtime_error(file, line, viz__ERR_VIZ_INT_OVERFLOW().error_no(), msg, __builtin_return_address(0)) {
}

overflow_error::overflow_error(const char* file, int line, const char* msg, const void* caller)
    : runtime_error(file, line, viz__ERR_VIZ_INT_OVERFLOW().error_no(), msg, caller) {
}

overflow_error::overflow_error(const char* file, int line, const error_code& error)
    : runtime_error(file, line, error, __builtin_return_address(0)) {}

overflow_error::overflow_error(const char* file, int line, const error_code& error, const void* caller)
    : runtime_error(file, line, error, caller) {}

overflow_error::overflow_error(const char* file, int line, int err_no, const char* msg)
    : runtime_error(file, line, err_no, msg, __builtin_return_address(0)) {}

overflow_error::overflow_error(const char* file, int line, int err_no, const char* msg, const void* caller)
    : runtime_error(file, line, err_no, msg, caller) {}

overflow_error::overflow_error(const char* file, int line)
    : runtime_error(file, line, viz__ERR_VIZ_INT_OVERFLOW(), __builtin_return_address(0)) {}

// The form that throwOverflow uses, with the address of its own caller as third argument.
overflow_error::overflow_error(const char* file, int line, const void* caller)
    : runtime_error(file, line, viz__ERR_VIZ_INT_OVERFLOW(), caller) {}

overflow_error::overflow_error() : runtime_error() {}

overflow_error::~overflow_error() = default;

void overflow_error::do_throw() {
  prepare_throw();
  throw overflow_error(*this);
}

// Starts with 0xFACE000B. A class derived from overflow_error needs its own version, or its
// records would name this class.
size_t overflow_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> overflow_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(overflow_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) overflow_error(), alloc);
}

// ---- range_error ----

range_error::range_error(const char* file, int line, const char* msg)
    : runtime_error(file, line, viz__ERR_VIZ_RANGE().error_no(), msg, __builtin_return_address(0)) {
}

range_error::range_error(const char* file, int line, const char* msg, const void* caller)
    : runtime_error(file, line, viz__ERR_VIZ_RANGE().error_no(), msg, caller) {
}

range_error::range_error(const char* file, int line, const error_code& error)
    : runtime_error(file, line, error, __builtin_return_address(0)) {}

range_error::range_error(const char* file, int line, const error_code& error, const void* caller)
    : runtime_error(file, line, error, caller) {}

range_error::range_error(const char* file, int line, int err_no, const char* msg)
    : runtime_error(file, line, err_no, msg, __builtin_return_address(0)) {}

range_error::range_error(const char* file, int line, int err_no, const char* msg, const void* caller)
    : runtime_error(file, line, err_no, msg, caller) {}

// Gives 1000012 with "Range error". Other classes can be built with the same code, so the number
// alone does not prove that the object is a range_error.
range_error::range_error(const char* file, int line)
    : runtime_error(file, line, viz__ERR_VIZ_RANGE(), __builtin_return_address(0)) {}

range_error::range_error(const char* file, int line, const void* caller)
    : runtime_error(file, line, viz__ERR_VIZ_RANGE(), caller) {}

range_error::range_error() : runtime_error() {}

range_error::~range_error() = default;

void range_error::do_throw() {
  prepare_throw();
  throw range_error(*this);
}

size_t range_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// auto_ptr takes alloc along with the object, because memory from alloc.allocate has to go back
// there and not to delete.
auto_ptr<exception> range_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(range_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) range_error(), alloc);
}

// ---- underflow_error ----

underflow_error::underflow_error(const char* file, int line, const char* msg)
    : runtime_error(file, line, viz__ERR_VIZ_UNDERFLOW().error_no(), msg, __builtin_return_address(0)) {
}

underflow_error::underflow_error(const char* file, int line, const char* msg, const void* caller)
    : runtime_error(file, line, viz__ERR_VIZ_UNDERFLOW().error_no(), msg, caller) {
}

underflow_error::underflow_error(const char* file, int line, const error_code& error)
    : runtime_error(file, line, error, __builtin_return_address(0)) {}

underflow_error::underflow_error(const char* file, int line, const error_code& error, const void* caller)
    : runtime_error(file, line, error, caller) {}

underflow_error::underflow_error(const char* file, int line, int err_no, const char* msg)
    : runtime_error(file, line, err_no, msg, __builtin_return_address(0)) {}

underflow_error::underflow_error(const char* file, int line, int err_no, const char* msg, const void* caller)
    : runtime_error(file, line, err_no, msg, caller) {}

underflow_error::underflow_error() : runtime_error() {}

underflow_error::~underflow_error() = default;

void underflow_error::do_throw() {
  prepare_throw();
  throw underflow_error(*this);
}

size_t underflow_error::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// The object is handed out as a pointer to exception, so a caller that needs underflow_error
// itself has to use dynamic_cast.
auto_ptr<exception> underflow_error::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(underflow_error), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) underflow_error(), alloc);
}

// ---- null_pointer ----

null_pointer::null_pointer(const char* file, int line, const char* msg)
    : runtime_error(file, line, viz__ERR_VIZ_NULL_POINTER().error_no(), msg, __builtin_return_address(0)) {
}

// With "no row" as msg the number is still 1000021, so a handler can go by the number whatever the
// text says.
null_pointer::null_pointer(const char* file, int line, const char* msg, const void* caller)
    : runtime_error(file, line, viz__ERR_VIZ_NULL_POINTER().error_no(), msg, caller) {
}

null_pointer::null_pointer(const char* file, int line, const error_code& error)
    : runtime_error(file, line, error, __builtin_return_address(0)) {}

null_pointer::null_pointer(const char* file, int line, const error_code& error, const void* caller)
    : runtime_error(file, line, error, caller) {}

null_pointer::null_pointer(const char* file, int line, int err_no, const char* msg)
    : runtime_error(file, line, err_no, msg, __builtin_return_address(0)) {}

null_pointer::null_pointer(const char* file, int line, int err_no, const char* msg, const void* caller)
    : runtime_error(file, line, err_no, msg, caller) {}

null_pointer::null_pointer(const char* file, int line)
    : runtime_error(file, line, viz__ERR_VIZ_NULL_POINTER(), __builtin_return_address(0)) {}

// Used by throwNullPointer, so the recorded address is that of the code which met the null
// pointer.
null_pointer::null_pointer(const char* file, int line, const void* caller)
    : runtime_error(file, line, viz__ERR_VIZ_NULL_POINTER(), caller) {}

null_pointer::null_pointer() : runtime_error() {}

null_pointer::~null_pointer() = default;

void null_pointer::do_throw() {
  prepare_throw();
  throw null_pointer(*this);
}

size_t null_pointer::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<exception> null_pointer::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(null_pointer), __builtin_return_address(0));
  return auto_ptr<exception>(new (mem) null_pointer(), alloc);
}

// ---- throw functions ----

void throwNullPointer(const char* fName, int lnNmb) {
  // The return address is read in this function, so it is the place that called throwNullPointer.
  // The object is a local, and a handler receives a copy made by the throw.
  null_pointer e(fName, lnNmb, __builtin_return_address(0));
  tThrow(e);
}

void throwOverflow(const char* fName, int lnNmb) {
  overflow_error e(fName, lnNmb, __builtin_return_address(0));
  tThrow(e);
}

void throwOutOfRange(const char* fName, int lnNmb, ptrdiff_t idx, ptrdiff_t idx_lo,
                     ptrdiff_t idx_hi) {
  // Passes through debugCrash in the constructor, which the two impl versions below avoid by their
  // tag. The result is caught as a logic_error, whereas null pointers and overflows are runtime
  // errors.
  out_of_range e(fName, lnNmb, idx, idx_lo, idx_hi, __builtin_return_address(0));
  tThrow(e);
}

void impl::throwOutOfRange(const char* fName, int lnNmb, ptrdiff_t idx, ptrdiff_t idx_lo,
                           ptrdiff_t idx_hi) {
  // The tagged constructor leaves the index out, so init_ must run before tThrow. Text and
  // arguments then equal those of the public function.
  out_of_range e(fName, lnNmb, true_type());
  e.init_(idx, idx_lo, idx_hi);
  tThrow(e);
}

void impl::throwOutOfRange(const char* fName, int lnNmb, const char* msg) {
  // msg replaces the standard text and no arguments are added, so what() shows a placeholder such
  // as $X$ just as it was passed.
  out_of_range e(fName, lnNmb, msg, true_type());
  tThrow(e);
}

void throwInvalidSorting(const char* fName, int lnNmb) {
  // This error has no class of its own, so a handler for runtime_error has to look for the number
  // 1000008.
  runtime_error e(fName, lnNmb, viz__ERR_VIZ_INVALID_SORTING(), __builtin_return_address(0));
  tThrow(e);
}

void throwBadZipData(const char* fName, int lnNmb) {
  // Told apart from other runtime errors by its number, 1000033.
  runtime_error e(fName, lnNmb, viz__ERR_VIZ_ZIP_BAD_DATA(), __builtin_return_address(0));
  tThrow(e);
}

}  // namespace viz
