/*
 * Runs the secure store's calls against real files below a temporary home directory and checks
 * results, error numbers, message arguments and directory modes. Most tests first let
 * getUserProfilePath create the store directory, then write records straight through the engine
 * with putRecord, and read them back through SecureStore. errorOf turns a thrown exception into
 * its number, so that failures can be compared like values. The engine's configuration, the home
 * directory lookup and ZYR_USE_IDENT belong to the whole process, so a test has to set what it
 * depends on.
 */
#include "Interfaces/SecureStore/impl/SecureStore.hpp"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"
#include "testsupport/TemporaryHome.hpp"
#include "viz/base/exception.hpp"

namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// The host name, which names the store directory when neither ZYR_USE_IDENT nor a virtual host
// does.
std::string node() {
  struct utsname un;
  return ::uname(&un) == 0 ? un.nodename : "localhost";
}

// The error number an action throws, 0 when it throws nothing; `argument`
// receives the message argument `name`.
int errorOf(const std::function<void()>& action, std::string* argument = nullptr, const char* name = "msg") {
  // Other exception types pass through and fail the test. When nothing is thrown, `argument` keeps
  // its earlier content.
  try {
    action();
  } catch (viz::exception& e) {
    if (argument != nullptr) *argument = e.get_msgarg_by_name(name);
    e.mark_processed();
    return e.error_no();
  }
  return 0;
}

// Writes one record past the SecureStore layer, with data and key file both in `dir`, which must
// exist already. It returns void because ASSERT_EQ needs that; a failed assertion leaves this
// helper only, not the calling test.
void putRecord(const std::string& dir, const char* key, const char* value, bool plain = false) {
  // This stays set after the call, and an explicit configuration outranks the engine's environment
  // variables.
  Tesk_VystQwdlSetConfiguration("ZYR", dir.c_str(), dir.c_str());
  Tesk_VystQwdlPutRecordAPI* r = Tesk_VystQwdlPutRecordAPIGet();
  r->in_pKey = key;
  r->in_pValue = value;
  r->in_storePlaintext = plain ? 1 : 0;
  Tesk_VystQwdlPutRecord(r);
  ASSERT_EQ(0, r->out_pProcessingInfo->rc) << r->out_pProcessingInfo->pErrorText;
  Tesk_VystQwdlPutRecordAPIRelease(r);
}

// Compares the nine permission bits only. stat follows links, so a link to a matching directory
// would pass too.
bool isDirectoryWithMode(const std::string& path, unsigned mode) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777u) == mode;
}

// Gives each test its own home directory and empty output strings. ZYR_USE_IDENT is cleared before
// and after, since a value from outside or from an earlier test would change the name of the store
// directory.
class SecureStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("ZYR_USE_IDENT"); }
  void TearDown() override { ::unsetenv("ZYR_USE_IDENT"); }
  std::string storeDir(const std::string& ident) const { return m_home.home() + "/.zyr/" + ident; }

  TROBIX::testsupport::TemporaryHome m_home;
  // The strings start out as Ascii, so finding UTF8 later shows that the lookup set the encoding.
  TROBIX::EncodedString env{TROBIX_StringEncodingType::Ascii, alloc()};
  TROBIX::EncodedString user{TROBIX_StringEncodingType::Ascii, alloc()};
  TROBIX::EncodedString password{TROBIX_StringEncodingType::Ascii, alloc()};
};

// A key is upper-cased and expanded to one record per value: "mykey1" and "MyKey1" both lead to
// ZYR/MYKEY1/DB_CON_ENV, ZYR/MYKEY1/DB_USER and ZYR/MYKEY1/DB_PASSWORD.
TEST_F(SecureStoreTest, KeyMapsToThreeUpperCaseRecords) {
  viz::string path(alloc());
  // This also creates the directory, which putRecord needs for its files.
  SecureStore::UserProfile::getUserProfilePath(path, viz::string(alloc()), true);
  EXPECT_EQ(storeDir(node()), path.c_str());
  putRecord(path.c_str(), "ZYR/MYKEY1/DB_CON_ENV", "host:30015");
  putRecord(path.c_str(), "ZYR/MYKEY1/DB_USER", "SYSTEM");
  putRecord(path.c_str(), "ZYR/MYKEY1/DB_PASSWORD", "p\xC3\xA4ss");
  // The null host here and the empty one below both select the directory named after this machine.
  ASSERT_TRUE(SecureStore::getLoginInformation("mykey1", nullptr, env, user, password));
  EXPECT_STREQ("host:30015", env.buffer());
  EXPECT_STREQ("SYSTEM", user.buffer());
  EXPECT_STREQ("p\xC3\xA4ss", password.buffer());
  EXPECT_EQ(TROBIX_StringEncodingType::UTF8, password.encoding());
  TROBIX::EncodedString env2(TROBIX_StringEncodingType::Ascii, alloc()), user2(TROBIX_StringEncodingType::Ascii, alloc());
  ASSERT_TRUE(SecureStore::getKeyInformation("MyKey1", "", nullptr, env2, user2));
  EXPECT_STREQ("SYSTEM", user2.buffer());
}

TEST_F(SecureStoreTest, InvalidKeysAndImpersonation) {
  const int invalid = 91003;
  // Underscore, hyphen, blank and non-ASCII letters are refused, and so is a null key.
  const char* keys[] = {"my_key", "my-key", "my key", "k\xC3\xA4", nullptr};
  for (const char* key : keys) {
    SCOPED_TRACE(key == nullptr ? "(null)" : key);
    EXPECT_EQ(invalid, errorOf([&] { SecureStore::getLoginInformation(key, "", env, user, password); }));
  }
  // Nothing was touched for an invalid key.
  struct stat st;
  EXPECT_NE(0, ::stat((m_home.home() + "/.zyr").c_str(), &st));
  // An empty key counts as not found, not as invalid.
  EXPECT_FALSE(SecureStore::getLoginInformation("", "", env, user, password));
  // Bad key and foreign user together: the key check comes first and decides the number.
  EXPECT_EQ(invalid, errorOf([&] { SecureStore::getKeyInformation("a_b", "", "other", env, user); }));
  EXPECT_EQ(91007, errorOf([&] { SecureStore::getKeyInformation("ab", "", "other", env, user); }));
  const viz::string s(alloc());
  viz::string out(alloc());
  // Refused even with empty arguments, as these operations exist only for impersonation.
  EXPECT_EQ(91007, errorOf([&] { SecureStore::UserProfile::openUserProfilePath(out, s, s, true); }));
  EXPECT_EQ(91007, errorOf([&] { SecureStore::UserProfile::closeUserProfilePath(s, s, true); }));
  EXPECT_EQ(91007, errorOf([&] { SecureStore::UserProfile::setOwner(s, s); }));
}

// Only the password record is missing. The lookup fills its outputs one after the other, so a
// false result can leave env and user already changed.
TEST_F(SecureStoreTest, MissingEntryReturnsFalseAfterSettingTheOthers) {
  const std::string dir = storeDir("vhost");
  viz::string path(alloc());
  SecureStore::UserProfile::getUserProfilePath(path, viz::string("vhost", alloc()), true);
  putRecord(dir, "ZYR/K/DB_CON_ENV", "srv:1");
  putRecord(dir, "ZYR/K/DB_USER", "U");
  EXPECT_FALSE(SecureStore::getLoginInformation("k", "vhost", env, user, password));
  EXPECT_STREQ("srv:1", env.buffer());
  EXPECT_STREQ("U", user.buffer());
  // Succeeds on the same records, because this call does not ask for the password.
  EXPECT_TRUE(SecureStore::getKeyInformation("k", "vhost", "", env, user));
  // A store without any file: not found, and nothing created.
  EXPECT_FALSE(SecureStore::getLoginInformation("other", "elsewhere", env, user, password));
  struct stat st;
  EXPECT_NE(0, ::stat((storeDir("elsewhere") + "/QWDL_ZYR.DAT").c_str(), &st));
}

TEST_F(SecureStoreTest, IdentityFromTheEnvironment) {
  struct Case {
    const char* value;
    const char* virtualhost;
    bool allow;
    std::string expected;
  };
  // A value made of letters, digits, underscore or hyphen wins over the virtual host. "a/b" and
  // "x.y" hold other characters and are ignored, so the virtual host is used, or the machine's
  // name if that is empty too. The last row shows that `allow` set to false ignores even a valid
  // value.
  const Case cases[] = {
      {"dev_1", "", true, "dev_1"},
      {"dev-2", "vh", true, "dev-2"},
      {"a/b", "vh", true, "vh"},
      {"", "", true, node()},
      {"x.y", "", true, node()},
      {"dev_1", "vh", false, "vh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("ZYR_USE_IDENT", c.value, 1);
    viz::string path(alloc());
    SecureStore::UserProfile::getUserProfilePath(path, viz::string(c.virtualhost, alloc()), c.allow);
    EXPECT_EQ(storeDir(c.expected), path.c_str());
    // The lookup has created the directory as well, open to its owner alone.
    EXPECT_TRUE(isDirectoryWithMode(path.c_str(), 0700));
  }
}

TEST_F(SecureStoreTest, DirectoriesAreCreatedPrivateAndExistingOnesKept) {
  // With the mask at 0, mkdir applies the requested mode unchanged, so the checks below see what
  // the code asks for and not what the process's mask took away.
  const mode_t old = ::umask(0);
  EXPECT_FALSE(SecureStore::getLoginInformation("k", "vh", env, user, password));
  ::umask(old);
  EXPECT_TRUE(isDirectoryWithMode(m_home.home() + "/.zyr", 0700));
  EXPECT_TRUE(isDirectoryWithMode(storeDir("vh"), 0700));
  // A mode the code would not choose itself: if the next lookup reset it to 0700, the last check
  // would fail.
  ASSERT_EQ(0, ::chmod(storeDir("vh").c_str(), 0750));
  EXPECT_FALSE(SecureStore::getLoginInformation("k", "vh", env, user, password));
  EXPECT_TRUE(isDirectoryWithMode(storeDir("vh"), 0750));
}

TEST_F(SecureStoreTest, PlainFileInsteadOfDirectory) {
  std::ofstream(m_home.home() + "/.zyr") << "x";
  viz::string path(alloc());
  std::string dir;
  EXPECT_EQ(91002, errorOf([&] { SecureStore::UserProfile::getUserProfilePath(path, viz::string(alloc()), false); },
                           &dir, "dir"));
  // The argument names the level that failed, here .zyr and not the host's directory below it.
  EXPECT_EQ(m_home.home() + "/.zyr", dir);
}

// A link in place of a store directory is not followed, even to a directory
// of this user, and a directory another user owns is not used.
TEST_F(SecureStoreTest, LinkedOrForeignDirectoryIsRefused) {
  const std::string elsewhere = m_home.home() + "/elsewhere";
  ASSERT_EQ(0, ::mkdir(elsewhere.c_str(), 0700));
  ASSERT_EQ(0, ::symlink(elsewhere.c_str(), (m_home.home() + "/.zyr").c_str()));
  viz::string path(alloc());
  std::string dir;
  EXPECT_EQ(91002, errorOf([&] { SecureStore::UserProfile::getUserProfilePath(path, viz::string(alloc()), false); },
                           &dir, "dir"));
  EXPECT_EQ(m_home.home() + "/.zyr", dir);
  // The link has to go, or the mkdir of the same name below would fail.
  ASSERT_EQ(0, ::unlink((m_home.home() + "/.zyr").c_str()));

  // The host's directory below a directory of our own, made by another user.
  ASSERT_EQ(0, ::mkdir((m_home.home() + "/.zyr").c_str(), 0700));
  ASSERT_EQ(0, ::mkdir(storeDir("vh").c_str(), 0700));
  // Only the second half needs root; the link checks above have run by then.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a directory to another user needs root; this test runs as uid " << ::geteuid();
  }
  ASSERT_EQ(0, ::chown(storeDir("vh").c_str(), 65534, 65534)) << std::strerror(errno);
  const auto lookUp = [&] { SecureStore::UserProfile::getUserProfilePath(path, viz::string("vh", alloc()), false); };
  EXPECT_EQ(91002, errorOf(lookUp, &dir, "dir"));
  EXPECT_EQ(storeDir("vh"), dir);
  // With the owner set back and nothing else changed, the lookup works, so ownership alone caused
  // the refusal.
  ASSERT_EQ(0, ::chown(storeDir("vh").c_str(), ::geteuid(), ::getegid()));
  EXPECT_EQ(0, errorOf(lookUp));
}

// A store directory another user owns is one: the refusal says whose it is,
// not that it is no directory.
TEST_F(SecureStoreTest, ForeignDirectoryIsRefusedForItsOwner) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving a directory to another user needs root; this test runs as uid " << ::geteuid();
  }
  const std::string zyr = m_home.home() + "/.zyr";
  ASSERT_EQ(0, ::mkdir(zyr.c_str(), 0700));
  ASSERT_EQ(0, ::chown(zyr.c_str(), 65534, 65534)) << std::strerror(errno);
  viz::string path(alloc());
  std::string owner, user, text;
  const auto lookUp = [&] { SecureStore::UserProfile::getUserProfilePath(path, viz::string(alloc()), false); };
  // errorOf fetches one argument per call, hence the repeated lookups. The number is the same as
  // for a path that is no directory; only arguments and text differ.
  EXPECT_EQ(91002, errorOf(lookUp, &owner, "owner"));
  EXPECT_EQ("65534", owner);
  EXPECT_EQ(91002, errorOf(lookUp, &user, "user"));
  // Only root gets past the skip above, so the id is 0.
  EXPECT_EQ("0", user);
  try {
    lookUp();
  } catch (viz::exception& e) {
    text = e.what();
    e.mark_processed();
  }
  EXPECT_EQ(std::string::npos, text.find("is not a directory")) << text;
  // what() is expected to show the text with its placeholders unreplaced; the values are reached
  // through the arguments.
  EXPECT_NE(std::string::npos, text.find("is owned by user id $owner$, not by this user")) << text;
  ASSERT_EQ(0, ::chown(zyr.c_str(), 0, 0));
}

namespace {
// Stands in for a user without a password entry: null as the result, with the reason in errno.
const char* noHome(uid_t) {
  errno = ENOENT;
  return nullptr;
}
}  // namespace

TEST_F(SecureStoreTest, NoPasswordEntry) {
  SecureStore::UserProfile::setHomeDirectoryLookup(&noHome);
  std::string call;
  EXPECT_EQ(91001, errorOf([&] { SecureStore::getLoginInformation("k", "", env, user, password); }, &call, "call"));
  // The reported call is getpwuid even though the lookup was replaced.
  EXPECT_EQ("getpwuid", call);
}

namespace {
// A plain function cannot capture a path, so it is kept here. The returned pointer is good only
// until the string changes.
std::string g_fileHome;
const char* fileAsHome(uid_t) { return g_fileHome.c_str(); }
}  // namespace

TEST_F(SecureStoreTest, HomeThatIsNoDirectory) {
  g_fileHome = m_home.home() + "/plain";
  std::ofstream(g_fileHome) << "x";
  SecureStore::UserProfile::setHomeDirectoryLookup(&fileAsHome);
  std::string call, sysrc;
  EXPECT_EQ(91001, errorOf([&] { SecureStore::getLoginInformation("k", "", env, user, password); }, &call, "call"));
  EXPECT_EQ("stat", call);
  errorOf([&] { SecureStore::getLoginInformation("k", "", env, user, password); }, &sysrc, "sysrc");
  EXPECT_EQ(std::to_string(ENOTDIR), sysrc);
}

TEST_F(SecureStoreTest, WrongKeyIsAnEngineFailure) {
  const std::string dir = storeDir(node());
  viz::string path(alloc());
  SecureStore::UserProfile::getUserProfilePath(path, viz::string(alloc()), true);
  // Writes a key file by hand in the layout that the conversion also uses: 11 bytes of preamble, a
  // byte of value 1, 24 key bytes and 56 further bytes, 92 in all.
  auto writeKey = [&](char fill) {
    std::ofstream key(dir + "/QWDL_ZYR.KEY", std::ios::binary | std::ios::trunc);
    key << "VystQwdlKey" << '\x01' << std::string(24, fill) << std::string(56, ' ');
  };
  writeKey('a');
  putRecord(dir, "ZYR/K/DB_CON_ENV", "secret");
  // The record was encrypted under the first key, so reading it under this one has to fail as an
  // error and not as a missing entry.
  writeKey('b');
  std::string msg;
  EXPECT_EQ(91005, errorOf([&] { SecureStore::getLoginInformation("k", "", env, user, password); }, &msg));
  EXPECT_NE(std::string::npos, msg.find("Record \"ZYR/K/DB_CON_ENV\" was inserted with an encryption key")) << msg;
}

TEST_F(SecureStoreTest, ChangeKey) {
  // Without data file: a new key file, nothing converted.
  EXPECT_EQ(0, SecureStore::changeKey());
  const std::string dir = storeDir(node());
  struct stat st;
  ASSERT_EQ(0, ::stat((dir + "/QWDL_ZYR.KEY").c_str(), &st));
  // 11 + 1 + 24 + 56 bytes, the full key record.
  EXPECT_EQ(92, st.st_size);
  putRecord(dir, "ZYR/K/DB_CON_ENV", "secret");
  putRecord(dir, "ZYR/K/DB_USER", "plain", true);
  putRecord(dir, "ZYR/K/DB_PASSWORD", "pw");
  // The engine pointed elsewhere meanwhile: the key change still converts the
  // user's own logon-data store.
  Tesk_VystQwdlSetConfiguration("ZYR", "/nonexistent", "/nonexistent");
  // The result counts re-encrypted records: DB_CON_ENV and DB_PASSWORD make 2, while DB_USER is
  // stored in plain text and does not count.
  EXPECT_EQ(2, SecureStore::changeKey());
  ASSERT_TRUE(SecureStore::getLoginInformation("k", nullptr, env, user, password));
  EXPECT_STREQ("secret", env.buffer());
  EXPECT_STREQ("pw", password.buffer());
}

}  // namespace
