/*
 * Pins the store's on-disk bytes from both sides. Records, a key file and a lock written through
 * the engine are read back raw and compared at fixed offsets, and a separate Python script
 * verifies the hash and value. In the other direction, records appended by that script, and one
 * built by hand here, are read through get. Offsets into a record are written as 24, the record
 * header size, plus the offset in the data header; the payload starts at 24 + 152 = 176.
 */
#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"
#include "kardo/src/krn/ha/haxxhmac.h"
#include "kardo/src/krn/vyst/vyststoc.h"

namespace vystqwdl_test {
namespace {

TEST_F(StoreTest, PlainRecordBytes) {
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(0, put("ZYR/A/B", "abc"));
  const std::time_t after = std::time(nullptr);
  const Bytes f = readFile(data());
  // 176 header bytes plus the 3 of "abc" make 179, which is the 0xB3 in the length field below.
  ASSERT_EQ(179u, f.size());
  EXPECT_EQ("VystQwdlData", field(&f[0], 12));
  EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0xB3, 0x01, 0, 0, 0, 0, 0, 0, 0}), Bytes(f.begin() + 12, f.begin() + 24));
  EXPECT_EQ(padded("ZYR/A/B", 64), field(&f[24], 64));
  // The environment information starts at data-header offset 64: 8 bytes of seconds, then the user
  // name at 72 and the host name at 96.
  const std::int64_t t = be64(&f[24 + 64]);
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_EQ(padded(realUserName(), 24), field(&f[24 + 72], 24));
  EXPECT_EQ(padded(nodeName(), 24), field(&f[24 + 96], 24));
  // File bytes 144 to 155 are data-header bytes 120 to 131: not deleted, plain, not binary, then
  // the nine zeros.
  EXPECT_EQ((Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Bytes(f.begin() + 144, f.begin() + 156));
  EXPECT_EQ("abc", field(&f[176], 3));
  // The hash is checked by the independent reader.
  EXPECT_EQ("ZYR/A/B\t0\t1\t0\t616263\n",
            python("verify " + data() + " " + hex(hashKey().data(), 16) + " " + hex(defaultKey().data(), 24)));
}

TEST_F(StoreTest, EncryptedRecordClearBlock) {
  const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  writeKeyFile(key);
  ASSERT_EQ(0, put("ZYR/K/PW", "abc", false));
  const Bytes f = readFile(data());
  // A 3-byte value gives ((3 + 31) & ~127) + 128 = 128 bytes of block, so the record is 176 + 128
  // = 304, or 0x130.
  ASSERT_EQ(304u, f.size());
  EXPECT_EQ((Bytes{0x00, 0x00, 0x01, 0x30, 0x01}), Bytes(f.begin() + 12, f.begin() + 17));
  EXPECT_EQ(0, f[24 + 121]);  // encrypted
  Bytes block(f.begin() + 176, f.end());
  // Decrypts the copy in place, so the clear length at 8 and the value at 32 can be checked
  // directly.
  VystPDecrypt(key.data(), 24, block.data(), 128, nullptr);
  EXPECT_EQ((Bytes{0, 0, 0, 3}), Bytes(block.begin() + 8, block.begin() + 12));
  EXPECT_EQ("abc", field(&block[32], 3));
  EXPECT_EQ("ZYR/K/PW\t0\t0\t0\t616263\n",
            python("verify " + data() + " " + hex(hashKey().data(), 16) + " " + hex(key.data(), 24)));
  // Same value again: fresh random bytes, a different block.
  ASSERT_EQ(0, put("ZYR/K/PW", "abc", false));
  const Bytes g = readFile(data());
  // The second put is expected to append its record after the first 304 bytes, so its block starts
  // at 304 + 176 = 480.
  EXPECT_NE(Bytes(f.begin() + 176, f.end()), Bytes(g.begin() + 304 + 176, g.end()));
  EXPECT_EQ("abc", get("ZYR/K/PW").value);
}

TEST_F(StoreTest, EncryptedLengthsRoundUpTo128) {
  struct Case {
    std::size_t n;
    std::size_t payload;
  };
  // The block holds 32 bytes before the value, so 96 bytes fill 128 exactly: (127 & ~127) + 128 =
  // 128. One byte more gives (128 & ~127) + 128 = 256. The empty value still takes a whole block.
  for (const Case& c : {Case{0, 128}, Case{96, 128}, Case{97, 256}, Case{128, 256}}) {
    SCOPED_TRACE(c.n);
    ::unlink(data().c_str());
    // The data file was removed first, so its size is that of this one record.
    const std::string value(c.n, 'v');
    ASSERT_EQ(0, put("ZYR/L", value.c_str(), false));
    EXPECT_EQ(176 + c.payload, readFile(data()).size());
    const ReadResult r = get("ZYR/L");
    EXPECT_EQ(value, r.value);
    EXPECT_FALSE(r.plain);
    EXPECT_EQ(2, r.keySource);
  }
}

TEST_F(StoreTest, IndependentWriterIsReadByTheEngine) {
  const Bytes key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  writeKeyFile(key);
  const std::string keys = hex(hashKey().data(), 16) + " " + hex(key.data(), 24);
  python("append " + data() + " " + keys + " ZYR/X/PLAIN hello 1");
  python("append " + data() + " " + keys + " ZYR/X/SECRET s3cr3t 0");
  ReadResult r = get("ZYR/X/PLAIN");
  EXPECT_EQ(0, r.rc) << r.text;
  EXPECT_EQ("hello", r.value);
  r = get("ZYR/X/SECRET");
  EXPECT_EQ(0, r.rc) << r.text;
  EXPECT_EQ("s3cr3t", r.value);
  // With a key file written the expected source is 1; the length test above writes none and
  // expects 2.
  EXPECT_EQ(1, r.keySource);
}

TEST_F(StoreTest, KeyAndLockFileBytes) {
  ASSERT_EQ(0, put("ZYR/A", "1", true, nullptr, true));  // leaves its lock behind
  const Bytes lock = readFile(lockFile());
  ASSERT_EQ(70u, lock.size());
  EXPECT_EQ("VystQwdlLock", field(&lock[0], 12));
  EXPECT_EQ(1, lock[12]);
  EXPECT_EQ(1, lock[13]);
  // The lock time is taken during put, slightly before this check, hence a tolerance of 5 seconds
  // instead of equality.
  EXPECT_LE(std::llabs(be64(&lock[14]) - static_cast<std::int64_t>(std::time(nullptr))), 5);
  EXPECT_EQ(padded(realUserName(), 24), field(&lock[22], 24));
  EXPECT_EQ(padded(nodeName(), 24), field(&lock[46], 24));
  ::unlink(lockFile().c_str());

  VystQwdlConvertAPI* c = VystQwdlConvertAPIGet();
  const Bytes newKey(24, 0x5A);
  c->in_pNewKey = newKey.data();
  VystQwdlConvert(c);
  EXPECT_EQ(0, c->out_pProcessingInfo->rc);
  VystQwdlConvertAPIRelease(c);
  const Bytes k = readFile(keyFile());
  ASSERT_EQ(92u, k.size());
  EXPECT_EQ("VystQwdlKey", field(&k[0], 11));
  EXPECT_EQ(1, k[11]);
  EXPECT_EQ(newKey, Bytes(k.begin() + 12, k.begin() + 36));
  // The key ends at 12 + 24 = 36 and the 8 time bytes at 44, where the user name begins.
  EXPECT_EQ(padded(realUserName(), 24), field(&k[44], 24));
}

// A payload longer than any block of an allowed value is damage, also when its
// hash is right: the cipher would see only the low 16 bits of its length.
TEST_F(StoreTest, OversizedEncryptedPayloadIsCorrupt) {
  // 65,664 is a multiple of 128 and its low 16 bits are 128, a valid block size. The whole record
  // of 65,840 bytes stays below the 98,640 limit of the record header, so only a check of the
  // payload size can refuse it.
  const std::size_t n = 65536 + 128;
  Bytes record(176 + n, 0xA5);
  std::memcpy(record.data(), "VystQwdlData", 12);
  const std::uint32_t length = static_cast<std::uint32_t>(record.size());
  record[12] = static_cast<unsigned char>(length >> 24);
  record[13] = static_cast<unsigned char>(length >> 16);
  record[14] = static_cast<unsigned char>(length >> 8);
  record[15] = static_cast<unsigned char>(length);
  record[16] = 1;
  std::fill(record.begin() + 17, record.begin() + 24, 0);
  unsigned char* dh = record.data() + 24;
  std::memset(dh, ' ', 64);
  std::memcpy(dh, "ZYR/BIG", 7);
  std::memset(dh + 64, 0, 56);
  dh[120] = 0, dh[121] = 0, dh[122] = 0;
  std::memset(dh + 123, 0, 9);
  // The hash field lies between the hashed header bytes and the payload in the record, so both
  // parts are joined in a buffer of their own.
  Bytes hashed(132 + n);
  std::memcpy(hashed.data(), dh, 132);
  std::memcpy(hashed.data() + 132, record.data() + 176, n);
  ASSERT_EQ(0, haHMACAll_SHA1(hashed.data(), static_cast<unsigned int>(hashed.size()), hashKey().data(), 16, dh + 132));
  writeFile(data(), record);
  const ReadResult r = get("ZYR/BIG");
  // Since the hash matches, the error has to come from the size, which the message text confirms.
  EXPECT_EQ(-6, r.rc);
  EXPECT_NE(std::string::npos, r.text.find("is bigger than the expected maximum value")) << r.text;
}

}  // namespace
}  // namespace vystqwdl_test
