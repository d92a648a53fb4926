/*
 * Implements exceptions that are at once a viz::exception and the matching standard exception, so
 * handlers for either kind can catch them. Ordinary constructors pair an error code with a REASON
 * argument, and what() expands that message into text on demand. The out-of-memory constructors
 * also take their storage from a dedicated allocator and may report to an imported hook before
 * anything is thrown. do_throw(), type_record() and from_marker() are repeated per class because
 * each must name its own type. The helpers at the end build a bad_alloc, add details and hand it
 * to tThrow().
 */
#include "viz/base/new.hpp"

#include "viz/base/allocator.hpp"
#include "viz/base/import.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace viz {

namespace {

// Passed with the line number to check_type_marker() by the from_marker() functions.
constexpr const char kThisFile[] = "viz/base/impl/new";

// Enough for any message the toolkit registers with its arguments; longer
// texts are cut and stay terminated.
constexpr size_t kWhatBufferSize = 2048;

}  // namespace

// Backs what() in the classes below. The const_cast is needed because expansion modifies the
// argument chain, even though callers see an unchanged exception.
const char* impl::expandedWhat(const viz::exception& e) noexcept {
  // Expansion only reorders the argument chain; the text does not change.
  exception_node* n = const_cast<viz::exception&>(e).first_node();
  // The qualified call skips virtual dispatch. A plain e.what() could land in an override below,
  // which calls this function again without end.
  if (n == nullptr) return e.viz::exception::what();
  // One buffer per thread, shared by all these classes. A later what() on the same thread
  // overwrites the text, so copy it if two messages are needed together.
  thread_local char text[kWhatBufferSize];
  n->expand(text, sizeof text);
  return text;
}

// ---- bad_alloc ----

bad_alloc::bad_alloc(const char* file, int line, const void* caller)
    : viz::exception(viz_extern::import::get_out_of_memory_allocator(), file, line,
                viz__ERR_VIZ_NOMEMORY(), caller) {
  *this << msgarg_text("REASON", "");
  // Runs last, so the hook receives an exception that already has its REASON argument.
  viz_extern::import::out_of_memory_exception(*this);
}

// Takes over the standard exception's text as REASON. With no caller argument, the address
// recorded is the one this constructor returns to.
bad_alloc::bad_alloc(const char* file, int line, const std::bad_alloc& std_exc)
    : viz::exception(viz_extern::import::get_out_of_memory_allocator(), file, line,
                viz__ERR_VIZ_NOMEMORY(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", std_exc.what());
  viz_extern::import::out_of_memory_exception(*this);
}

// A synthetic exception is built without telling the out-of-memory hook; with synthetic false the
// hook runs as in the constructors above.
bad_alloc::bad_alloc(const char* file, int line, bool synthetic)
    : viz::exception(viz_extern::import::get_out_of_memory_allocator(), file, line,
                viz__ERR_VIZ_NOMEMORY(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", "");
  if (!synthetic) viz_extern::import::out_of_memory_exception(*this);
}

// Like the constructor above, but descr replaces the empty REASON.
bad_alloc::bad_alloc(const char* file, int line, const char* descr, bool synthetic)
    : viz::exception(viz_extern::import::get_out_of_memory_allocator(), file, line,
                viz__ERR_VIZ_NOMEMORY(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", descr);
  if (!synthetic) viz_extern::import::out_of_memory_exception(*this);
}

// Joins two existing exceptions: the viz part is copied from e and the standard part from std_exc.
// No REASON is added and the hook is not called, so e keeps the message it came with.
bad_alloc::bad_alloc(const viz::exception& e, const std::bad_alloc& std_exc)
    : viz::exception(e), std::bad_alloc(std_exc) {}

// Starts without exception data, for from_marker(). The cast selects the exception_data*
// constructor of the base.
bad_alloc::bad_alloc() : viz::exception(static_cast<exception_data*>(nullptr)) {}

bad_alloc::~bad_alloc() = default;

const char* bad_alloc::what() const noexcept { return impl::expandedWhat(*this); }

// Throws a copy whose static type is bad_alloc, so a call through a base reference still reaches
// handlers for bad_alloc. A derived class without its own override would be sliced to this type.
void bad_alloc::do_throw() {
  // Must come before the throw, which copies the object as prepare_throw() leaves it.
  prepare_throw();
  throw bad_alloc(*this);
}

// Writes two words, the type number and then the no-data flag, and returns how many it wrote. The
// caller must provide room for both.
size_t bad_alloc::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

// Creates an empty exception of this class in memory from alloc. The marker is checked before
// anything is allocated.
auto_ptr<viz::exception> bad_alloc::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(bad_alloc), __builtin_return_address(0));
  // The auto_ptr takes ownership together with the allocator that supplied the memory, because the
  // object was built by placement new and plain delete would not match.
  return auto_ptr<viz::exception>(new (mem) bad_alloc(), alloc);
}

// ---- bad_numa_alloc ----

bad_numa_alloc::bad_numa_alloc() : bad_alloc() {}

bad_numa_alloc::~bad_numa_alloc() = default;

// Overridden again although the base class has the same steps: the inherited version would throw a
// plain bad_alloc and lose the NUMA type.
void bad_numa_alloc::do_throw() {
  prepare_throw();
  throw bad_numa_alloc(*this);
}

size_t bad_numa_alloc::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<viz::exception> bad_numa_alloc::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  // The size has to be that of the class constructed below, so it changes along with the type when
  // this function is copied for a new exception.
  void* mem = alloc.allocate(sizeof(bad_numa_alloc), __builtin_return_address(0));
  return auto_ptr<viz::exception>(new (mem) bad_numa_alloc(), alloc);
}

// ---- bad_cast ----

bad_cast::bad_cast(const char* file, int line)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_CAST(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", "");
}

// For callers that already know the address to blame; the other constructors record their own
// return address instead.
bad_cast::bad_cast(const char* file, int line, const void* caller)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_CAST(), caller) {
  *this << msgarg_text("REASON", "");
}

bad_cast::bad_cast(const char* file, int line, const std::bad_cast& std_exc)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_CAST(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", std_exc.what());
}

// Keeps the code and arguments of e and adds the standard base, so the result can also be caught
// as std::bad_cast.
bad_cast::bad_cast(const viz::exception& e, const std::bad_cast& std_exc)
    : viz::exception(e), std::bad_cast(std_exc) {}

bad_cast::bad_cast() : viz::exception(static_cast<exception_data*>(nullptr)) {}

bad_cast::~bad_cast() = default;

const char* bad_cast::what() const noexcept { return impl::expandedWhat(*this); }

void bad_cast::do_throw() {
  prepare_throw();
  throw bad_cast(*this);
}

size_t bad_cast::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<viz::exception> bad_cast::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(bad_cast), __builtin_return_address(0));
  return auto_ptr<viz::exception>(new (mem) bad_cast(), alloc);
}

// ---- bad_typeid ----

bad_typeid::bad_typeid(const char* file, int line)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_TYPEID(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", "");
}

bad_typeid::bad_typeid(const char* file, int line, const void* caller)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_TYPEID(), caller) {
  *this << msgarg_text("REASON", "");
}

// Here the REASON text comes from the standard exception, while file, line and error code are
// viz's own.
bad_typeid::bad_typeid(const char* file, int line, const std::bad_typeid& std_exc)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_TYPEID(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", std_exc.what());
}

bad_typeid::bad_typeid(const viz::exception& e, const std::bad_typeid& std_exc)
    : viz::exception(e), std::bad_typeid(std_exc) {}

bad_typeid::bad_typeid() : viz::exception(static_cast<exception_data*>(nullptr)) {}

bad_typeid::~bad_typeid() = default;

const char* bad_typeid::what() const noexcept { return impl::expandedWhat(*this); }

void bad_typeid::do_throw() {
  prepare_throw();
  throw bad_typeid(*this);
}

size_t bad_typeid::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<viz::exception> bad_typeid::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(bad_typeid), __builtin_return_address(0));
  return auto_ptr<viz::exception>(new (mem) bad_typeid(), alloc);
}

// ---- bad_exception ----

bad_exception::bad_exception(const char* file, int line)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_EXCEPTION(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", "");
}

bad_exception::bad_exception(const char* file, int line, const void* caller)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_EXCEPTION(), caller) {
  *this << msgarg_text("REASON", "");
}

bad_exception::bad_exception(const char* file, int line, const std::bad_exception& std_exc)
    : viz::exception(file, line, viz__ERR_VIZ_BAD_EXCEPTION(), __builtin_return_address(0)) {
  *this << msgarg_text("REASON", std_exc.what());
}

// Adds no REASON, unlike the constructors that take a file and line; the message is the one e
// already carries.
bad_exception::bad_exception(const viz::exception& e, const std::bad_exception& std_exc)
    : viz::exception(e), std::bad_exception(std_exc) {}

bad_exception::bad_exception() : viz::exception(static_cast<exception_data*>(nullptr)) {}

bad_exception::~bad_exception() = default;

const char* bad_exception::what() const noexcept { return impl::expandedWhat(*this); }

void bad_exception::do_throw() {
  prepare_throw();
  throw bad_exception(*this);
}

size_t bad_exception::type_record(uint32_t* words) const {
  words[0] = type_no;
  words[1] = nodata_flag;
  return 2;
}

auto_ptr<viz::exception> bad_exception::from_marker(uint32_t marker, allocator& alloc) {
  check_type_marker(marker, kThisFile, __LINE__);
  void* mem = alloc.allocate(sizeof(bad_exception), __builtin_return_address(0));
  return auto_ptr<viz::exception>(new (mem) bad_exception(), alloc);
}

// ---- bridges used by the allocators ----

bad_alloc::bad_alloc(with_caller_tag, const char* file, int line, const void* caller,
                     bool report_oom)
    : viz::exception(viz_extern::import::get_out_of_memory_allocator(), file, line,
                viz__ERR_VIZ_NOMEMORY(), caller) {
  *this << msgarg_text("REASON", "");
  // The hook runs during construction, so it sees the exception before the throwing helpers below
  // add their details.
  if (report_oom) viz_extern::import::out_of_memory_exception(*this);
}

// Builds the exception, lets the allocator describe the failed request and throws. A null alloc is
// allowed and leaves out the allocator's details.
void impl::throwAllocatorBadAlloc(allocator* alloc, size_t n, size_t alignment, const char* file,
                                  int line, const void* caller, bool report_oom) {
  bad_alloc e(bad_alloc::with_caller_tag(), file, line, caller, report_oom);
  if (alloc != nullptr) alloc->addBadAllocInfo(e, n, alignment);
  tThrow(e);
}

// Appends size, name and type in that order and returns; throwing is left to the caller.
void impl::addMallocBadAllocArguments(viz::exception& e, uint64_t n, const char* name,
                                      const char* type) {
  e << msgarg_uint64("size", n) << msgarg_text("name", name) << msgarg_text("type", type);
}

// Reports a failed request counted in items, not bytes. The hook is always called, and it runs
// before the item count is attached.
void impl::throwBadAllocationItems(size_t items, const char* file, int line, const void* caller) {
  bad_alloc e(bad_alloc::with_caller_tag(), file, line, caller, true);
  e << msgarg_text("trying to allocate ") << msgarg_uint64("items: ", items);
  tThrow(e);
}

}  // namespace viz

void throw_viz_bad_allocation(const char* file, int line) {
  // false means not synthetic, so the out-of-memory hook is called before the throw.
  viz::bad_alloc e(file, line, false);
  viz::tThrow(e);
}

