#pragma once
// The toolkit's mirror of the standard exception hierarchy:
//
//   viz::exception
//     logic_error:   domain_error, invalid_argument, length_error, out_of_range
//     runtime_error: overflow_error, range_error, underflow_error, null_pointer
//
// None adds data; each fixes the error code its constructors use when the
// caller names none, and has a type number (type_no) for serialisation. A
// handler catches an instance by its own class or by any base. Throw them
// with viz::tThrow, or use the throw functions at the end of this file.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "viz/base/auto_ptr.hpp"
#include "viz/base/exception.hpp"

namespace viz {

template <class T, T v>
using integral_constant = std::integral_constant<T, v>;
using true_type = std::true_type;

namespace impl {
// As viz::throwOutOfRange, without the debugging hook.
[[noreturn]] void throwOutOfRange(const char* fName, int lnNmb, ptrdiff_t idx, ptrdiff_t idx_lo,
                                  ptrdiff_t idx_hi);
[[noreturn]] void throwOutOfRange(const char* fName, int lnNmb, const char* msg);

// Does nothing; a debugger can stop here when certain errors are raised.
void debugCrash(const char* file, int line, const char* text, int err_no);
}  // namespace impl

// ERR_VIZ_LOGIC (5).
class logic_error : public exception {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 5 };

  // msg replaces the registered message; the number stays the class's.
  logic_error(const char* file, int line, const char* msg);
  logic_error(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  logic_error(const char* file, int line, const error_code& error);
  logic_error(const char* file, int line, const error_code& error, const void* caller);
  logic_error(const char* file, int line, int err_no, const char* msg);
  logic_error(const char* file, int line, int err_no, const char* msg, const void* caller);
  logic_error(const logic_error& other) = default;
  logic_error& operator=(const logic_error& other) = default;
  ~logic_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  logic_error();
};

// ERR_VIZ_DOMAIN (6).
class domain_error : public logic_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 6 };

  // msg replaces the registered message; the number stays the class's.
  domain_error(const char* file, int line, const char* msg);
  domain_error(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  domain_error(const char* file, int line, const error_code& error);
  domain_error(const char* file, int line, const error_code& error, const void* caller);
  domain_error(const char* file, int line, int err_no, const char* msg);
  domain_error(const char* file, int line, int err_no, const char* msg, const void* caller);
  domain_error(const domain_error& other) = default;
  domain_error& operator=(const domain_error& other) = default;
  ~domain_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  domain_error();
};

// ERR_VIZ_BAD_ARGUMENT (7).
class invalid_argument : public logic_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 7 };

  // msg replaces the registered message; the number stays the class's.
  invalid_argument(const char* file, int line, const char* msg);
  invalid_argument(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  invalid_argument(const char* file, int line, const error_code& error);
  invalid_argument(const char* file, int line, const error_code& error, const void* caller);
  invalid_argument(const char* file, int line, int err_no, const char* msg);
  invalid_argument(const char* file, int line, int err_no, const char* msg, const void* caller);
  // The class's code with its registered message.
  invalid_argument(const char* file, int line);
  invalid_argument(const char* file, int line, const void* caller);
  invalid_argument(const invalid_argument& other) = default;
  invalid_argument& operator=(const invalid_argument& other) = default;
  ~invalid_argument() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  invalid_argument();
};

// ERR_VIZ_LENGTH (8).
class length_error : public logic_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 8 };

  // msg replaces the registered message; the number stays the class's.
  length_error(const char* file, int line, const char* msg);
  length_error(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  length_error(const char* file, int line, const error_code& error);
  length_error(const char* file, int line, const error_code& error, const void* caller);
  length_error(const char* file, int line, int err_no, const char* msg);
  length_error(const char* file, int line, int err_no, const char* msg, const void* caller);
  length_error(const length_error& other) = default;
  length_error& operator=(const length_error& other) = default;
  ~length_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  length_error();
};

// ERR_VIZ_OUTOFRANGE (9).
class out_of_range : public logic_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 9 };

  // msg replaces the registered message; the number stays the class's.
  out_of_range(const char* file, int line, const char* msg);
  out_of_range(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  out_of_range(const char* file, int line, const error_code& error);
  out_of_range(const char* file, int line, const error_code& error, const void* caller);
  out_of_range(const char* file, int line, int err_no, const char* msg);
  out_of_range(const char* file, int line, int err_no, const char* msg, const void* caller);
  // Index idx outside [idx_lo, idx_hi): the registered message with the
  // arguments IDX, BEG and END.
  out_of_range(const char* file, int line, ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi);
  out_of_range(const char* file, int line, ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi,
               const void* caller);
  // The same code without the debugging hook; the bounds, if any, are added
  // by the caller.
  out_of_range(const char* file, int line, const true_type& tag);
  out_of_range(const char* file, int line, const char* msg, const true_type& tag);
  out_of_range(const out_of_range& other) = default;
  out_of_range& operator=(const out_of_range& other) = default;
  ~out_of_range() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  out_of_range();
 private:
  void init_(ptrdiff_t idx, ptrdiff_t idx_lo, ptrdiff_t idx_hi);
  friend void impl::throwOutOfRange(const char*, int, ptrdiff_t, ptrdiff_t, ptrdiff_t);
};

// ERR_VIZ_RUNTIME (10).
class runtime_error : public exception {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 10 };

  // msg replaces the registered message; the number stays the class's.
  runtime_error(const char* file, int line, const char* msg);
  runtime_error(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  runtime_error(const char* file, int line, const error_code& error);
  runtime_error(const char* file, int line, const error_code& error, const void* caller);
  runtime_error(const char* file, int line, int err_no, const char* msg);
  runtime_error(const char* file, int line, int err_no, const char* msg, const void* caller);
  runtime_error(const runtime_error& other) = default;
  runtime_error& operator=(const runtime_error& other) = default;
  ~runtime_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  runtime_error();
};

// ERR_VIZ_INT_OVERFLOW (11).
class overflow_error : public runtime_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 11 };

  // msg replaces the registered message; the number stays the class's.
  overflow_error(const char* file, int line, const char* msg);
  overflow_error(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  overflow_error(const char* file, int line, const error_code& error);
  overflow_error(const char* file, int line, const error_code& error, const void* caller);
  overflow_error(const char* file, int line, int err_no, const char* msg);
  overflow_error(const char* file, int line, int err_no, const char* msg, const void* caller);
  // The class's code with its registered message.
  overflow_error(const char* file, int line);
  overflow_error(const char* file, int line, const void* caller);
  overflow_error(const overflow_error& other) = default;
  overflow_error& operator=(const overflow_error& other) = default;
  ~overflow_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  overflow_error();
};

// ERR_VIZ_RANGE (12).
class range_error : public runtime_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 12 };

  // msg replaces the registered message; the number stays the class's.
  range_error(const char* file, int line, const char* msg);
  range_error(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  range_error(const char* file, int line, const error_code& error);
  range_error(const char* file, int line, const error_code& error, const void* caller);
  range_error(const char* file, int line, int err_no, const char* msg);
  range_error(const char* file, int line, int err_no, const char* msg, const void* caller);
  // The class's code with its registered message.
  range_error(const char* file, int line);
  range_error(const char* file, int line, const void* caller);
  range_error(const range_error& other) = default;
  range_error& operator=(const range_error& other) = default;
  ~range_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  range_error();
};

// ERR_VIZ_UNDERFLOW (13).
class underflow_error : public runtime_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 13 };

  // msg replaces the registered message; the number stays the class's.
  underflow_error(const char* file, int line, const char* msg);
  underflow_error(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  underflow_error(const char* file, int line, const error_code& error);
  underflow_error(const char* file, int line, const error_code& error, const void* caller);
  underflow_error(const char* file, int line, int err_no, const char* msg);
  underflow_error(const char* file, int line, int err_no, const char* msg, const void* caller);
  underflow_error(const underflow_error& other) = default;
  underflow_error& operator=(const underflow_error& other) = default;
  ~underflow_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  underflow_error();
};

// ERR_VIZ_NULL_POINTER (14).
class null_pointer : public runtime_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 14 };

  // msg replaces the registered message; the number stays the class's.
  null_pointer(const char* file, int line, const char* msg);
  null_pointer(const char* file, int line, const char* msg, const void* caller);
  // Another code with its registered message.
  null_pointer(const char* file, int line, const error_code& error);
  null_pointer(const char* file, int line, const error_code& error, const void* caller);
  null_pointer(const char* file, int line, int err_no, const char* msg);
  null_pointer(const char* file, int line, int err_no, const char* msg, const void* caller);
  // The class's code with its registered message.
  null_pointer(const char* file, int line);
  null_pointer(const char* file, int line, const void* caller);
  null_pointer(const null_pointer& other) = default;
  null_pointer& operator=(const null_pointer& other) = default;
  ~null_pointer() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the marker after the type word is read.
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  // Over no exception data; for the creator.
  null_pointer();
};

// Throw functions: each reports the caller's file and line.
[[noreturn]] void throwNullPointer(const char* fName, int lnNmb);
[[noreturn]] void throwOverflow(const char* fName, int lnNmb);
// Calls the debugging hook.
[[noreturn]] void throwOutOfRange(const char* fName, int lnNmb, ptrdiff_t idx, ptrdiff_t idx_lo,
                                  ptrdiff_t idx_hi);
// viz::runtime_error with ERR_VIZ_INVALID_SORTING.
[[noreturn]] void throwInvalidSorting(const char* fName, int lnNmb);
// viz::runtime_error with ERR_VIZ_ZIP_BAD_DATA.
[[noreturn]] void throwBadZipData(const char* fName, int lnNmb);

}  // namespace viz
