/*
 * Checks parsing, lookup, copying and failure of ConnectionURI. A table of valid texts is parsed
 * and compared piece by piece, and a list of invalid ones must each raise the communication URI
 * error with the full text attached. Further tests look at what an object holds after a failed
 * parse, at key and boolean lookup, and at the independence of a copy. The last one repeats
 * parsing and copying while allocations fail in turn.
 */
#include "api/Communication/Protocol/ConnectionURI.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "testsupport/AllocationFailures.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// Builds the copy from pointer and size, so the comparison covers the full stored length and does
// not depend on the terminator.
std::string str(const viz::string& s) { return std::string(s.c_str(), s.size()); }

struct Argument {
  std::string key;
  std::string value;
  // Lets EXPECT_EQ compare whole argument vectors, order and number included.
  bool operator==(const Argument& o) const { return key == o.key && value == o.value; }
};

std::vector<Argument> arguments(const ConnectionURI& uri) {
  std::vector<Argument> out;
  // The index stays below the argument count, so getKey() does not return null here. getValue()
  // relies on the parser having stored one value for each key.
  for (std::size_t i = 0; i < uri.getArgumentCount(); ++i) out.push_back({str(*uri.getKey(i)), str(*uri.getValue(i))});
  return out;
}

struct UriCase {
  const char* text;
  const char* scheme;
  const char* protocol;
  const char* location;
  const char* path;
  std::vector<Argument> arguments;
};

// The delimiters are mandatory but the pieces between them may be empty. In ":://x/" nothing
// stands before the first ':' or between the two, so scheme and protocol are empty and only the
// location "x" is left. Only the first '?' separates the path, and only the first '=' separates a
// key, so later ones stay in the text.
const UriCase kGoodUris[] = {
    {"velt:remote://host:30015/", "velt", "remote", "host:30015", "", {}},
    {"velt:remote://[::1]:30015/SID/00?A=1", "velt", "remote", "[::1]:30015", "SID/00", {{"A", "1"}}},
    {"velt:remote://[fe80::1%eth0]:30013/db", "velt", "remote", "[fe80::1%eth0]:30013", "db", {}},
    {"velt:remote:///p", "velt", "remote", "", "p", {}},
    {"velt::///", "velt", "", "", "", {}},
    {":://x/", "", "", "x", "", {}},
    {"velt:remote://h/?", "velt", "remote", "h", "", {}},
    {"velt:remote://h/?A=1&", "velt", "remote", "h", "", {{"A", "1"}}},
    {"velt:remote://h/?A=1&&B=2", "velt", "remote", "h", "", {{"A", "1"}, {"", ""}, {"B", "2"}}},
    {"velt:remote://h/?FLAG", "velt", "remote", "h", "", {{"FLAG", ""}}},
    {"velt:remote://h/?A=x=y", "velt", "remote", "h", "", {{"A", "x=y"}}},
    {"velt:remote://h/?A=x&y", "velt", "remote", "h", "", {{"A", "x"}, {"y", ""}}},
    {"velt:remote://h/p/q?P=%41+b&=v", "velt", "remote", "h", "p/q", {{"P", "%41+b"}, {"", "v"}}},
    // Only the escapes of '%', '&' and '=' are decoded, once, in keys and values.
    {"velt:remote://h/?K%3D1=v%26x%25y&%2541=%3d&E=%2", "velt", "remote", "h", "",
     {{"K=1", "v&x%y"}, {"%41", "="}, {"E", "%2"}}},
    {"velt:remote://h%26/p%26?A=1", "velt", "remote", "h%26", "p%26", {{"A", "1"}}},
    {"velt:remote://h/a:b//c?x?y=1", "velt", "remote", "h", "a:b//c", {{"x?y", "1"}}},
};

TEST(ConnectionUri, ParsesTheTable) {
  for (const UriCase& c : kGoodUris) {
    SCOPED_TRACE(c.text);
    ConnectionURI uri(c.text, alloc());
    EXPECT_EQ(c.scheme, str(uri.getScheme()));
    EXPECT_EQ(c.protocol, str(uri.getProtocol()));
    EXPECT_EQ(c.location, str(uri.getLocation()));
    EXPECT_EQ(c.path, str(uri.getPath()));
    // The stored text is the input unchanged, with its escapes still in place, although keys and
    // values were decoded.
    EXPECT_EQ(c.text, str(uri.getURIText()));
    EXPECT_EQ(c.arguments, arguments(uri));
  }
}

TEST(ConnectionUri, InvalidTextsFailWithTheWholeText) {
  const char* const kInvalid[] = {
      "",
      "velt",
      "velt://host/",              // only one ':'
      "velt:remote:/host/",        // one '/' after the second ':'
      "velt:remote:host/",         // no '//'
      "velt:remote:",              // ends after the second ':'
      "velt:remote:/",             // ends after one '/'
      "velt:remote://host:30015",  // no '/' after the location
  };
  for (const char* text : kInvalid) {
    SCOPED_TRACE(text);
    try {
      ConnectionURI uri(text, alloc());
      // Reached only if the constructor did not throw. The failure is recorded without ending the
      // test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (viz::exception& e) {
      EXPECT_TRUE(e.is_identified_by(ERR_TROBIX_INVALID_COMMUNICATIONURI));
      EXPECT_EQ(200100, e.error_no());
      // The argument is the complete input, not the part at which parsing stopped.
      EXPECT_STREQ(text, e.get_msgarg_by_name("uri"));
      char message[256];
      e.first_node()->expand(message, sizeof message);
      EXPECT_EQ(std::string("Invalid communication URI: ") + text, message);
      e.dump();
    }
  }
}

TEST(ConnectionUri, NullTextFailsWithNullPointerText) {
  // The object is built empty and parsed in a second step, so that it outlives the exception and
  // can be examined afterwards. With the parsing constructor there would be no object left to look
  // at.
  ConnectionURI uri(alloc());
  try {
    uri.parse(nullptr);
    ADD_FAILURE() << "accepted";
  } catch (viz::exception& e) {
    EXPECT_TRUE(e.is_identified_by(TROBIX__ERR_TROBIX_INVALID_COMMUNICATIONURI()));
    EXPECT_STREQ("(null pointer)", e.get_msgarg_by_name("uri"));
    e.dump();
  }
  EXPECT_TRUE(uri.getURIText().empty());
}

TEST(ConnectionUri, FailureKeepsWhatWasFilled) {
  ConnectionURI uri(alloc());
  try {
    // The port is not followed by '/', so parsing stops after scheme and protocol were appended
    // but before the location is. If the text were accepted, the checks for an empty location and
    // an empty URI text would fail.
    uri.parse("velt:remote://host:30015");
  } catch (viz::exception& e) {
    e.dump();
  }
  EXPECT_EQ("velt", str(uri.getScheme()));
  EXPECT_EQ("remote", str(uri.getProtocol()));
  EXPECT_TRUE(uri.getLocation().empty());
  EXPECT_TRUE(uri.getURIText().empty());
}

TEST(ConnectionUri, KeysCompareWithoutCase) {
  ConnectionURI uri("velt:remote://h/?ENCRYPT=TRUE&Timeout=5&timeout=6&A=", alloc());
  EXPECT_STREQ("TRUE", uri.getArgument("encrypt"));
  EXPECT_STREQ("TRUE", uri.getArgument("EnCrYpT"));
  EXPECT_STREQ("5", uri.getArgument("TIMEOUT"));  // the first of a repeated key
  // "A=" is present with an empty value, which must stay distinct from the null returned for a
  // missing key.
  EXPECT_STREQ("", uri.getArgument("a"));
  // One character too many and one too few both miss, so the whole key is compared and not just a
  // prefix.
  EXPECT_EQ(nullptr, uri.getArgument("ENCRYPTX"));
  EXPECT_EQ(nullptr, uri.getArgument("ENCRYP"));
  EXPECT_EQ(nullptr, uri.getArgument(nullptr));
}

TEST(ConnectionUri, BooleanArguments) {
  ConnectionURI uri("velt:remote://h/?Y1=yes&Y2=True&Y3=1&N1=0&N2=no&N3=on&N4=&FLAG", alloc());
  for (const char* key : {"y1", "Y2", "y3"}) {
    SCOPED_TRACE(key);
    // The default is the opposite of the expected answer, here and in the next loop, so the result
    // can only come from the argument's own value.
    EXPECT_TRUE(uri.getBooleanArgument(key, false));
  }
  for (const char* key : {"n1", "N2", "n3", "n4", "flag"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(uri.getBooleanArgument(key, true));
  }
  EXPECT_TRUE(uri.getBooleanArgument("absent", true));
  EXPECT_FALSE(uri.getBooleanArgument("absent", false));
}

TEST(ConnectionUri, CopyKeepsEverythingInOrder) {
  // The key B occurs twice with different values. A copy that reversed the arguments would answer
  // "3" for it instead of "2".
  ConnectionURI original("velt:remote://[::1]:30015/SID?B=2&A=1&B=3", alloc());
  ConnectionURI copy(original, alloc());
  EXPECT_EQ(str(original.getURIText()), str(copy.getURIText()));
  EXPECT_EQ("[::1]:30015", str(copy.getLocation()));
  EXPECT_EQ("SID", str(copy.getPath()));
  EXPECT_EQ(arguments(original), arguments(copy));
  EXPECT_STREQ("2", copy.getArgument("b"));
  EXPECT_NE(original.getArgument("A"), copy.getArgument("A"));  // its own storage
}

// Parsing and copying with each allocation failing in turn: viz::bad_alloc,
// and every string and node given back.
TEST(ConnectionUri, AllocationFailureLeaksNothing) {
  viz::testing::BlockCountingAllocator counting;
  // USER and user differ only in case. Both are stored, which makes four arguments, and the lookup
  // below must return the first one's "a".
  const char* const text = "velt:remote://host:30015/db?USER=a&PASSWORD=secret&ENCRYPT=yes&user=b";
  EXPECT_LE(6, testsupport::stepAllocationFailures(counting, [&] {
              // Both objects live inside the lambda, so they are destroyed at the end of every
              // run, and the copy takes its strings and nodes from the same counting allocator.
              ConnectionURI uri(text, counting);
              ConnectionURI copy(uri, counting);
              EXPECT_EQ("host:30015", str(copy.getLocation()));
              EXPECT_STREQ("a", copy.getArgument("user"));
              EXPECT_TRUE(copy.getBooleanArgument("encrypt", false));
              EXPECT_EQ(4u, copy.getArgumentCount());
              return true;
            }));
}

}  // namespace
}  // namespace TROBIX
