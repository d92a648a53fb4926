/*
 * Checks what a read returns when the data file is damaged or the key file is in various states.
 * The tests write records through the engine, alter the files directly on disk, then read and list
 * again.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

TEST_F(StoreTest, ReadRetriesOnDamageAndChainsTheMessages) {
  ASSERT_EQ(0, put("ZYR/A", "value"));
  Bytes b = readFile(data());
  // One flipped bit leaves the record header valid, so the walk reaches the record and the hash
  // check in readPayload fails.
  b[180] ^= 1;
  writeFile(data(), b);
  const ReadResult r = get("ZYR/A", true);
  EXPECT_EQ(-6, r.rc);
  // The newest message comes first: the fifth attempt's failure, then pause 4, the fourth failure,
  // then pause 3. No pause follows the last attempt.
  EXPECT_EQ(0u, r.text.find("Checksum over data header and payload incorrect <-- Waiting cycle number 4 for 600ms, "
                            "then retrying <-- Checksum over data header and payload incorrect <-- Waiting cycle "
                            "number 3"))
      << r.text;
}

TEST_F(StoreTest, WrongKeyStates) {
  const Bytes keyA(24, 0x11), keyB(24, 0x22);
  writeKeyFile(keyA);
  ASSERT_EQ(0, put("ZYR/S", "secret", false));
  ASSERT_EQ(0, put("ZYR/P", "plain"));
  // A negative secretStatus is the return code expected of the whole listing; otherwise it is the
  // status expected for ZYR/S.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int secretRc;
    int plainRc;
    int secretStatus;
  };
  // The cases share one data file written under keyA, and only the key file changes. Ending with
  // keyA again shows that the failed reads left the secret record intact.
  const Case cases[] = {
      {"absent", [&] { ::unlink(keyFile().c_str()); }, -5, 0, 5},
      {"empty", [&] { writeFile(keyFile(), {}); }, -5, 0, 5},
      {"short", [&] { writeFile(keyFile(), Bytes(91, 1)); }, -6, -6, -6},
      {"wrong type", [&] { writeKeyFile(keyA, 2); }, -6, -6, -6},
      {"another key", [&] { writeKeyFile(keyB); }, -5, 0, 5},
      {"the right key", [&] { writeKeyFile(keyA); }, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const ReadResult s = get("ZYR/S");
    EXPECT_EQ(c.secretRc, s.rc) << s.text;
    if (c.secretRc == -5) {
      EXPECT_NE(std::string::npos, s.text.find("Record \"ZYR/S\" was inserted with an encryption key that was different"));
      EXPECT_TRUE(s.value.empty());
    }
    if (c.secretRc == 0) {
      EXPECT_EQ(1, s.keySource);
    }
    EXPECT_EQ(c.plainRc, get("ZYR/P").rc);
    VystQwdlListRecordsAPI* l = VystQwdlListRecordsAPIGet();
    VystQwdlListRecords(l);
    if (c.secretStatus < 0) {
      EXPECT_EQ(c.secretStatus, l->out_pProcessingInfo->rc);
    } else {
      ASSERT_EQ(0, l->out_pProcessingInfo->rc);
      ASSERT_EQ(2u, l->out_numberActiveRecords);
      EXPECT_STREQ("ZYR/S", l->out_pRecords[0].pKey);
      EXPECT_EQ(c.secretStatus, l->out_pRecords[0].status);
      EXPECT_EQ(1, l->out_pRecords[1].status);
      EXPECT_EQ(nullptr, l->out_pRecords[2].pKey);  // the spare line
    }
    VystQwdlListRecordsAPIRelease(l);
  }
}

}  // namespace
}  // namespace vystqwdl_test
