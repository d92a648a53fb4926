#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/SecureStore/impl/vystqwdl_test_support.hpp"

namespace vystqwdl_test {
namespace {

// A FIFO, device or directory in place of a store file is refused at once
// as a damaged file, for reads and writes alike, and leaves no lock behind.
TEST_F(StoreTest, NonRegularStoreFileRefused) {
  struct Kind {
    const char* name;
    std::function<int(const std::string&)> make;
  };
  const std::vector<Kind> kinds = {
      {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }},
      {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); }},
      {"device", [](const std::string& p) { return ::symlink("/dev/null", p.c_str()); }},
  };
  struct File {
    const char* name;
    std::string path;
    bool read;  // a read opens it too
  };
  const std::vector<File> files = {{"data", data(), true}, {"key", keyFile(), true}, {"lock", lockFile(), false}};
  // A store that opened the FIFO blocking would hang here, which the test
  // run's own time-out reports.
  for (const Kind& k : kinds) {
    for (const File& f : files) {
      SCOPED_TRACE(std::string(k.name) + " as " + f.name + " file");
      const std::string cmd = "rm -rf '" + m_dir + "' && mkdir '" + m_dir + "'";
      ASSERT_EQ(0, std::system(cmd.c_str()));
      ASSERT_EQ(0, put("ZYR/A", "1"));
      // The key file exists only after a conversion; the lock never after a write.
      ASSERT_TRUE(::unlink(f.path.c_str()) == 0 || errno == ENOENT) << f.path;
      ASSERT_EQ(0, k.make(f.path));
      if (f.read) {
        const ReadResult r = get("ZYR/A", true);
        EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, r.rc);
        EXPECT_NE(std::string::npos, r.text.find("\"" + f.path + "\" is not a regular file")) << r.text;
        EXPECT_EQ(std::string::npos, r.text.find("Waiting cycle")) << r.text;
      }
      std::string text;
      EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, put("ZYR/B", "2", true, &text));
      EXPECT_NE(std::string::npos, text.find("\"" + f.path + "\" is not a regular file")) << text;
      if (f.path != lockFile()) {
        EXPECT_FALSE(fileExists(lockFile()));
      }
    }
  }
}

// A symbolic link in place of a store file is never followed: reads and
// writes are refused as meeting a damaged file, its target (an existing
// file or none) stays as it was, and no lock is left behind. A data file of
// another user, or one with a second name, is not written either.
TEST_F(StoreTest, LinkedOrForeignStoreFilesAreRefusedAndLeftAlone) {
  struct File {
    const char* name;
    std::string path;
    bool read;  // a read opens it too
  };
  const std::vector<File> files = {{"data", data(), true}, {"key", keyFile(), true}, {"lock", lockFile(), false}};
  const std::string outside = m_dir + ".outside";
  const std::string kTarget = "target bytes that must stay";
  for (const bool dangling : {false, true}) {
    for (const File& f : files) {
      SCOPED_TRACE(std::string(dangling ? "dangling link" : "link to a file") + " as " + f.name + " file");
      const std::string cmd = "rm -rf '" + m_dir + "' '" + outside + "' && mkdir '" + m_dir + "'";
      ASSERT_EQ(0, std::system(cmd.c_str()));
      ASSERT_EQ(0, put("ZYR/A", "1"));
      ASSERT_TRUE(::unlink(f.path.c_str()) == 0 || errno == ENOENT) << f.path;
      if (!dangling) writeFile(outside, Bytes(kTarget.begin(), kTarget.end()));
      ASSERT_EQ(0, ::symlink(outside.c_str(), f.path.c_str()));
      if (f.read) {
        const ReadResult r = get("ZYR/A", true);
        EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, r.rc);
        EXPECT_NE(std::string::npos, r.text.find("\"" + f.path + "\" is not a regular file")) << r.text;
      }
      std::string text;
      EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, put("ZYR/B", "2", true, &text));
      EXPECT_NE(std::string::npos, text.find("\"" + f.path + "\" is not a regular file")) << text;
      if (dangling) {
        EXPECT_FALSE(fileExists(outside));
      } else {
        EXPECT_EQ(Bytes(kTarget.begin(), kTarget.end()), readFile(outside));
        struct stat st;
        ASSERT_EQ(0, ::stat(outside.c_str(), &st));
        EXPECT_EQ(1u, st.st_nlink);
      }
      struct stat st;
      ASSERT_EQ(0, ::lstat(f.path.c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      if (f.path != lockFile()) {
        EXPECT_FALSE(fileExists(lockFile()));
      }
    }
  }
  EXPECT_TRUE(::unlink(outside.c_str()) == 0 || errno == ENOENT) << outside;

  // A second name for the data file: a write through it is refused, the
  // file unchanged.
  const std::string cmd = "rm -rf '" + m_dir + "' && mkdir '" + m_dir + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  ASSERT_EQ(0, put("ZYR/A", "1"));
  const Bytes before = readFile(data());
  const std::string second = m_dir + "/second-name";
  ASSERT_EQ(0, ::link(data().c_str(), second.c_str()));
  std::string text;
  EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, put("ZYR/B", "2", true, &text));
  EXPECT_NE(std::string::npos, text.find("\"" + data() + "\" is not a regular file of this user")) << text;
  EXPECT_EQ(before, readFile(data()));
  EXPECT_FALSE(fileExists(lockFile()));
  ASSERT_EQ(0, ::unlink(second.c_str()));
  EXPECT_EQ(0, put("ZYR/B", "2"));

  // A data file of another user is neither read nor written.
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chown(data().c_str(), 65534, 65534));
    const Bytes owned = readFile(data());
    const ReadResult r = get("ZYR/A", true);
    EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, r.rc);
    EXPECT_NE(std::string::npos, r.text.find("is not a regular file of this user")) << r.text;
    EXPECT_EQ(VYST_QWDL_RC_FILE_CORRUPTION, put("ZYR/C", "3", true, &text));
    EXPECT_EQ(owned, readFile(data()));
    EXPECT_FALSE(fileExists(lockFile()));
  }
}

std::vector<std::string> g_seen;
std::string g_dir;
int recordModes(const char*, const char*) {
  const std::string cmd = "find '" + g_dir + "' -type f -printf '%m %f\\n'";
  FILE* p = ::popen(cmd.c_str(), "r");
  char line[512];
  while (p != nullptr && std::fgets(line, sizeof(line), p) != nullptr) g_seen.push_back(line);
  if (p != nullptr) ::pclose(p);
  return 0;
}

TEST_F(StoreTest, EveryFileIsPrivateWhateverTheUmask) {
  const mode_t old = ::umask(0);
  g_dir = m_dir;
  g_seen.clear();
  vystqwdl_setFileStepHook(&recordModes);
  EXPECT_EQ(0, put("ZYR/A", "1", false));
  EXPECT_EQ(0, put("ZYR/A", "2", false));
  const Bytes newKey(24, 0x55);
  int counts[3];
  EXPECT_EQ(0, convertStatus(nullptr, newKey.data(), counts));
  EXPECT_EQ(0, convertStatus(nullptr, newKey.data(), counts));  // now with a key file to back up
  vystqwdl_setFileStepHook(nullptr);
  ::umask(old);
  std::vector<std::string> names;
  for (const std::string& line : g_seen) {
    EXPECT_EQ(0u, line.find("600 ")) << line;
    names.push_back(line.substr(4));
  }
  auto seen = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name + "\n") != names.end();
  };
  EXPECT_TRUE(seen("QWDL_ZYR.DAT"));
  EXPECT_TRUE(seen("QWDL_ZYR.LCK"));
  EXPECT_TRUE(seen("QWDL_ZYR.DA_"));
  EXPECT_TRUE(seen("QWDL_ZYR.KE_"));
  EXPECT_TRUE(seen("QWDL_ZYR.DAT.tmp"));
  EXPECT_TRUE(seen("QWDL_ZYR.KEY.tmp"));
  struct stat st;
  ASSERT_EQ(0, ::stat(keyFile().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u);
}

}  // namespace
}  // namespace vystqwdl_test
