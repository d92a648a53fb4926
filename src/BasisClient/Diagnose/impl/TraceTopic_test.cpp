/*
 * Checks trace levels as numbers, letters, names and environment text, then trace topics as
 * switches and as entries of a shared registry. The level tests mostly walk tables or short lists
 * of cases and label most of them with SCOPED_TRACE, so a failure names its case. Two topics at
 * namespace scope serve the level-gating tests. The registry tests use local topics, and those
 * that register one destroy it before it leaves scope, because the registry refers to the topic
 * object itself.
 */
#include "BasisClient/Diagnose/TraceTopic.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "viz/base/exception.hpp"
#include "viz/base/sstream.hpp"
#include "testsupport/TestWaits.hpp"

namespace Diagnose {
namespace {

struct LevelCase {
  int value;
  char letter;
  const char* name;
};
// The rows run from -3 to 7 without a gap. Letters differ by case where names are related: 'd' is
// 5 and 'D' is 7, 'a' is 4 and 'A' is 6.
const LevelCase kLevelCases[] = {
    {-3, '.', "Default"}, {-2, 'n', "None"},         {-1, '?', "Undefined"}, {0, 'f', "Fatal"},
    {1, 'e', "Error"},    {2, 'w', "Warning"},       {3, 'i', "Info"},       {4, 'a', "Interface"},
    {5, 'd', "Debug"},    {6, 'A', "InterfaceFull"}, {7, 'D', "DebugFull"},  // not "FullDebug"
};

TEST(TraceLevel, NamesAndLettersBothWays) {
  for (const LevelCase& c : kLevelCases) {
    SCOPED_TRACE(c.name);
    const TraceLevel level = static_cast<TraceLevel>(c.value);
    EXPECT_STREQ(c.name, TraceTopic::levelToString(level));
    EXPECT_EQ(c.letter, TraceTopic::levelToChar(level));
    EXPECT_EQ(level, TraceTopic::charToLevel(c.letter));
  }
  // The top of the scale is 7, which makes 8 the first value above it.
  EXPECT_EQ(Trace_FullDebug, Trace_LevelMax);
}

TEST(TraceLevel, OutsideTheScaleHasNoLetter) {
  // -4 and 8 sit directly outside the scale of -3 to 7, so an off-by-one bound check shows up
  // here; 127 is the largest signed 8-bit value.
  for (int value : {-4, 8, 127}) {
    SCOPED_TRACE(value);
    const TraceLevel level = static_cast<TraceLevel>(value);
    EXPECT_STREQ("Invalid Level", TraceTopic::levelToString(level));
    try {
      TraceTopic::levelToChar(level);
      // Reached only when the call did not throw. ADD_FAILURE records the failure without leaving
      // the test, so the remaining values still run.
      ADD_FAILURE() << "no exception";
    } catch (const viz::exception& e) {
      EXPECT_EQ(2120004, e.error_no());
      EXPECT_STREQ(std::to_string(value).c_str(), e.get_msgarg_by_name("level"));
    }
  }
}

TEST(TraceLevel, UnknownLetterThrows) {
  // 'F' shows that letters are case-sensitive, since 'f' is Fatal. The blank and the NUL character
  // are refused too, not read as Default.
  for (char c : {'x', 'F', ' ', '\0'}) {
    try {
      TraceTopic::charToLevel(c);
      // Printed as a number, because a NUL or a blank would be invisible in the message.
      ADD_FAILURE() << "no exception for " << static_cast<int>(c);
    } catch (const viz::exception& e) {
      EXPECT_EQ(2120005, e.error_no());
    }
  }
}

struct TextCase {
  const char* text;
  int level;
  bool valid;
};
// Matching ignores case and accepts any prefix, and the first name in level order wins. "de" fits
// both Default and Debug and gives -3; "deb" no longer fits Default and gives 5. To reach
// DebugFull the text must go past "debug", as "debugf" does.
const TextCase kTextCases[] = {
    {"INFO", 3, true},
    {"d", -3, true},  // a prefix selects the first name in the order: Default
    {"de", -3, true},
    {"deb", 5, true},
    {"", -3, true},  // length 0 matches Default
    {"verbose", -1, false},
    {"undefined", -1, false},   // a level, but not one a user may configure
    {"Interfaces", -1, false},  // longer than the name
    {"inter", 4, true},
    {"interfacef", 6, true},
    {"debugf", 7, true},
    {"DebugFull", 7, true},
    {"none", -2, true},
    {"warn", 2, true},
    {"Fatal", 0, true},
    {"e", 1, true},
};

TEST(TraceLevel, TextToLevel) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.text);
    const std::size_t len = std::strlen(c.text);
    EXPECT_EQ(c.level, TraceTopic::stringToLevel(c.text, len));
    EXPECT_EQ(c.valid, TraceTopic::isValidTraceLevelString(c.text, len));
  }
}

TEST(TraceLevel, LengthLimitsTheComparison) {
  // Only the first four characters count, so the text needs no terminator at that place.
  EXPECT_EQ(Trace_Info, TraceTopic::stringToLevel("infoXYZ", 4));
  EXPECT_EQ(Trace_Default, TraceTopic::stringToLevel("whatever", 0));
}

// Only a result of 5 is raised to 7. DebugFull stays 7, other levels pass through, and unknown
// text still gives Undefined.
TEST(TraceLevel, AdjustDebugTurnsDebugIntoFullDebug) {
  EXPECT_EQ(Trace_FullDebug, TraceTopic::stringToLevelAdjustDebug("debug", 5));
  EXPECT_EQ(Trace_FullDebug, TraceTopic::stringToLevelAdjustDebug("debugfull", 9));
  EXPECT_EQ(Trace_Info, TraceTopic::stringToLevelAdjustDebug("info", 4));
  EXPECT_EQ(Trace_Undefined, TraceTopic::stringToLevelAdjustDebug("loud", 4));
}

TEST(TraceLevel, StreamsItsName) {
  viz::ostringstream os(viz::exception::default_allocator());
  // Streaming a value outside the scale writes a placeholder text, whereas levelToChar throws for
  // such a value.
  os << Trace_FullDebug << "/" << static_cast<TraceLevel>(42);
  EXPECT_STREQ("DebugFull/Invalid Level", os.c_str());
}

struct EnvCase {
  const char* value;  // null: unset
  int level;
};
// The fallback passed in is Error (1), so a 1 here means the variable was unset or its text was
// rejected. An empty value is different from an unset one: it is valid text and gives Default
// (-3).
const EnvCase kEnvCases[] = {
    {"warning", 2}, {"loud", 1}, {"", -3}, {nullptr, 1}, {"DEBUG", 5}, {"undefined", 1},
};

TEST(StartUpTraceLevel, ComesFromTheEnvironment) {
  for (const EnvCase& c : kEnvCases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    if (c.value != nullptr) {
      ::setenv("ZYR_BOOT_TRACE_LEVEL", c.value, 1);
    } else {
      ::unsetenv("ZYR_BOOT_TRACE_LEVEL");
    }
    EXPECT_EQ(c.level, impl::getStartUpTraceLevelFromEnv(Trace_Error));
  }
  ::unsetenv("ZYR_BOOT_TRACE_LEVEL");
}

TEST(StartUpTraceLevel, DefaultLevelCanBeSet) {
  // The default level is shared state, so it is saved here and put back at the end to keep other
  // tests independent of this one.
  const TraceLevel old = TraceTopic::getDefaultTraceLevel();
  TraceTopic::setDefaultTraceLevel(Trace_Info);
  EXPECT_EQ(Trace_Info, TraceTopic::getDefaultTraceLevel());
  TraceTopic::setDefaultTraceLevel(old);
}

TraceTopic TRACE_TESTTOPIC_LEVELS = makeTraceTopic("TestTopicLevels", "levels under test");

TEST(TraceTopicLevel, SetReturnsPreviousAndGatesLines) {
  TraceTopic& t = TRACE_TESTTOPIC_LEVELS;
  t.setGlobalTraceLevel(Trace_FullDebug);  // initialises the topic on first use
  EXPECT_TRUE(t.isTraceActive(Trace_FullDebug));
  EXPECT_EQ(Trace_FullDebug, t.setGlobalTraceLevel(Trace_None));
  // None is -2, below Fatal at 0, so even fatal lines are held back.
  EXPECT_FALSE(t.isTraceActive(Trace_Fatal));
  EXPECT_EQ(Trace_None, t.setGlobalTraceLevel(Trace_Fatal));
  EXPECT_TRUE(t.isTraceActive(Trace_Fatal));
  // A line passes when its level is not above the topic's: with the topic at 0, Fatal (0) passes
  // and Error (1) does not.
  EXPECT_FALSE(t.isTraceActive(Trace_Error));
  // Levels are stored in 8 bits: the previous value comes back sign-extended.
  t.setGlobalTraceLevel(Trace_Default);
  // -3 is stored as the byte 0xFD; read back without sign extension it would be 253.
  EXPECT_EQ(Trace_Default, t.getGlobalTraceLevel());
  EXPECT_EQ(Trace_Default, t.setGlobalTraceLevel(Trace_Fatal));
  EXPECT_TRUE(DiagTopic::findByKey("TestTopicLevels") != nullptr);
}

TraceTopic TRACE_TESTTOPIC_NULLKEY = makeTraceTopic(nullptr, "no key");

TEST(TraceTopicLevel, TopicWithoutKeyIsNeverActiveNorFound) {
  TraceTopic& t = TRACE_TESTTOPIC_NULLKEY;
  t.init();
  t.setGlobalTraceLevel(Trace_FullDebug);
  EXPECT_TRUE(t.isNullTraceTopic());
  EXPECT_FALSE(t.isTraceActive(Trace_Fatal));
  // An empty name must not match the topic whose key is null.
  EXPECT_FALSE(TraceTopic::hasTraceTopic(""));
  // Compares addresses over the whole list, since a topic without a key cannot be looked up by
  // name.
  for (DiagTopic::Iterator it = DiagTopic::begin(); it != DiagTopic::end(); ++it) {
    EXPECT_NE(&TRACE_TESTTOPIC_NULLKEY.m_Topic, &*it);
  }
}

TEST(TraceTopicRegistry, BasisTopicIsFoundByNameIgnoringCase) {
  EXPECT_EQ(&TRACE_BASIS, &TraceTopic::getTraceTopicByName("basis"));
  EXPECT_EQ(&TRACE_BASIS, &TraceTopic::getTraceTopicByName("BASIS"));
  EXPECT_TRUE(TraceTopic::hasTraceTopic("bAsIs"));
  // The lookup in DiagTopic is case-sensitive, unlike the two TraceTopic lookups above.
  EXPECT_EQ(nullptr, DiagTopic::findByKey("basis"));
  EXPECT_EQ(&TRACE_BASIS.m_Topic, DiagTopic::findByKey("Basis"));
  EXPECT_STREQ("Basis operations", TRACE_BASIS.getDescription());
}

TEST(TraceTopicRegistry, UnknownNameThrows) {
  EXPECT_FALSE(TraceTopic::hasTraceTopic("NoSuchTopic"));
  try {
    TraceTopic::getTraceTopicByName("NoSuchTopic");
    ADD_FAILURE() << "no exception";
  } catch (const viz::exception& e) {
    EXPECT_EQ(2120006, e.error_no());
    EXPECT_STREQ("NoSuchTopic", e.get_msgarg_by_name("topic"));
  }
}

TEST(TraceTopicRegistry, NewestTopicComesFirstAndDestroyRemovesIt) {
  TraceTopic t = makeTraceTopic("TestTopicDynamic", "registered by the test");
  t.init();
  {
    // The iterator lives in its own block because it counts as a reader of the list. Removal waits
    // for readers, so if it were still alive at t.destroy() below, this thread would wait for
    // itself.
    DiagTopic::Iterator it = DiagTopic::begin();
    // ASSERT instead of EXPECT, so that the end iterator is never dereferenced on the next line.
    ASSERT_NE(DiagTopic::end(), it);
    EXPECT_EQ(&t.m_Topic, &*it);
  }
  EXPECT_TRUE(TraceTopic::hasTraceTopic("testtopicdynamic"));
  t.destroy();
  EXPECT_FALSE(TraceTopic::hasTraceTopic("testtopicdynamic"));
  EXPECT_EQ(nullptr, t.getKey());
}

TEST(TraceTopicRegistry, RemovalWaitsForAReaderInsideTheList) {
  TraceTopic t = makeTraceTopic("TestTopicRemoval", "removed while read");
  t.init();
  std::atomic<bool> removed{false};
  std::atomic<pid_t> removerId{0};
  std::thread remover;
  {
    DiagTopic::Iterator reader = DiagTopic::begin();  // a reader stands on the list
    remover = std::thread([&] {
      // Stored before destroy() starts. Once the main thread sees the topic gone from lookups, the
      // id is therefore already set and not 0.
      removerId = testsupport::currentThreadId();
      t.destroy();
      removed = true;
    });
    // The topic is unlinked at once (lookups no longer match), but the
    // remover must wait, asleep, for the reader.
    while (TraceTopic::hasTraceTopic("TestTopicRemoval")) std::this_thread::yield();
    EXPECT_TRUE(testsupport::waitUntilAsleep(removerId.load()));
    EXPECT_FALSE(removed.load());
  }
  // Joined only after the block has ended the reader. A join inside the block would never return,
  // as the remover is waiting for that reader.
  remover.join();
  EXPECT_TRUE(removed.load());
}

TEST(TraceTopicRegistry, RemovingAnUnregisteredTopicAsserts) {
  TraceTopic t = makeTraceTopic("TestTopicStray", "never registered");
  // The topic was built but init() was never called, so it is not on the list, and removing it
  // raises an exception.
  EXPECT_THROW(DiagTopic::unregisterDiagTopic(t.m_Topic), viz::exception);
}

}  // namespace
}  // namespace Diagnose
