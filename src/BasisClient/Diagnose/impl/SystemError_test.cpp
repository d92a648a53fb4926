/*
 * Checks how system error codes become text and how that text reaches assertion messages, then
 * checks the error codes those messages are built from. Text is tested first on raw buffers of
 * chosen sizes, next as arguments of a raised AssertError, and last in stream output. Expected
 * system texts come from strerror, so they follow the C library in use. The closing tests compare
 * registered error codes with their numbers, names and texts.
 */
#include "BasisClient/Diagnose/SystemError.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "BasisClient/impl/BasisDefines.hpp"
#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/sstream.hpp"

namespace Diagnose {
namespace {

using BasisTest::argOf;
using BasisTest::messageOf;
using BasisTest::raisedBy;

// Fills the buffer with 'x' first, so that a terminator found at size - 1 was written by the call
// and is not a leftover zero. The size must lie between 1 and 512, because buffer[size - 1] is
// read back.
std::string textOf(SysRC rc, std::size_t size) {
  char buffer[512];
  std::memset(buffer, 'x', sizeof(buffer));
  getSystemErrorMessage(rc, buffer, size);
  EXPECT_EQ('\0', buffer[size - 1]);
  return buffer;
}

TEST(SystemErrorMessage, Table) {
  struct Case {
    SysRC rc;
    std::size_t size;
    std::string expected;
  };
  // One byte of the size goes to the terminator: size 5 leaves four characters, "[no ", and size
  // 10 leaves nine, "[unknown ".
  const Case cases[] = {
      {0, 256, "[no error]"},
      {0, 5, "[no "},
      {0, 1, ""},
      {ENOENT, 256, std::strerror(ENOENT)},
      {123456, 256, "[unknown error code 123456]"},
      {123456, 10, "[unknown "},  // cut, never mistaken for a known text
      {-1, 256, "[unknown error code -1]"},
      {EINVAL, 8, std::string(std::strerror(EINVAL)).substr(0, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rc) + " size " + std::to_string(c.size));
    EXPECT_EQ(c.expected, textOf(c.rc, c.size));
  }
}

// With size 0 the terminator would go to index -1, which is guard[0] here; the 'x' there shows
// that nothing was written before the throw.
TEST(SystemErrorMessage, EmptyBufferIsACatchableAssertionAndUntouched) {
  char guard[2] = {'x', 'y'};
  EXPECT_THROW(getSystemErrorMessage(0, guard + 1, 0), AssertError);
  EXPECT_THROW(getSystemErrorMessage(EINVAL, guard + 1, 0), AssertError);
  EXPECT_EQ('x', guard[0]);
  EXPECT_EQ('y', guard[1]);
  EXPECT_THROW(getSystemErrorMessage(0, nullptr, 16), AssertError);
}

TEST(SystemErrorMessage, GetSystemErrorReadsErrno) {
  errno = EACCES;
  EXPECT_EQ(EACCES, getSystemError());
}

// The sysrc and sysmsg arguments fill placeholders of the error text.
TEST(MsgargSysrc, FillsTheBasisMessage) {
  const AssertError e = raisedBy([] {
    impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_MTX_LOCK, "!rc", 22);
  });
  EXPECT_EQ(2010003, e.error_no());
  EXPECT_EQ("22", argOf(e, "sysrc"));
  EXPECT_EQ(std::strerror(22), argOf(e, "sysmsg"));
  EXPECT_EQ("!rc", argOf(e, "condition"));
  // Arguments without a placeholder are appended to the text.
  EXPECT_EQ(std::string("Error in SystemMutex lock: rc=22: ") + std::strerror(22) +
                "; $condition$=!rc",
            messageOf(e));
}

// Here the text comes from the fallback for unknown codes, and the msg argument is supplied
// separately.
TEST(MsgargSysrc, UnknownCodeInMessage) {
  AssertError e(__FILE__, __LINE__, System::ERR_SYS_GENERIC, nullptr);
  e << viz::msgarg_text("msg", "spawn") << viz::msgarg_sysrc(123456);
  EXPECT_EQ("System error: spawn, rc=123456: [unknown error code 123456]", messageOf(e));
}

TEST(MsgargSysrc, StreamForm) {
  viz::ostringstream os(viz::allocator::global_allocator());
  os << viz::msgarg_sysrc(2);
  EXPECT_EQ(std::string("2 (") + std::strerror(2) + ")", os.c_str());
}

TEST(BasisDefines, CodesCarryTheirNumbersNamesAndTexts) {
  struct Case {
    // A reference, so that the checks run on the registered object itself.
    const viz::error_code& code;
    int number;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {FileAccess::ERR_FILE_GENERIC_ERROR, 2000001, "ERR_FILE_GENERIC_ERROR", "Generic file error"},
      {Synchronization::ERR_SYS_MTX_LOCKED_BY_OTHER, 2010005, "ERR_SYS_MTX_LOCKED_BY_OTHER",
       "Error in SystemMutex locked by other thread/task $m_pOwner$ $m_lockCount$"},
      {Synchronization::ERR_SYS_EVENT_LOCK, 2010090, "ERR_SYS_EVENT_LOCK",
       "Error in SystemEvent rc=$sysrc$: $sysmsg$"},
      {Execution::ERR_EXEC_THREAD_JOIN_ERR, 2040002, "ERR_EXEC_THREAD_JOIN_ERR",
       "Thread join error: $reason$; $condition$"},
      {System::ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR, 2050033, "ERR_SYS_MEMORYMAP_FLUSHINVALID_ERR",
       "Error try to flush private or not writeable memory mapping $base$ , $length$ , $flags$"},
      {Basis::ERR_BASE_TIMESTAMP, 2100004, "ERR_BASE_TIMESTAMP",
       "Invaild or unknown timestamp format: $timestamp$"},
      {Diagnose::ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR, 2120006,
       "ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR", "Unknown TraceTopic: $topic$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.number, c.code.error_no());
    EXPECT_STREQ(c.text, c.code.message());
    EXPECT_STREQ(c.name, static_cast<const viz::impl::ErrorCodeImpl&>(c.code).name());
    // Looks the text up by number alone, without the code object.
    EXPECT_STREQ(c.text, viz::error_code::error_no_to_text(c.number));
  }
}

// The accessor function and the plain name must give the same object, hence the comparison of
// addresses; the walk through the registry then finds that address exactly once.
TEST(BasisDefines, AccessorRegistersOnce) {
  const viz::error_code& first = Synchronization__ERR_SYS_MTX_RECURSIVELOCK();
  const viz::error_code& second = Synchronization::ERR_SYS_MTX_RECURSIVELOCK;
  EXPECT_EQ(&first, &second);
  int seen = 0;
  for (const viz::impl::ErrorCodeImpl& code : viz::error_registry::instance()) {
    if (&code == &first) ++seen;
  }
  EXPECT_EQ(1, seen);
}

}  // namespace
}  // namespace Diagnose
