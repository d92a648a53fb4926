/*
 * Checks the write path through the fixture's put, get and remove: which keys and values are
 * accepted, how replacing and deleting change the file, and what remains after a crash or a failed
 * step. The failure tests install a hook that is called with the name of each step and can fail it
 * by returning nonzero, or end the process there. The hook is process-wide, so a test that sets it
 * in its own process resets it to null before it goes on.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

TEST_F(StoreTest, KeyRules) {
  struct Case {
    std::string key;
    int rc;
    const char* text;
  };
  // The first two keys are "A/" followed by 62 and 63 more letters, on either side of the limit of
  // 64. The indexes count from zero: the "l" of "ZYR/lower" is at 4. An empty expected text is
  // found in any message, so the accepted keys pass that check too.
  const Case cases[] = {
      {std::string(64, 'A').replace(1, 1, "/"), 0, ""},
      {std::string(65, 'A').replace(1, 1, "/"), -1, "is longer than the permitted length of 64 characters"},
      {"ZYR/lower", -1, "contains illegal character at index 4"},
      {"ZYR/A-B", -1, "contains illegal character at index 5"},
      {"NOSLASH", -1, "either does not contain a \"/\""},
      {"/FIRST", -1, "either does not contain a \"/\""},
      {"A_1/2", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string text;
    EXPECT_EQ(c.rc, put(c.key.c_str(), "v", true, &text));
    EXPECT_NE(std::string::npos, text.find(c.text)) << text;
  }
}

TEST_F(StoreTest, ValueLimits) {
  struct Case {
    const char* name;
    bool binary;
    bool plain;
    std::size_t n;
    int rc;
  };
  // Result 2 is the refusal for length. An empty value is stored and read back as empty; it does
  // not count as a deletion.
  const Case cases[] = {
      {"plain text at limit", false, true, 32768, 0},   {"plain text beyond", false, true, 32769, 2},
      {"secret text at limit", false, false, 128, 0},   {"secret text beyond", false, false, 129, 2},
      {"plain binary at limit", true, true, 32768, 0},  {"plain binary beyond", true, true, 32769, 2},
      {"secret binary at limit", true, false, 128, 0},  {"secret binary beyond", true, false, 129, 2},
      {"secret binary empty", true, false, 0, 0},       {"plain text empty", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    int rc;
    if (c.binary) {
      // The fill byte 0x01 is not the 0x30 that starts a key store, so the encrypted binary cases
      // meet the 128-byte limit.
      rc = putBinary("ZYR/V", Bytes(c.n, 0x01), c.plain, &text);
    } else {
      rc = put("ZYR/V", std::string(c.n, 'x').c_str(), c.plain, &text);
    }
    EXPECT_EQ(c.rc, rc) << text;
    if (c.rc == 0) {
      const ReadResult r = get("ZYR/V");
      EXPECT_EQ(c.n, c.binary ? r.binary.size() : r.value.size());
    }
  }
}

TEST_F(StoreTest, KeyStoreDetection) {
  auto der = [](std::initializer_list<unsigned char> head, std::size_t n) {
    Bytes v(n, 0xAB);
    std::copy(head.begin(), head.end(), v.begin());
    return v;
  };
  struct Case {
    const char* name;
    Bytes value;
    int rc;
  };
  // Each accepted head encodes the exact size: 0x7FFB is 32,763, plus 5 header bytes makes 32,768.
  // With 0x7FFC the value is still recognised, but its 32,769 bytes exceed the plain limit. A
  // mismatch such as 0xC4 (196 + 3 = 199, not 200) leaves an ordinary binary value, too long at
  // 200 bytes.
  const Case cases[] = {
      {"0x81 length 0xC5 over 200 bytes", der({0x30, 0x81, 0xC5}, 200), 0},
      {"0x81 with another length", der({0x30, 0x81, 0xC4}, 200), 2},
      {"0x82 two-byte length", der({0x30, 0x82, 0x01, 0x2C}, 304), 0},
      {"0x82 wrong length", der({0x30, 0x82, 0x01, 0x2D}, 304), 2},
      {"0x83 three-byte length", der({0x30, 0x83, 0x00, 0x7F, 0xFB}, 32768), 0},
      {"0x83 beyond the limit", der({0x30, 0x83, 0x00, 0x7F, 0xFC}, 32769), 2},
      {"short form, whole value", der({0x30, 0x7E}, 128), 0},
      {"no sequence", der({0x31, 0x81, 0xC5}, 200), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_EQ(c.rc, putBinary("ZYR/PSE", c.value, false, &text)) << text;
    if (c.rc == 0) {
      EXPECT_EQ(c.value, get("ZYR/PSE").binary);
    }
  }
}

TEST_F(StoreTest, WriteTwiceReadsTheSecondAndDeletes) {
  // Nothing has been written yet, so there is no data file; a reader answers "not found" for that
  // as well.
  EXPECT_EQ(1, get("ZYR/A").rc);
  EXPECT_NE(std::string::npos, get("ZYR/A").text.find("cannot be opened for read"));
  ASSERT_EQ(0, put("ZYR/A", "one"));
  ASSERT_EQ(0, put("ZYR/B", "other"));
  ASSERT_EQ(0, put("ZYR/A", "two"));
  EXPECT_EQ("two", get("ZYR/A").value);
  const Bytes f = readFile(data());
  EXPECT_EQ(1, f[144]);  // the first record is marked deleted
  EXPECT_EQ(0, remove("ZYR/A"));
  const ReadResult gone = get("ZYR/A");
  EXPECT_EQ(1, gone.rc);
  EXPECT_NE(std::string::npos, gone.text.find("Record with key \"ZYR/A\" not found in secure storage"));
  // The record is still in the file but marked, so a second deletion finds nothing live.
  EXPECT_EQ(1, remove("ZYR/A"));
  EXPECT_EQ(1, remove("zyr/bad key"));  // deletions test only the length
  EXPECT_EQ("other", get("ZYR/B").value);
  EXPECT_FALSE(fileExists(lockFile()));
}

// Ends the process once the new record is flushed and before an older one is marked. _exit skips
// destructors and exit handlers, so the lock is left behind as after a real crash.
int dieAfterAppend(const char* step, const char*) {
  if (std::strcmp(step, "appended") == 0) ::_exit(0);
  return 0;
}
// Fails the step before any byte is written, so the file must come out unchanged.
int failAppend(const char* step, const char*) { return std::strcmp(step, "append") == 0 ? 1 : 0; }

TEST_F(StoreTest, CrashBetweenAppendAndMarkKeepsTheOldValue) {
  ASSERT_EQ(0, put("ZYR/A", "old"));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // Only the child installs the hook. Its exit code 0 comes from the hook, while 1 would show that
  // the step was never reached.
  if (pid == 0) {
    vystqwdl_setFileStepHook(&dieAfterAppend);
    put("ZYR/A", "new");
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("old", get("ZYR/A").value);
  ::unlink(lockFile().c_str());  // the dead writer's lock
  // Both "old" and "new" are still live here. This write marks the two of them, hence one active
  // and two deleted records below.
  ASSERT_EQ(0, put("ZYR/A", "newer"));
  EXPECT_EQ("newer", get("ZYR/A").value);
  VystQwdlListRecordsAPI* l = VystQwdlListRecordsAPIGet();
  VystQwdlListRecords(l);
  EXPECT_EQ(1u, l->out_numberActiveRecords);
  EXPECT_EQ(2u, l->out_numberDeletedRecords);
  VystQwdlListRecordsAPIRelease(l);
}

TEST_F(StoreTest, FailedAppendLosesNothing) {
  ASSERT_EQ(0, put("ZYR/A", "old"));
  const Bytes before = readFile(data());
  vystqwdl_setFileStepHook(&failAppend);
  std::string text;
  EXPECT_EQ(-3, put("ZYR/A", "new", true, &text));
  EXPECT_NE(std::string::npos, text.find("EOF at writing record data"));
  vystqwdl_setFileStepHook(nullptr);
  EXPECT_EQ(before, readFile(data()));
  EXPECT_EQ("old", get("ZYR/A").value);
  EXPECT_FALSE(fileExists(lockFile()));
}

int failMarkFlush(const char* step, const char*) { return std::strcmp(step, "marked") == 0 ? 1 : 0; }

// A replace whose mark of the older record may not be on disk is not yet
// durable: a crash would bring the old value back, so the caller is told.
TEST_F(StoreTest, UnflushedMarkIsReportedAsAFailedWrite) {
  // The first record is needed: the "marked" step is consulted only when an older record was there
  // to mark.
  ASSERT_EQ(0, put("ZYR/A", "old"));
  vystqwdl_setFileStepHook(&failMarkFlush);
  std::string text;
  EXPECT_EQ(-3, put("ZYR/A", "new", true, &text));
  EXPECT_NE(std::string::npos, text.find("EOF when updating the deletion indicator")) << text;
  vystqwdl_setFileStepHook(nullptr);
  EXPECT_FALSE(fileExists(lockFile()));
}

}  // namespace
}  // namespace vystqwdl_test
