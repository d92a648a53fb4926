#include "Interfaces/SecureStore/impl/Configuration.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"
#include "testsupport/TemporaryHome.hpp"

namespace TROBIX {
namespace {

std::string node() {
  struct utsname un;
  return ::uname(&un) == 0 ? un.nodename : "localhost";
}

long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vystqwdl_setRetryPause(1000);
    ::unsetenv("ZYR_USE_IDENT");
  }
  void TearDown() override {
    vystqwdl_setRetryPause(600000);
    ::unsetenv("ZYR_USE_IDENT");
  }
  std::string dir(const std::string& ident = node()) const { return m_home.home() + "/.zyr/" + ident; }
  std::string data(const std::string& ident = node()) const { return dir(ident) + "/QWDL_ZYR.DAT"; }

  // The stored record, read with the engine itself; "<rc>" when unreadable.
  std::string stored(const char* key, const std::string& ident = node()) {
    Tesk_VystQwdlSetConfiguration("ZYR", dir(ident).c_str(), dir(ident).c_str());
    Tesk_VystQwdlGetRecordAPI* r = Tesk_VystQwdlGetRecordAPIGet();
    r->in_pKey = key;
    r->internalOpaque->in_noRepeatForCorruptFile = 1;
    Tesk_VystQwdlGetRecord(r);
    std::string out = r->out_pProcessingInfo->rc == 0
                          ? std::string(r->out_isStoredAsPlaintext == 1 ? "plain:" : "secret:") + r->out_pValue
                          : "<" + std::to_string(r->out_pProcessingInfo->rc) + ">";
    Tesk_VystQwdlGetRecordAPIRelease(r);
    return out;
  }

  testsupport::TemporaryHome m_home;
  char name[2048] = {};
  char err[400] = {};
};

TEST_F(ConfigurationTest, TraceFileNameDefaultIsStoredOnFirstRead) {
  EXPECT_EQ(TROBIX_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", name, sizeof(name), err, sizeof(err)));
  EXPECT_STREQ("trobixtrace-%p.prt", name);
  EXPECT_EQ("plain:trobixtrace-%p.prt", stored("ZYR/TROBIX/TRACEFILENAME"));
  const long size = fileSize(data());
  std::memset(name, 'x', sizeof(name));
  EXPECT_EQ(TROBIX_OK, Configuration::getTraceFileName(nullptr, nullptr, nullptr, name, 19, err, sizeof(err)));
  EXPECT_STREQ("trobixtrace-%p.prt", name);
  EXPECT_EQ(size, fileSize(data()));  // read without writing
}

TEST_F(ConfigurationTest, ValueLongerThanTheBufferIsAFailure) {
  ASSERT_EQ(TROBIX_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", name, sizeof(name), err, sizeof(err)));
  const long size = fileSize(data());
  std::memset(name, 'x', sizeof(name));
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", name, 8, err, sizeof(err)));
  EXPECT_STREQ("", name);
  EXPECT_NE(nullptr, std::strstr(err, "longer than the buffer")) << err;
  EXPECT_EQ(size, fileSize(data()));
  int inires = 7;
  RTE_GetUserConfigString("", "dummy", "TROBIX", "TRACEFILENAME", "", name, 18, err, inires);
  EXPECT_EQ(0, inires);
  RTE_GetUserConfigString("", "dummy", "TROBIX", "TRACEFILENAME", "", name, 19, err, inires);
  EXPECT_EQ(1, inires);
  EXPECT_STREQ("trobixtrace-%p.prt", name);
}

TEST_F(ConfigurationTest, BufferlessCallsFail) {
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", nullptr, 10, nullptr, 0));
  char one = 'x';
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", &one, 0, nullptr, 0));
  EXPECT_EQ('x', one);
}

TEST_F(ConfigurationTest, UnreadableValueIsNeverOverwritten) {
  ASSERT_EQ(TROBIX_OK, Configuration::setTraceFileName(nullptr, "TROBIX", "", "mine.prt", err, sizeof(err)));
  std::fstream f(data(), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(176);
  f.put('X');
  f.close();
  const long size = fileSize(data());
  std::strcpy(err, "untouched");
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getTraceFileName(nullptr, "TROBIX", "", name, sizeof(name), err, sizeof(err)));
  EXPECT_STREQ("error getuser", err);
  EXPECT_STREQ("", name);
  EXPECT_EQ(size, fileSize(data()));
}

TEST_F(ConfigurationTest, TraceFlags) {
  char flags[64] = "untouched";
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getTraceFlags(nullptr, nullptr, "", flags, sizeof(flags), err, sizeof(err)));
  EXPECT_STREQ("error getuser", err);
  EXPECT_STREQ("untouched", flags);
  EXPECT_EQ(TROBIX_OK, Configuration::setTraceFlags(nullptr, nullptr, "", "SQL=DEBUG", err, sizeof(err)));
  EXPECT_EQ(TROBIX_OK, Configuration::getTraceFlags(nullptr, "", "", flags, sizeof(flags), err, sizeof(err)));
  EXPECT_STREQ("SQL=DEBUG", flags);
  EXPECT_EQ("plain:SQL=DEBUG", stored("ZYR/TROBIX/TRACEFLAGS"));
}

TEST_F(ConfigurationTest, SharedMemoryNames) {
  struct Case {
    const char* component;
    TROBIX_Retcode rc;
    const char* name;
    const char* err;
  };
  const Case cases[] = {
      {"TROBIX", TROBIX_OK, "trobixtrace.shm", "error getuser"},  // the first read's text is passed on
      {nullptr, TROBIX_OK, "trobixtrace.shm", ""},
      {"SHELL", TROBIX_OK, "shelltrace.shm", "error getuser"},
      {"Shell", TROBIX_NOT_OK, "", "error putuser"},            // lower-case keys cannot be written
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component == nullptr ? "(null)" : c.component);
    err[0] = '\0';
    EXPECT_EQ(c.rc, Configuration::getSharedMemoryName(nullptr, c.component, "", name, sizeof(name), err, sizeof(err)));
    EXPECT_STREQ(c.name, name);
    EXPECT_STREQ(c.err, err);
  }
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getFullSharedMemoryName(nullptr, "SHELL", "", name, sizeof(name), err, 0));
}

TEST_F(ConfigurationTest, AbsoluteNames) {
  char cwd[512];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(0, ::chdir(m_home.home().c_str()));
  struct Case {
    const char* stored;
    TROBIX_Retcode rc;
    std::string expected;
  };
  const Case cases[] = {
      {"./trace-%p.prt", TROBIX_OK, m_home.home() + "/trace-%p.prt"},
      {".\\trace.prt", TROBIX_OK, m_home.home() + "/trace.prt"},
      {"/var/tmp/t.prt", TROBIX_OK, "/var/tmp/t.prt"},
      {"trace.prt", TROBIX_NOT_OK, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(TROBIX_OK, Configuration::setTraceFileName(nullptr, "TROBIX", "", c.stored, err, sizeof(err)));
    name[0] = '\0';
    EXPECT_EQ(c.rc, Configuration::getFullTraceFileName(nullptr, "TROBIX", "", name, sizeof(name), err, sizeof(err)));
    EXPECT_EQ(c.expected, name);
  }
  const std::string exact = m_home.home() + "/p";
  EXPECT_EQ(TROBIX_NOT_OK,
            Configuration::getFullFileName(nullptr, nullptr, nullptr, "./p", name, exact.size() + 1, nullptr, 0));
  EXPECT_EQ(TROBIX_OK, Configuration::getFullFileName(nullptr, nullptr, nullptr, "./p", name, exact.size() + 2, nullptr, 0));
  EXPECT_EQ(exact, name);
  // The default profile name is a bare name, so it cannot be made absolute.
  EXPECT_EQ(TROBIX_NOT_OK,
            Configuration::getFullProfileFileName(nullptr, "TROBIX", "", name, sizeof(name), err, sizeof(err)));
  EXPECT_EQ("plain:trobixprofile-%p.prt", stored("ZYR/TROBIX/PROFILEFILENAME"));
  ASSERT_EQ(TROBIX_OK, Configuration::setProfileFileName(nullptr, "TROBIX", "", "./prof.prt", err, sizeof(err)));
  EXPECT_EQ(TROBIX_OK, Configuration::getFullProfileFileName(nullptr, "TROBIX", "", name, sizeof(name), err, sizeof(err)));
  EXPECT_EQ(m_home.home() + "/prof.prt", name);
  EXPECT_EQ(TROBIX_OK, Configuration::getProfileFileName(nullptr, nullptr, nullptr, name, sizeof(name), nullptr, 0));
  EXPECT_STREQ("c:\\temp\\trobixprofile.log", name);
  ASSERT_EQ(0, ::chdir(cwd));
}

TEST_F(ConfigurationTest, FileNameLengthLimit) {
  const std::string longest(1023, 'n'), tooLong(1024, 'n');
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::setTraceFileName(nullptr, "TROBIX", "", tooLong.c_str(), err, sizeof(err)));
  EXPECT_EQ(-1, fileSize(data()));
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::setTraceFileName(nullptr, "TROBIX", "", nullptr, err, sizeof(err)));
  EXPECT_EQ(TROBIX_OK, Configuration::setTraceFileName(nullptr, "TROBIX", "", longest.c_str(), err, sizeof(err)));
  EXPECT_EQ("plain:" + longest, stored("ZYR/TROBIX/TRACEFILENAME"));
}

TEST_F(ConfigurationTest, DirectoryRules) {
  // Another user's store is refused; the identity override is ignored.
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::getTraceFileName("other", "TROBIX", "", name, sizeof(name), err, sizeof(err)));
  EXPECT_STREQ("profile path error: Impersonation not supported, use sudo on this platform", err);
  ::setenv("ZYR_USE_IDENT", "dev_1", 1);
  EXPECT_EQ(TROBIX_OK, Configuration::setTraceFlags(nullptr, nullptr, "vh", "A", err, sizeof(err)));
  EXPECT_EQ("plain:A", stored("ZYR/TROBIX/TRACEFLAGS", "vh"));
  EXPECT_EQ(-1, fileSize(dir("dev_1")));
  // A plain file where the directory belongs.
  ::unsetenv("ZYR_USE_IDENT");
  const std::string zyr = m_home.home() + "/.zyr";
  ASSERT_EQ(0, std::system(("rm -rf '" + zyr + "' && touch '" + zyr + "'").c_str()));
  char small[30];
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::setTraceFlags(nullptr, nullptr, "", "A", small, sizeof(small)));
  EXPECT_STREQ("profile path error: File /tmp", small);
  EXPECT_EQ(TROBIX_NOT_OK, Configuration::setTraceFlags(nullptr, nullptr, "", "A", err, sizeof(err)));
  EXPECT_EQ("profile path error: File " + zyr + " exists and is not a directory, cannot read or store profile data",
            std::string(err));
}

}  // namespace
}  // namespace TROBIX
