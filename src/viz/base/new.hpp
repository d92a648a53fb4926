#pragma once
// The language-runtime exceptions of the toolkit: viz::bad_alloc, bad_cast,
// bad_typeid, bad_exception and bad_numa_alloc. Each derives from
// viz::exception and from the standard class of the same name, so handlers of
// either family catch it. what(), through either base, answers the first
// message with its arguments filled in (the text lives in a per-thread buffer
// until the thread's next what() of such an exception); the raw template
// stays available as viz::exception::what().
//
// viz::bad_alloc keeps its data in the host's out-of-memory allocator, since
// the regular allocators may be the ones that just failed, and unless
// `synthetic` (no memory was actually exhausted) reports itself to the host's
// out-of-memory hook when built.

#include <exception>
#include <new>
#include <typeinfo>

#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"
#include "viz/base/exception.hpp"

namespace viz {

namespace impl {
// The first message of e expanded into a per-thread buffer.
const char* expandedWhat(const viz::exception& e) noexcept;
}  // namespace impl

// ERR_VIZ_NOMEMORY (1000002), "Allocation failed $REASON$".
class bad_alloc : public viz::exception, public std::bad_alloc {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 1 };

  // REASON = ""; reported to the out-of-memory hook.
  bad_alloc(const char* file, int line, const void* caller);
  // REASON = std_exc.what(); reported to the out-of-memory hook.
  bad_alloc(const char* file, int line, const std::bad_alloc& std_exc);
  // REASON = ""; reported to the out-of-memory hook unless synthetic.
  bad_alloc(const char* file, int line, bool synthetic);
  // REASON = descr; reported to the out-of-memory hook unless synthetic.
  bad_alloc(const char* file, int line, const char* descr, bool synthetic);
  // Shares e's data; no argument, no report.
  bad_alloc(const viz::exception& e, const std::bad_alloc& std_exc);
  bad_alloc(const bad_alloc& other) = default;
  bad_alloc& operator=(const bad_alloc& other) = default;
  ~bad_alloc() override;

  const char* what() const noexcept override;
  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<viz::exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  bad_alloc();

 private:
  friend void impl::throwAllocatorBadAlloc(allocator*, size_t, size_t, const char*, int,
                                           const void*, bool);
  friend void impl::throwBadAllocationItems(size_t, const char*, int, const void*);
  struct with_caller_tag {};
  // The allocators' form: an explicit caller, reported only when report_oom.
  bad_alloc(with_caller_tag, const char* file, int line, const void* caller, bool report_oom);
};

// Only ever made by reading a serialised exception; code and text come with
// the data.
class bad_numa_alloc : public bad_alloc {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 30 };

  bad_numa_alloc(const bad_numa_alloc& other) = default;
  ~bad_numa_alloc() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<viz::exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  bad_numa_alloc();
};

// ERR_VIZ_BAD_CAST (1000009), "Bad cast $REASON$".
class bad_cast : public viz::exception, public std::bad_cast {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 2 };

  bad_cast(const char* file, int line);  // REASON = ""
  bad_cast(const char* file, int line, const void* caller);
  bad_cast(const char* file, int line, const std::bad_cast& std_exc);
  bad_cast(const viz::exception& e, const std::bad_cast& std_exc);
  bad_cast(const bad_cast& other) = default;
  bad_cast& operator=(const bad_cast& other) = default;
  ~bad_cast() override;

  const char* what() const noexcept override;
  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<viz::exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  bad_cast();
};

// ERR_VIZ_BAD_TYPEID (1000018), "Null pointer in typeid $REASON$".
class bad_typeid : public viz::exception, public std::bad_typeid {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 3 };

  bad_typeid(const char* file, int line);  // REASON = ""
  bad_typeid(const char* file, int line, const void* caller);
  bad_typeid(const char* file, int line, const std::bad_typeid& std_exc);
  bad_typeid(const viz::exception& e, const std::bad_typeid& std_exc);
  bad_typeid(const bad_typeid& other) = default;
  bad_typeid& operator=(const bad_typeid& other) = default;
  ~bad_typeid() override;

  const char* what() const noexcept override;
  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<viz::exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  bad_typeid();
};

// ERR_VIZ_BAD_EXCEPTION (1000022), "Unexpected exception $REASON$".
class bad_exception : public viz::exception, public std::bad_exception {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 4 };

  bad_exception(const char* file, int line);  // REASON = ""
  bad_exception(const char* file, int line, const void* caller);
  bad_exception(const char* file, int line, const std::bad_exception& std_exc);
  bad_exception(const viz::exception& e, const std::bad_exception& std_exc);
  bad_exception(const bad_exception& other) = default;
  bad_exception& operator=(const bad_exception& other) = default;
  ~bad_exception() override;

  const char* what() const noexcept override;
  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<viz::exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  bad_exception();
};

}  // namespace viz

// Builds viz::bad_alloc(file, line, false) (reported to the out-of-memory
// hook) and throws it by the throw protocol.
extern "C" [[noreturn]] __attribute__((visibility("hidden"))) void throw_viz_bad_allocation(const char* file, int line);
