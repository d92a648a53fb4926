// Printing of exception chains: the long form for traces, the short form of
// what(allocator, ...), the throw location and exceptions as message
// arguments.

#include "viz/base/exception.hpp"

#include <cstring>

#include "viz/base/impl/exception_print.hpp"
#include "viz/base/import.hpp"
#include "viz/base/ios.hpp"
#include "viz/base/msg_write_stream.hpp"
#include "viz/base/number_text.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/string.hpp"
#include "viz/base/strstream.hpp"
#include "viz/ext/buffer_stream.hpp"

namespace viz {

namespace {

// Indexed by a node's failure code 0 to 3.
const char* const kFailureTexts[4] = {
    "Bad allocation in exception object", "Bad allocation in exception parameter",
    "Bad allocation in exception callback trace", "Bad allocation in exception message"};

void writeText(ostream& os, const char* s) {
  if (s != nullptr) impl::ostreamInsert(os, s, static_cast<streamsize>(std::strlen(s)));
}

// Decimal without the number facet, padded to the stream's width like text.
void writeNumber(ostream& os, long v) {
  char digits[32];
  viz::itoa(v, digits, 10, 0);
  writeText(os, digits);
}

void writeFailureSuffix(ostream& os, int code) {
  if ((code & 3) == 0) return;
  writeText(os, "; \"");
  writeText(os, kFailureTexts[code & 3]);
  writeText(os, "\" (code:");
  writeNumber(os, code);
  writeText(os, ")");
}

void endLine(ostream& os) {
  writeText(os, "\n");
  impl::ostreamFlush(os);
}

uint32_t flagsOf(const exception_data* d) {
  return __atomic_load_n(&d->flags_, __ATOMIC_RELAXED);
}

// The throw location of one exception of a chain.
void printStack(ostream& os, const exception_data* d) {
  if (d == nullptr) {
    writeText(os, "NO exception throw location recorded. Allocation of exp.data failed.");
    writeText(os, "\n");
    return;
  }
  const bool addresses = (flagsOf(d) & exception_data::stack_flag) != 0;
  if (addresses && d->p_buff_ != nullptr && d->buff_sz_ != 0) {
    writeText(os, "exception throw location:");
    endLine(os);
    viz_extern::import::print_stack_trace(&os, static_cast<void**>(d->p_buff_), d->buff_sz_);
    endLine(os);
    return;
  }
  if (!addresses && d->p_buff_ != nullptr) {
    // Stored text of an imported exception, already in its printed form.
    impl::ostreamWrite(os, static_cast<const char*>(d->p_buff_),
                       static_cast<streamsize>(d->buff_sz_));
    return;
  }
  const int code = d->node_.bad_alloc_;
  switch (code) {
    case exception_node::STACK_SUPPRESS:
      writeText(os, "NO exception throw location recorded. Stack generation suppressed.");
      break;
    case exception_node::STACK_ERROR:
      writeText(os, "NO exception throw location recorded. Stack generation system error.");
      break;
    case exception_node::STACK_FAILED:
      writeText(os, "NO exception throw location recorded. Allocation of stack data failed.");
      break;
    default:
      writeText(os, "NO exception throw location recorded. Bad alloc.code: ");
      writeNumber(os, code);
      break;
  }
  endLine(os);
}

}  // namespace

namespace impl {

void printThrowLocation(ostream& os, const exception_data* d) { printStack(os, d); }

}  // namespace impl

ostream& exception_node::expand(ostream& os) {
  if (msg_owner_) return msg_param_.expand(os);
  writeText(os, align_);
  return os;
}

void exception::print(ostream_type& os) const {
  if (f_print_ != nullptr) {
    f_print_(*this, os);
    for (exception e(*this, unregistered_copy_tag()); e.has_data(); e = e.get_next()) {
      e.mark_processed();
    }
    return;
  }
  print_default(os, false, false);
}

void exception::print_default(ostream_type& os, bool suppress_stack,
                              bool suppress_nested_stacks) const {
  print_(os, true, suppress_stack, suppress_nested_stacks);
}

void exception::print_(ostream_type& os, bool long_form, bool suppress_stack,
                       bool suppress_nested_stacks) const {
  // A reference of our own keeps the data alive while it is printed.
  exception view(*this, unregistered_copy_tag());
  {
    // A stream that fails must not raise while an exception is printed.
    basic_ios<char>::stream_guard guard(os, ios_base::goodbit);
    // The level column is right-aligned with blanks, whatever the caller's
    // format; the guard puts the caller's format back.
    os.width(0);
    if (!view.has_data()) {
      writeText(os, exception::what());
      endLine(os);
      return;
    }
    os.fill(' ');
    os.setf(ios_base::right, ios_base::adjustfield);
    int level = 1;
    for (exception cur(view, unregistered_copy_tag()); cur.has_data(); cur = cur.get_next()) {
      for (message_iterator it = cur.begin(); it != cur.end(); ++it) {
        exception_node& node = const_cast<exception_node&>(*it);
        if (long_form) {
          writeText(os, "exception");
          os.width(3);
          writeNumber(os, level);
          writeText(os, ": no.");
          writeNumber(os, node.err_no_);
          writeText(os, "  (");
          writeText(os, node.file());
          writeText(os, ":");
          writeNumber(os, node.line_);
          writeText(os, ")\n    ");
        } else {
          writeText(os, "exception ");
          writeNumber(os, node.err_no_);
          writeText(os, ": ");
        }
        node.expand(os);
        writeFailureSuffix(os, node.bad_alloc_);
        endLine(os);
      }
      if (!suppress_stack && (!suppress_nested_stacks || level == 1)) printStack(os, cur.p_fst_);
      ++level;
    }
    // Still under the guard: a failing flush must not raise either.
    impl::ostreamFlush(os);
  }
}

basic_string_retval<char> exception::what(allocator& alloc, bool suppress_stack) const {
  ostrstream os(alloc);
  print_(os, false, suppress_stack, false);
  return os.str(alloc);
}

exception::ostream_type& operator<<(exception::ostream_type& os, const exception& e) {
  e.print(os);
  return os;
}

exception& exception::operator<<(const message_arg_base<exception>& arg) {
  // Bounded so that a long chain cannot make the argument unbounded.
  buffer_stream<2048> text(ios_base::goodbit);
  arg.value_.print(text.getStream());
  return define_argument(arg.name_, text.c_str(), arg.force_);
}

}  // namespace viz
