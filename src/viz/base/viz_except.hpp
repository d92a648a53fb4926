#pragma once
// The toolkit's own exception classes beside the standard families:
//
//   viz::exception: ios_base_failure, invalid_iterator_error, rvalue_error,
//                   incomparable_iterators, bad_weak_ptr
//   runtime_error:  invalid_unicode_symbol, regex_error, time_conversion_error
//   overflow_error: time_overflow_error
//   logic_error:    wrong_enum_type
//
// Each has a registered default code and a type number (type_no) for
// serialisation, and is thrown as its own class through viz::tThrow. The
// stream failure class is meant to be reached as viz::ios_base::failure (the
// stream core names it so). Arguments are added in the order listed per
// constructor.

#include <cstddef>
#include <cstdint>

#include "viz/base/auto_ptr.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {

// ERR_VIZ_STREAM_FAILURE (1000087), "IO stream failed".
class ios_base_failure : public exception {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 15 };

  ios_base_failure(const char* file, int line);
  // p_msg replaces the message text; the number stays.
  ios_base_failure(const char* file, int line, const char* p_msg);
  ios_base_failure(const ios_base_failure& other) = default;
  ios_base_failure& operator=(const ios_base_failure& other) = default;
  ~ios_base_failure() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  ios_base_failure();
};

// ERR_VIZ_ITER_INVALID (1000006), "Incompatible or invalid iterator".
class invalid_iterator_error : public exception {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 16 };

  invalid_iterator_error(const char* file, int line);
  invalid_iterator_error(const invalid_iterator_error& other) = default;
  invalid_iterator_error& operator=(const invalid_iterator_error& other) = default;
  ~invalid_iterator_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  invalid_iterator_error();
};

// ERR_VIZ_RVALUE_CAST (1000011), "RValue change: $STR$": a read-only string
// was to be changed.
class rvalue_error : public exception {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 17 };

  // STR = msg.
  rvalue_error(const char* file, int line, const char* msg);
  rvalue_error(const rvalue_error& other) = default;
  rvalue_error& operator=(const rvalue_error& other) = default;
  ~rvalue_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  rvalue_error();
};

// ERR_VIZ_ITER_MISMATCH (1000020), "Iterators point to different $CLS$
// containers".
class incomparable_iterators : public exception {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 18 };

  // CLS = cls_name.
  incomparable_iterators(const char* file, int line, const char* cls_name);
  incomparable_iterators(const incomparable_iterators& other) = default;
  incomparable_iterators& operator=(const incomparable_iterators& other) = default;
  ~incomparable_iterators() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  incomparable_iterators();
};

// ERR_VIZ_BAD_WEAK_PTR (1000023), "Bad weak_ptr".
class bad_weak_ptr : public exception {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 24 };

  bad_weak_ptr(const char* file, int line);
  bad_weak_ptr(const bad_weak_ptr& other) = default;
  bad_weak_ptr& operator=(const bad_weak_ptr& other) = default;
  ~bad_weak_ptr() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  bad_weak_ptr();
};

// ERR_VIZ_INVALID_SYMBOL (1000032), "Invalid unicode character".
class invalid_unicode_symbol : public runtime_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 19 };

  invalid_unicode_symbol(const char* file, int line);
  invalid_unicode_symbol(const invalid_unicode_symbol& other) = default;
  invalid_unicode_symbol& operator=(const invalid_unicode_symbol& other) = default;
  ~invalid_unicode_symbol() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  invalid_unicode_symbol();
};

namespace regex_constants {
enum error_type {
  error_collate = 0,
  error_ctype = 1,
  error_escape = 2,
  error_backref = 3,
  error_brack = 4,
  error_paren = 5,
  error_brace = 6,
  error_badbrace = 7,
  error_range = 8,
  error_space = 9,
  error_badrepeat = 10,
  error_complexity = 11,
  error_stack = 12,
  error_parse = 13,
  error_syntax = 14
};
}  // namespace regex_constants

// ERR_VIZ_REGEXP (1000037), "Regular expression error
// no.ERR_VIZ_REGEXP+$ERR_NO$:$ERR_MSG$". Carries the kind of error.
class regex_error : public runtime_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 20 };

  // ERR_NO = err_no, ERR_MSG = err_msg, or stringify(err_no) when null.
  regex_error(const char* file, int line, regex_constants::error_type err_no,
              const char* err_msg);
  regex_error(const regex_error& other) = default;
  regex_error& operator=(const regex_error& other) = default;
  ~regex_error() override;

  regex_constants::error_type code() const { return error_code_; }

  void do_throw() override;
  // Type word, the kind, nodata_flag.
  size_t type_record(uint32_t* words) const override;
  // The creator's work once the kind and the marker are read.
  static auto_ptr<exception> from_marker(uint32_t kind, uint32_t marker, allocator& alloc);

  // The fixed text of an error kind; "regex_error" for an unknown kind.
  static const char* stringify(regex_constants::error_type err_no);
  [[noreturn]] static void doThrow(const char* file, int line, regex_constants::error_type tp,
                                   const char* err_msg);
  // Throws a plain viz::exception with ERR_VIZ_ABORT_FLAG_SET.
  [[noreturn]] static void doThrowUserInterrupt(const char* file, int line);

 protected:
  regex_error();

 private:
  regex_constants::error_type error_code_;
};

// ERR_VIZ_INVALID_TYPE (1000019), "Unexpected enum type $TYP$: $DESRC$".
class wrong_enum_type : public logic_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 21 };

  // TYP = tp (widened to 64 bits), DESRC = strng.
  wrong_enum_type(const char* file, int line, int tp, const char* strng);
  wrong_enum_type(const wrong_enum_type& other) = default;
  wrong_enum_type& operator=(const wrong_enum_type& other) = default;
  ~wrong_enum_type() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  wrong_enum_type();
};

// ERR_VIZ_TIME_OVERFLOW (1000025), "Time overflow \"$MSG$\": $VAL$".
class time_overflow_error : public overflow_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 22 };

  // MSG = msg, VAL = v.
  time_overflow_error(const char* file, int line, const char* msg, int64_t v);
  time_overflow_error(const time_overflow_error& other) = default;
  time_overflow_error& operator=(const time_overflow_error& other) = default;
  ~time_overflow_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  time_overflow_error();
};

// ERR_VIZ_TIME_CONVERSION (1000026).
class time_conversion_error : public runtime_error {
 public:
  enum : uint32_t { type_no = 0xFACE0000u + 23 };

  // The registered message "Time conversion $SEC$:$MIN$:$HRS$
  // $DAY$.$MNT$.$YRS$" with the arguments in that order.
  time_conversion_error(const char* file, int line, uint32_t scn, uint32_t mint, uint32_t hrs,
                        uint32_t dys, uint32_t mon, uint32_t yrs);
  // "Time conversion \"$MSG$\": $VAL$" with MSG = msg, VAL = v.
  time_conversion_error(const char* file, int line, const char* msg, int64_t v);
  time_conversion_error(const time_conversion_error& other) = default;
  time_conversion_error& operator=(const time_conversion_error& other) = default;
  ~time_conversion_error() override;

  void do_throw() override;
  size_t type_record(uint32_t* words) const override;
  static auto_ptr<exception> from_marker(uint32_t marker, allocator& alloc);

 protected:
  time_conversion_error();
};

namespace impl {
// Shows where a shared string buffer's bytes (act_str) differ from what they
// should be (org_str, both sz bytes) and reports it to the host's
// unhandled-exception hook as ERR_VIZ_MEM_ERROR with CURRENT and EXPECT. With
// the built-in hooks that ends the process.
void reportCopyOnWriteProblem(const char* org_str, const char* act_str, size_t sz);

// The two lines reportCopyOnWriteProblem reports (each at most 255
// characters and a terminating 0 byte).
void renderCopyOnWriteProblem(const char* org_str, const char* act_str, size_t sz,
                              char (&current)[256], char (&expected)[256]);
}  // namespace impl

}  // namespace viz
