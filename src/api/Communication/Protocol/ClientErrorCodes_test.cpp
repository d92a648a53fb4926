/*
 * Checks that error codes are registered once under the right number and name, and that their
 * message templates expand to the exact text callers read. The first two tests work on the records
 * and the registry; the last two build exceptions from the named constants, attach arguments and
 * compare the result of expanded().
 */
#include "api/Communication/Protocol/ClientErrorCodes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace {

// Walks the whole registry and counts the matching records, so a code registered twice shows up as
// 2 rather than being hidden by a lookup that stops at the first hit.
int registrations(int number) {
  int n = 0;
  for (const viz::impl::ErrorCodeImpl& code : viz::error_registry::instance())
    if (code.error_no() == number) ++n;
  return n;
}

TEST(ClientErrorCodes, AccessorReturnsOneRecordRegisteredOnce) {
  const viz::error_code& first = TROBIX__ERR_TROBIX_REPLY_TOO_LARGE();
  const viz::error_code& second = TROBIX__ERR_TROBIX_REPLY_TOO_LARGE();
  EXPECT_EQ(&first, &second);
  // The named constant must lead to the very same object as the accessor, not to an equal copy.
  EXPECT_EQ(&first, &TROBIX::ERR_TROBIX_REPLY_TOO_LARGE.get());
  EXPECT_EQ(1, registrations(200108));
  EXPECT_EQ(200108, first.error_no());
  EXPECT_STREQ("Server reply too large", first.message());
  // The cast down is valid because the accessor's static record is an ErrorCodeImpl; name() is
  // read through that type.
  EXPECT_STREQ("ERR_TROBIX_REPLY_TOO_LARGE", static_cast<const viz::impl::ErrorCodeImpl&>(first).name());
}

TEST(ClientErrorCodes, NumbersAndNames) {
  struct Case {
    const viz::error_code& code;
    int number;
    const char* name;
  };
  // Filling the table calls each accessor, which registers the codes before the lookup by number
  // below needs them.
  const Case cases[] = {
      {Network__ERR_NETWORK_HOSTNAME_LOOKUP_ERROR(), 89001, "ERR_NETWORK_HOSTNAME_LOOKUP_ERROR"},
      {Network__ERR_NETWORK_CONNECT_TIMEOUT(), 89009, "ERR_NETWORK_CONNECT_TIMEOUT"},
      {TROBIX__ERR_TROBIX_INVALID_PROPKEY(), 200001, "ERR_TROBIX_INVALID_PROPKEY"},
      {TROBIX__ERR_TROBIX_CONNECT_TIMEOUT(), 200109, "ERR_TROBIX_CONNECT_TIMEOUT"},
      {TROBIX__ERR_TROBIX_SERVER_EXPECTS_TLS(), 200110, "ERR_TROBIX_SERVER_EXPECTS_TLS"},
      {TROBIX__ERR_TROBIX_CONNECTION_NOT_MEMBER_OF_TRANSACTION(), 200505,
       "ERR_TROBIX_CONNECTION_NOT_MEMBER_OF_TRANSACTION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.number, c.code.error_no());
    EXPECT_STREQ(c.name, static_cast<const viz::impl::ErrorCodeImpl&>(c.code).name());
    // Looking the number up in the registry must give the same text as the record itself.
    EXPECT_STREQ(c.code.message(), viz::error_code::error_no_to_text(c.number));
  }
}

// Expands the message of the exception's first node into a local buffer and returns it as a
// string, which copies the text before the buffer goes away. The exception is marked as processed,
// since the test consumes it without throwing it.
std::string expanded(viz::exception& e) {
  char text[512];
  e.first_node()->expand(text, sizeof text);
  e.mark_processed();
  return text;
}

TEST(ClientErrorCodes, SystemCallMessageHasNoSeparatorBeforeTheHost) {
  viz::runtime_error e(__FILE__, __LINE__, Network::ERR_NETWORK_SYSTEM_CALL_FAILED);
  // The host argument carries the blank and the parentheses itself, because the template supplies
  // neither.
  e << viz::msgarg_text("call", "connect") << viz::msgarg_text("sysrc", "111")
    << viz::msgarg_text("sysmsg", "Connection refused") << viz::msgarg_text("host", " (db1:30015)");
  EXPECT_EQ("System call 'connect' failed, rc=111:Connection refused (db1:30015)", expanded(e));
}

TEST(ClientErrorCodes, PlaceholdersAreFilled) {
  // Mixes text and int arguments to show that both kinds fill a placeholder.
  viz::runtime_error lookup(__FILE__, __LINE__, Network::ERR_NETWORK_HOSTNAME_LOOKUP_ERROR);
  lookup << viz::msgarg_text("host", "nohost") << viz::message_argument<int>("gairc", -2)
         << viz::msgarg_text("gaimsg", "Name or service not known");
  EXPECT_EQ("Cannot resolve host name 'nohost' rc=-2: Name or service not known", expanded(lookup));

  viz::runtime_error timeout(__FILE__, __LINE__, Network::ERR_NETWORK_CONNECT_TIMEOUT);
  timeout << viz::message_argument<int>("timeout", 5000);
  EXPECT_EQ("Socket connect timeout (5000 ms)", expanded(timeout));
}

}  // namespace
