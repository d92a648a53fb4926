/*
 * Exercises the UTF-16/UTF-8 converters with exact bytes, return values and errno, then runs the
 * system call wrappers against a real directory, the real environment and the dynamic loader.
 * Wrapper results are checked through the plain C calls where possible, so a mistake shared by
 * both conversion directions cannot hide itself. The tests share process-wide state: the trace
 * level and function, the environment, the working directory and the tables behind getenvU16 and
 * putenvU16. A test that changes the trace settings or the working directory puts them back at its
 * end. Tests that depend on how full a table is reset it first.
 */
#include "kardo/src/flat/nlsui1.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kardo/src/flat/nlsui1i.h"
#include "testsupport/U16Text.hpp"

namespace {

using testsupport::p16;
using testsupport::u16;

// Plays two roles in the tests: the converters' error result, and the src_len argument that means
// "up to and including the terminator".
constexpr size_t kFail = static_cast<size_t>(-1);

// Builds a string from raw units, so a lone surrogate or a zero can be part of it: w({'a', 0xE9,
// 0}) has size 3.
std::u16string w(std::initializer_list<char16_t> units) { return std::u16string(units); }

// Keeps the expected diagnostics of a test off standard error.
class QuietTrace {
 public:
  // The destructor restores the level, so it comes back even when a failed ASSERT leaves the test
  // early.
  QuietTrace() : m_old(u16_trace_level) { u16_trace_level = none; }
  ~QuietTrace() { u16_trace_level = m_old; }

 private:
  const NlsuiTraceLevel m_old;
};


// Each case is counted with a null buffer, then written, then decoded again; the round trip must
// give back the same units, separate surrogates included.
TEST(Utf8Converters, EncodeUnitByUnit) {
  struct Case {
    std::u16string in;
    const char* bytes;
  };
  const Case cases[] = {
      {w({0x41}), "\x41"},
      {w({0xE9}), "\xC3\xA9"},
      {w({0x7FF, 0x800}), "\xDF\xBF\xE0\xA0\x80"},
      {w({0x20AC}), "\xE2\x82\xAC"},
      {w({0xD83D, 0xDE00}), "\xED\xA0\xBD\xED\xB8\x80"},  // each surrogate on its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    char out[16];
    // The filler makes a missing terminator visible: EXPECT_STREQ would run on into the 'x' bytes.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(strlen(c.bytes), U2sToUtf8s(nullptr, p16(c.in), 0));
    EXPECT_EQ(strlen(c.bytes), U2sToUtf8s(out, p16(c.in), sizeof out));
    EXPECT_STREQ(c.bytes, out);
    ZEM_UTF16 back[8];
    EXPECT_EQ(c.in.size(), Utf8sToU2s(back, c.bytes, 8));
    // One unit more than the text is compared, so the terminator written by the decoder is checked
    // too.
    EXPECT_EQ(0, memcmp(back, c.in.data(), (c.in.size() + 1) * 2));
  }
}

TEST(Utf8Converters, CutsAndFullBuffers) {
  QuietTrace quiet;
  char out[8];
  const std::u16string abcde = u16("abcd") + w({0xE9});
  // The four letters take 4 bytes and 0xE9 needs 2 more, which makes 6 for a buffer of 5. The
  // result 4 is below len, so a terminator follows the text.
  EXPECT_EQ(4u, U2sToUtf8s(out, p16(abcde), 5));  // the two-byte character is dropped whole
  EXPECT_STREQ("abcd", out);
  memset(out, 'x', sizeof out);
  EXPECT_EQ(5u, U2sToUtf8s(out, p16(u16("abcde")), 5));  // full, unterminated
  // The untouched filler shows that no terminator was written behind the 5 bytes allowed.
  EXPECT_EQ('x', out[5]);
  EXPECT_EQ(0u, U2sToUtf8s(out, p16(u16("a")), 0));

  ZEM_UTF16 units[4] = {9, 9, 9, 9};
  EXPECT_EQ(3u, Utf8sToU2s(units, "abc", 3));
  EXPECT_EQ(9, units[3]);
  errno = 0;
  // The result is the same 3 as from the plain converter; only errno tells that the buffer came
  // out full and has no terminator.
  EXPECT_EQ(3u, nlsui_Utf8sToU2s_checked(units, "abc", 3, "f", 1, "fn", "units", "LEN"));
  EXPECT_EQ(ENAMETOOLONG, errno);
  // At the very end only the high surrogate fits.
  EXPECT_EQ(2u, Utf8sToU2s(units, "a\xF0\x9F\x98\x80", 2));
  EXPECT_EQ(0xD83D, units[1]);
}

TEST(Utf8Converters, DecodeFourByteAndCesuAlike) {
  ZEM_UTF16 a[4], b[4];
  EXPECT_EQ(2u, Utf8sToU2s(a, "\xF0\x9F\x98\x80", 4));
  EXPECT_EQ(2u, Utf8sToU2s(b, "\xED\xA0\xBD\xED\xB8\x80", 4));
  // Both inputs stand for U+1F600. Less 0x10000 that is 0xF600: its upper ten bits, 0x3D, give
  // 0xD83D, and its lower ten, 0x200, give 0xDE00.
  const ZEM_UTF16 want[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(0, memcmp(want, a, sizeof want));
  EXPECT_EQ(0, memcmp(want, b, sizeof want));
  EXPECT_EQ(2u, Utf8sToU2s(nullptr, "\xF0\x9F\x98\x80", 0));
  // In order: a lead byte without its continuation, a continuation without a lead, a lead for a
  // five-byte form, a value of 0x110000 (just above the Unicode range), and a sequence broken off
  // by the string's end. In the last case the zero byte must be taken as a failed continuation,
  // not skipped.
  const char* invalid[] = {"\xC3\x41", "\x80", "\xF8\x80\x80\x80\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
  for (const char* s : invalid) {
    errno = 0;
    EXPECT_EQ(kFail, Utf8sToU2s(a, s, 4));
    EXPECT_EQ(EILSEQ, errno);
  }
  // C0 contributes no bits and AF the value 0x2F, which is '/'. RefuseWhatIsNotRealText checks
  // that the same bytes are refused when they come from the system.
  EXPECT_EQ(1u, Utf8sToU2s(a, "\xC0\xAF", 4));  // overlong: the exported converter accepts it
  EXPECT_EQ('/', a[0]);
}

TEST(Utf8Converters, BoundedForms) {
  char out[8];
  // The zero is an element of the string, so an unbounded source length stops there: 1 + 2 + 1 = 4
  // bytes. With a source length of 2 it is not reached and the result is 3.
  const std::u16string ae = w({'a', 0xE9, 0});
  EXPECT_EQ(4u, U2snToUtf8n(out, sizeof out, p16(ae), kFail));  // with the terminator
  EXPECT_EQ(0, memcmp("a\xC3\xA9", out, 4));
  EXPECT_EQ(4u, U2snToUtf8n(nullptr, 0, p16(ae), kFail));
  EXPECT_EQ(3u, U2snToUtf8n(out, sizeof out, p16(ae), 2));
  errno = 0;
  // 'a' takes one of the two bytes and 0xE9 needs two, so the bounded form fails as a whole, where
  // U2sToUtf8s would drop the character and return 1.
  EXPECT_EQ(0u, U2snToUtf8n(out, 2, p16(ae), 2));
  EXPECT_EQ(ERANGE, errno);
  errno = 0;
  EXPECT_EQ(0u, U2snToUtf8n(out, 1, p16(ae), 2));  // full with source left
  EXPECT_EQ(ERANGE, errno);
  EXPECT_EQ(0u, U2snToUtf8n(out, sizeof out, p16(ae), 0));
  EXPECT_EQ(6u, U2nToUtf8(out, p16(w({0xFFFF, 0})), 2) + 2);  // 3 + 1, then +2 to show the zero is a byte
  EXPECT_EQ(kFail, U2nToUtf8(nullptr, p16(ae), 1));

  ZEM_UTF16 u[8];
  // The odd start value shows that the count is set by the call and not added to.
  size_t repl = 99;
  EXPECT_EQ(3u, Utf8snToU2n(u, 8, "\x41\xFF\x42", 3, &repl, 0xFFFD));
  EXPECT_EQ(1u, repl);
  EXPECT_EQ(0xFFFD, u[1]);
  // E2 82 lacks its third byte. Each of the two bytes is replaced by itself and the 0x41 behind
  // them is still read as 'A', so a broken sequence does not swallow the valid byte that ends it.
  EXPECT_EQ(3u, Utf8snToU2n(u, 8, "\xE2\x82\x41", 3, &repl, '?'));
  EXPECT_EQ(2u, repl);
  EXPECT_EQ(u16("??A"), std::u16string(reinterpret_cast<char16_t*>(u), 3));
  EXPECT_EQ(2u, Utf8snToU2n(u, 8, "\xE2\x82\xAC\x41", 2, &repl, '?'));  // cut by src_len
  EXPECT_EQ(2u, repl);
  errno = 0;
  EXPECT_EQ(0u, Utf8snToU2n(u, 8, "\x41\xFF", 2, nullptr, 0));
  EXPECT_EQ(EILSEQ, errno);
  // The call before left '?' in this place, so the zero comes from the failing call.
  EXPECT_EQ(0, u[1]);
  EXPECT_EQ(3u, Utf8snToU2n(u, 8, "ab", kFail, nullptr, 0));  // the zero is counted
  errno = 0;
  // Three letters and the counted zero need 4 units, and only 2 are offered.
  EXPECT_EQ(0u, Utf8snToU2n(u, 2, "abc", kFail, nullptr, 0));
  EXPECT_EQ(ERANGE, errno);
  EXPECT_EQ(4u, Utf8snToU2n(nullptr, 0, "a\xF0\x9F\x98\x80", kFail, nullptr, 0));
  // A pair that would lose its low half at the end is an overflow.
  errno = 0;
  EXPECT_EQ(0u, Utf8snToU2n(u, 2, "a\xF0\x9F\x98\x80", 5, nullptr, 0));
  EXPECT_EQ(ERANGE, errno);
}

// A temporary directory that the test works in.
class TempDir {
 public:
  // mkdtemp writes the name it chose over the X characters, so the template has to be a writable
  // array and not a string literal.
  TempDir() {
    char tmpl[] = "/tmp/nlsui1_XXXXXX";
    m_path = mkdtemp(tmpl);
  }
  // The tests leave files and directories behind, hence the recursive removal. A destructor cannot
  // use a fatal ASSERT, so a failed cleanup is reported with ADD_FAILURE.
  ~TempDir() {
    std::string cmd = "rm -rf '" + m_path + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

std::u16string fromBytes(const std::string& s) { return u16(s.c_str()); }

// Names are passed in as surrogate pairs and looked up with plain stat under their 4-byte form. A
// wrapper that used the exported converter would create a name of two 3-byte sequences, and stat
// would not find it.
TEST(Utf16Wrappers, SupplementaryNamesReachTheSystemAsRealUtf8) {
  TempDir dir;
  const std::u16string smile = w({0xD83D, 0xDE00});
  const std::u16string d = fromBytes(dir.path()) + u16("/d") + smile;
  ASSERT_EQ(0, mkdirU16(p16(d), 0700));
  struct stat st;
  EXPECT_EQ(0, stat((dir.path() + "/d\xF0\x9F\x98\x80").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  const std::u16string f = d + u16("/f") + smile;
  FILE* fp = fopenU16(p16(f), p16(u16("w")));
  ASSERT_NE(nullptr, fp);
  fclose(fp);
  EXPECT_EQ(0, stat((dir.path() + "/d\xF0\x9F\x98\x80/f\xF0\x9F\x98\x80").c_str(), &st));
  EXPECT_EQ(0, accessU16(p16(f), F_OK));
  const std::u16string g = d + u16("/g");
  EXPECT_EQ(0, renameU16(p16(f), p16(g)));
  const int fd = openU16(p16(d + u16("/h")), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(0, chmodU16(p16(g), 0600));
  EXPECT_EQ(0, removeU16(p16(g)));
  EXPECT_EQ(-1, accessU16(p16(g), F_OK));

  // The working directory comes back as UTF-16.
  char old[4096];
  // The working directory belongs to the whole process. It is saved here and set back at the end,
  // before TempDir removes the tree that the test has moved into.
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdirU16(p16(d)));
  ZEM_UTF16 cwd[256];
  ASSERT_NE(nullptr, getcwdU16(cwd, 256));
  EXPECT_EQ(d, std::u16string(reinterpret_cast<char16_t*>(cwd)));
  // With neither buffer nor size the wrapper allocates the array, so the test has to free it.
  ZEM_UTF16* allocated = getcwdU16(nullptr, 0);
  ASSERT_NE(nullptr, allocated);
  EXPECT_EQ(d, std::u16string(reinterpret_cast<char16_t*>(allocated)));
  free(allocated);
  errno = 0;
  EXPECT_EQ(nullptr, getcwdU16(cwd, 3));
  ASSERT_EQ(0, chdir(old));
}

TEST(Utf16Wrappers, RefuseWhatIsNotRealText) {
  QuietTrace quiet;
  const std::u16string lone = u16("/tmp/x") + w({0xD800});
  errno = 0;
  EXPECT_EQ(-1, mkdirU16(p16(lone), 0700));
  EXPECT_EQ(EILSEQ, errno);
  // 5000 bytes exceed MAX_PATH_LN, which is 4097.
  const std::u16string tooLong(5000, u'a');
  errno = 0;
  EXPECT_EQ(-1, accessU16(p16(tooLong), F_OK));
  EXPECT_EQ(ENAMETOOLONG, errno);
  errno = 0;
  EXPECT_EQ(nullptr, fopenU16(p16(u16("/tmp/x")), nullptr));
  EXPECT_EQ(EINVAL, errno);

  // Text from the system with an overlong form is refused: C0 AF must not
  // become '/'.
  setenv("NLSUI1_TEST_OVERLONG", "a\xC0\xAF" "b", 1);
  errno = 0;
  EXPECT_EQ(nullptr, getenvU16(p16(u16("NLSUI1_TEST_OVERLONG"))));
  EXPECT_EQ(EILSEQ, errno);
  // The exported converter accepts these six bytes as a pair, as DecodeFourByteAndCesuAlike shows;
  // text from the environment goes through the stricter conversion.
  setenv("NLSUI1_TEST_OVERLONG", "\xED\xA0\xBD\xED\xB8\x80", 1);  // encoded surrogates
  EXPECT_EQ(nullptr, getenvU16(p16(u16("NLSUI1_TEST_OVERLONG"))));
  unsetenv("NLSUI1_TEST_OVERLONG");
}

TEST(Utf16Wrappers, GetenvResultsLiveFor128Calls) {
  setenv("NLSUI1_TEST_VAR", "v\xC3\xA9", 1);
  setenv("NLSUI1_TEST_EMPTY", "", 1);
  const std::u16string name = u16("NLSUI1_TEST_VAR");
  // A variable set to nothing gives a pointer to a zero unit, and an unset one gives null, so
  // callers can tell the two apart.
  ZEM_UTF16* empty = getenvU16(p16(u16("NLSUI1_TEST_EMPTY")));
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, empty[0]);
  EXPECT_EQ(nullptr, getenvU16(p16(u16("NLSUI1_TEST_UNSET_VAR"))));
  // The results stay valid while the table fills; ASan sees any early free.
  // The table is the process's, so earlier calls would move its flush.
  nlsui_impl::resetGetenvTableForTest();
  std::vector<ZEM_UTF16*> results;
  // After the reset exactly 128 values fit, so the loop fills the table without setting off a
  // flush and all the pointers must still be readable.
  for (int i = 0; i < 128; ++i) results.push_back(getenvU16(p16(name)));
  for (ZEM_UTF16* r : results) {
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(w({'v', 0xE9}), std::u16string(reinterpret_cast<char16_t*>(r)));
  }
  // This 129th value releases the 128 before it, so from here on nothing in `results` may be read.
  ZEM_UTF16* after = getenvU16(p16(name));  // a full table is flushed first
  ASSERT_NE(nullptr, after);
  EXPECT_EQ(0xE9, after[1]);
  unsetenv("NLSUI1_TEST_VAR");
  unsetenv("NLSUI1_TEST_EMPTY");
}

// The trace function receives only text and length and has no context argument, so what it
// collects has to live in a global.
std::vector<std::string> traced;
void captureTrace(const char* text, int length) { traced.emplace_back(text, static_cast<size_t>(length)); }

// Proves that putenvU16 keeps each buffer while the environment points to it, and that the table
// grows when none can be dropped. The variables are unset at the end because
// resetPutenvTableForTest fails while the environment still holds an entry, which would stop a
// repeated run at its first assertion.
TEST(Utf16Wrappers, PutenvKeepsItsStringsAndGrows) {
  // The table is the process's: it grows from its first size only once.
  ASSERT_TRUE(nlsui_impl::resetPutenvTableForTest());
  const NlsuiTraceLevel old = u16_trace_level;
  u16_set_trace(captureTrace, high);
  traced.clear();
  // One more than the first table size of 128. The last call finds the table full, cleaning drops
  // nothing because every variable is still set, and so the table grows from 128 to 256.
  for (int i = 0; i < 129; ++i) {
    const std::string var = "NLSUI1_PUT_" + std::to_string(i) + "=x";
    ASSERT_EQ(0, putenvU16(p16(u16(var.c_str()))));
  }
  bool grew = false;
  // Growth shows only in the trace, which the table code writes at levels above 15; hence the
  // level high during the loop.
  for (const std::string& t : traced) grew = grew || t.find("Enlarging table to 256") != std::string::npos;
  EXPECT_TRUE(grew);
  for (int i = 0; i < 129; ++i) {
    const std::string var = "NLSUI1_PUT_" + std::to_string(i);
    // putenv stores the pointer it is given, so getenv reads the very buffers held in the table;
    // one freed too early would show up here.
    EXPECT_STREQ("x", getenv(var.c_str()));
  }
  // Replaced values leave the environment; the next cleaning frees them.
  for (int i = 0; i < 129; ++i) unsetenv(("NLSUI1_PUT_" + std::to_string(i)).c_str());
  // u16_set_trace changed both the level and the function, so both are put back; otherwise later
  // tests would go on filling `traced`.
  u16_trace_level = old;
  u16_trace_func = u16_trace_to_stderr;
  errno = 0;
  EXPECT_EQ(-1, putenvU16(nullptr));
  EXPECT_EQ(EINVAL, errno);
}

TEST(Utf16Wrappers, StrftimeAndDynamicLoading) {
  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 2 January 2023.
  t.tm_year = 123;
  t.tm_mon = 0;
  t.tm_mday = 2;
  ZEM_UTF16 out[32];
  EXPECT_EQ(10u, strftimeU16(out, 32, p16(u16("%Y-%m-%d")), &t));
  EXPECT_EQ(u16("2023-01-02"), std::u16string(reinterpret_cast<char16_t*>(out)));
  EXPECT_EQ(0u, strftimeU16(out, 10, p16(u16("%Y-%m-%d")), &t));  // needs 11 with the terminator
  EXPECT_EQ(0u, strftimeU16(nullptr, 10, p16(u16("%Y")), &t));

  // For a null name dlopen gives a handle for the program itself, so the wrapper must let null
  // through, unlike fopenU16, which refuses a null mode.
  void* self = dlopenU16(nullptr, 2 /* RTLD_NOW */);
  ASSERT_NE(nullptr, self);
  // The failure is wanted: it leaves the text that dlerrorU16 has to return next.
  EXPECT_EQ(nullptr, dlopenU16(p16(u16("/nonexistent/libnothing.so")), 2));
  ZEM_UTF16* err = dlerrorU16();
  ASSERT_NE(nullptr, err);
  EXPECT_NE(0, err[0]);
  EXPECT_EQ(nullptr, dlerrorU16());  // cleared by the first call
}

TEST(Utf16Vectors, ConvertAndDropInvalid) {
  char a[] = "prog", b[] = "\xC3\xA9", bad[] = "x\xFFy";
  char* argv[] = {a, b, nullptr};
  ZEM_UTF16** v = nlsui_alloc_wcsar(2, argv);
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(u16("prog"), std::u16string(reinterpret_cast<char16_t*>(v[0])));
  EXPECT_EQ(0xE9, v[1][0]);
  EXPECT_EQ(nullptr, v[2]);
  EXPECT_EQ(1, nlsui_freeenvironU(v));

  const NlsuiTraceLevel old = u16_trace_level;
  u16_trace_level = none;
  char* withBad[] = {a, bad, nullptr};
  errno = 0;
  EXPECT_EQ(nullptr, nlsui_alloc_wcsar(2, withBad));  // an error, not an exit
  EXPECT_EQ(EILSEQ, errno);
  char* env[] = {a, bad, b, nullptr};
  v = nlsui_alloc_env(env);
  ASSERT_NE(nullptr, v);
  // The second slot holds the third entry: the gap of the dropped one is closed, so the array has
  // no null before its end.
  EXPECT_NE(nullptr, v[1]);
  EXPECT_EQ(nullptr, v[2]);  // the invalid entry is left out
  nlsui_freeenvironU(v);
  u16_trace_level = old;
  EXPECT_EQ(nullptr, nlsui_alloc_env(nullptr));
  EXPECT_EQ(1, nlsui_freeenvironU(nullptr));
  v = nlsui_getenvironU();
  ASSERT_NE(nullptr, v);
  nlsui_freeenvironU(v);
}

TEST(Utf16Casts, OddAddressesAreRefused) {
  // The alignment makes `bytes` even for certain, and so `bytes + 1` odd.
  alignas(2) char bytes[4] = {};
  const std::u16string file = u16("caller.c");
  EXPECT_EQ(reinterpret_cast<ZEM_UTF16*>(bytes), nlsui_cast_raw2uc(bytes, p16(file), 1));
  // A value of "0" inherited from the caller's environment would switch off the refusal tested
  // next.
  unsetenv("ZEMCASTRAW2UCCHK");
  testing::internal::CaptureStderr();
  errno = 0;
  EXPECT_EQ(nullptr, nlsui_cast_raw2uc(bytes + 1, p16(file), 12));  // refused, never an abort
  EXPECT_EQ(EINVAL, errno);
  setenv("ZEMCASTRAW2UCCHK", "0", 1);
  EXPECT_EQ(reinterpret_cast<ZEM_UTF16*>(bytes + 1), nlsui_cast_raw2uc(bytes + 1, p16(file), 12));
  unsetenv("ZEMCASTRAW2UCCHK");
  // There are two reports for two odd casts: setting the variable to "0" changes the result but
  // does not silence the message.
  EXPECT_EQ("ERROR: Casting an odd adress to ZEM_UTF16* in file caller.c, line 12\n"
            "ERROR: Casting an odd adress to ZEM_UTF16* in file caller.c, line 12\n",
            testing::internal::GetCapturedStderr());
}

}  // namespace

namespace {

std::vector<std::string> opens;
void captureOpens(const char* text, int length) { opens.emplace_back(text, static_cast<size_t>(length)); }

TEST(Utf16Wrappers, OpensAreTracedAtLevelHigh) {
  const NlsuiTraceLevel old = u16_trace_level;
  u16_trace_func = captureOpens;
  u16_trace_level = high;
  opens.clear();
  FILE* f = fopenU16(p16(u16("/dev/null")), p16(u16("r")));
  ASSERT_NE(nullptr, f);
  char expected[64];
  // The expected text needs the descriptor number, so it is built before fclose.
  snprintf(expected, sizeof expected, "fopenU16 \"/dev/null\" (fileno 0x%x)", static_cast<unsigned>(fileno(f)));
  fclose(f);
  ASSERT_EQ(1u, opens.size());
  EXPECT_NE(std::string::npos, opens[0].find(expected));
  // A long path shows its last 80 characters after "...".
  opens.clear();
  // The path has 101 characters; the last 80 are all 'p', and the slash falls into the part that
  // is cut.
  const std::string longPath = "/" + std::string(100, 'p');
  u16_traceFopen(longPath.c_str(), 3, "openU16", "f.c", 1);
  EXPECT_NE(std::string::npos, opens[0].find("openU16 \"..." + std::string(80, 'p') + "\" (fileno 0x3)"));
  u16_trace_level = old;
  u16_trace_func = u16_trace_to_stderr;
}

}  // namespace
