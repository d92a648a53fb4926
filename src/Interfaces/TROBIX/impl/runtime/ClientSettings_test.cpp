/*
 * Checks ClientSettings by filling property maps, running its read steps on them and comparing the
 * getters with expected values. Most tests take a snapshot of the settings and compare it as a
 * whole with the defaults plus the changes a case names. The server's decisions are played by
 * calling the two setters directly, so no session is needed. The refusal of malformed time-outs
 * and the connect bound have tables of their own, since the snapshot holds neither.
 */
#include "Interfaces/TROBIX/impl/runtime/ClientSettings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

using S = ClientSettings;

// Every setting at once, so a case also shows that nothing else moved.
struct Seen {
  // The initial values are those of an unconnected ClientSettings, so a plain Seen() is the
  // expectation wherever nothing should change. A default changed in reset or in a read step must
  // be changed here too.
  std::uint32_t connectTimeout = 0;
  std::uint32_t nodeConnectTimeout = 0;
  bool associated = false;
  bool sevenBit = false;
  bool chopBlanksInput = false;
  bool spaceOption = false;
  bool decfloatScale = false;
  bool mapDataTypes = false;
  bool disableKuvoTime = false;
  // This one and splitBatch start true, so a case proves that their key was read by turning them
  // off.
  bool noDataFound = true;
  bool chopBlanks = false;
  bool kuvoTime = false;
  bool splitBatch = true;
  char separator = '.';
  std::int64_t threshold = 0;
  S::PartitionSelectionStrategy strategy = S::STRATEGY_SELECTONE;
  bool scrollable = false;
  bool spatial = false;

  // EXPECT_EQ relies on this comparison. A field added to Seen but not here would be printed or
  // filled, yet could not make a case fail.
  bool operator==(const Seen& o) const {
    return connectTimeout == o.connectTimeout && nodeConnectTimeout == o.nodeConnectTimeout &&
           associated == o.associated && sevenBit == o.sevenBit && chopBlanksInput == o.chopBlanksInput &&
           spaceOption == o.spaceOption && decfloatScale == o.decfloatScale && mapDataTypes == o.mapDataTypes &&
           disableKuvoTime == o.disableKuvoTime && noDataFound == o.noDataFound && chopBlanks == o.chopBlanks &&
           kuvoTime == o.kuvoTime && splitBatch == o.splitBatch && separator == o.separator &&
           threshold == o.threshold && strategy == o.strategy && scrollable == o.scrollable && spatial == o.spatial;
  }
};

// GoogleTest finds this operator through the namespace of Seen and prints both snapshots when a
// comparison fails. The separator is shown as a number, '.' as 46 and ',' as 44, so that a '\0'
// stays visible.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "timeouts " << s.connectTimeout << "/" << s.nodeConnectTimeout << " associated " << s.associated
            << " 7bit " << s.sevenBit << " chopin " << s.chopBlanksInput << " space " << s.spaceOption
            << " decfloat " << s.decfloatScale << " map " << s.mapDataTypes << " nokuvotime " << s.disableKuvoTime
            << " nodata " << s.noDataFound << " chop " << s.chopBlanks << " kuvotime " << s.kuvoTime << " split "
            << s.splitBatch << " separator " << static_cast<int>(s.separator) << " threshold " << s.threshold
            << " strategy " << s.strategy << " scrollable " << s.scrollable << " spatial " << s.spatial;
}

// Goes through the public getters alone. A getter left out here would leave its field at the
// default and hide a wrong setting.
Seen seen(const ClientSettings& s) {
  Seen v;
  v.connectTimeout = s.getConnectTimeout();
  v.nodeConnectTimeout = s.getNodeConnectTimeout();
  v.associated = s.isAssociatedWithOtherConnection();
  v.sevenBit = s.is7BitAscii();
  v.chopBlanksInput = s.getChopBlanksOnInput();
  v.spaceOption = s.getSpaceOption();
  v.decfloatScale = s.getReportDecfloatScale();
  v.mapDataTypes = s.getMapDataTypes();
  v.disableKuvoTime = s.getDisableKuvoTime();
  v.noDataFound = s.isNoDataFoundSimulated();
  v.chopBlanks = s.getChopBlanks();
  v.kuvoTime = s.isKuvoTimeFormat();
  v.splitBatch = s.getSplitBatchCommands();
  v.separator = s.getDecimalSeparator();
  v.threshold = s.getSplitBatchThreshold();
  v.strategy = s.getPartitionSelectionStrategy();
  v.scrollable = s.getResultSetIsScrollable();
  v.spatial = s.isSpatialTypesSupported();
  return v;
}

// Names the single read call that a table row runs.
enum Step { kConnectStart, kAnchorReply, kRequestedFeatures };

// The expectation is the full snapshot after the step, not just the fields that the given keys
// touch.
struct Case {
  const char* name;
  Step step;
  std::vector<std::pair<const char*, const char*>> given;
  Seen expected;
};

// Takes a plain function pointer, to which a lambda converts only when it captures nothing; the
// changes must therefore be constants.
Seen with(void (*change)(Seen&)) {
  Seen s;
  change(s);
  return s;
}

// Each step reads its own keys and no other: a key given to another step
// leaves the settings as an unconnected connection has them.
const std::vector<Case>& cases() {
  // Built on the first call and kept, so the returned reference stays valid for the loop over it.
  static const std::vector<Case> table = {
      {"nothing given, connect start", kConnectStart, {}, Seen()},
      {"nothing given, anchor reply", kAnchorReply, {}, Seen()},
      {"nothing given, features", kRequestedFeatures, {}, Seen()},
      {"connect start keys",
       kConnectStart,
       {{"SPLITBATCHTHRESHOLD", "-7"},
        {"SPLITBATCHCOMMANDS", "no"},
        {"PARTITIONSELECTSTRATEGY", "roundrobin"},
        {"CONNECTTIMEOUT", "0x20"},
        {"NODECONNECTTIMEOUT", "017"},
        {"DECIMALPOINTSEPARATOR", ","},
        {"ASSOCIATEDCONNECTIONID", "42"}},
       with([](Seen& s) {
         // A negative threshold within 32 bits is kept as it is.
         s.threshold = -7;
         s.splitBatch = false;
         // Given in lower case, which shows that the case of the strategy name does not matter.
         s.strategy = S::STRATEGY_ROUNDROBIN;
         // Hexadecimal 0x20 is 2 * 16 = 32.
         s.connectTimeout = 32;
         // The leading 0 makes 017 octal: 1 * 8 + 7 = 15.
         s.nodeConnectTimeout = 15;
         s.separator = ',';
         // The "42" itself appears in no getter; the key being there is what sets the flag.
         s.associated = true;
       })},
      {"anchor reply keys are not read at connect start",
       kConnectStart,
       {{"CHOPBLANKSINPUT", "1"}, {"CHOPBLANKS", "1"}, {"SCROLLABLERESULT", "1"}, {"SIMULATE_NODATAFOUND", "0"}},
       Seen()},
      {"anchor reply keys",
       kAnchorReply,
       {{"CHOPBLANKSINPUT", "TRUE"},
        {"SPACEOPTION", "Yes"},
        {"SIMULATE_NODATAFOUND", "0"},
        {"CHOPBLANKS", "1"},
        {"KUVOTIMEFORMAT", "1"},
        {"REPORTDECFLOATSCALE", "1"},
        {"COMPATIBLEMETADATA", "1"},
        {"DISABLEDATETOCHARACTER", "1"},
        {"SPLITBATCHCOMMANDS", "on"},
        {"SCROLLABLERESULT", "1"}},
       with([](Seen& s) {
         // "TRUE" here and "Yes" below count as true just as "1" does.
         s.chopBlanksInput = true;
         s.spaceOption = true;
         s.noDataFound = false;
         s.chopBlanks = true;
         s.kuvoTime = true;
         s.decfloatScale = true;
         // Set by COMPATIBLEMETADATA; the flag below it is set by DISABLEDATETOCHARACTER.
         s.mapDataTypes = true;
         s.disableKuvoTime = true;
         s.splitBatch = false;  // "on" is not a true value
         s.scrollable = true;
       })},
      {"connect start keys are not read after the anchor reply",
       kAnchorReply,
       {{"CONNECTTIMEOUT", "9"}, {"DECIMALPOINTSEPARATOR", ","}, {"ASSOCIATEDCONNECTIONID", ""},
        {"PARTITIONSELECTSTRATEGY", "FIRSTFIT"}, {"SPATIALTYPES", "1"}},
       Seen()},
      {"spatial types", kRequestedFeatures, {{"SPATIALTYPES", "1"}, {"CHOPBLANKS", "1"}},
       with([](Seen& s) { s.spatial = true; })},
  };
  return table;
}

// GoogleTest builds a new fixture for each test, so the map and the settings start fresh. Within
// one test they are shared, which lets several steps run on the same object.
class ClientSettingsTest : public ::testing::Test {
 protected:
  ConnectProperties properties{viz::allocator::global_allocator()};
  ClientSettings settings;

  void give(const std::vector<std::pair<const char*, const char*>>& entries) {
    for (const auto& entry : entries)
      properties.setProperty(entry.first, entry.second, TROBIX_StringEncodingType::Ascii);
  }
};

// Runs one step per row on objects of its own rather than on the fixture's, so that keys and
// settings of one row cannot reach the next.
TEST_F(ClientSettingsTest, EachStepReadsItsOwnKeys) {
  for (const Case& row : cases()) {
    // Adds the row's name to a failure, since every row fails at the same line.
    SCOPED_TRACE(row.name);
    ConnectProperties fresh(viz::allocator::global_allocator());
    ClientSettings s;
    for (const auto& entry : row.given) fresh.setProperty(entry.first, entry.second, TROBIX_StringEncodingType::Ascii);
    switch (row.step) {
      case kConnectStart:
        s.readAtConnectStart(fresh);
        break;
      case kAnchorReply:
        s.readAfterAnchorReply(fresh);
        break;
      case kRequestedFeatures:
        s.readRequestedFeatures(fresh);
        break;
    }
    // Comparing the whole snapshot also catches a step that reads a key belonging to another one.
    EXPECT_EQ(row.expected, seen(s));
  }
}

// Split batch commands given at connect start hold until the anchor reply
// reads them again; absent there, they are on.
TEST_F(ClientSettingsTest, SplitBatchCommandsAbsentAtTheAnchorReplyAreOn) {
  give({{"SPLITBATCHCOMMANDS", "0"}});
  settings.readAtConnectStart(properties);
  EXPECT_FALSE(settings.getSplitBatchCommands());
  // With the key gone, the second connect start stores nothing for it, and the false from the
  // first call remains.
  properties.erase("SPLITBATCHCOMMANDS");
  settings.readAtConnectStart(properties);
  EXPECT_FALSE(settings.getSplitBatchCommands());
  // This step stores the flag even without the key, and its default is true.
  settings.readAfterAnchorReply(properties);
  EXPECT_TRUE(settings.getSplitBatchCommands());
}

TEST_F(ClientSettingsTest, TheServerOverrulesSplittingAndScrolling) {
  give({{"SCROLLABLERESULT", "1"}});
  // Comes first because this step stores both flags; run after the setters, it would undo them.
  settings.readAfterAnchorReply(properties);
  settings.refuseSplitBatchCommands();
  settings.setScrollableResultSet(false);
  // The property asked for scrolling, so the false here can only come from the setter. It equals
  // the default of Seen and is written out to show what is meant.
  EXPECT_EQ(with([](Seen& s) {
              s.splitBatch = false;
              s.scrollable = false;
            }),
            seen(settings));
  // The setter works in both directions: a later grant replaces the refusal.
  settings.setScrollableResultSet(true);
  EXPECT_TRUE(settings.getResultSetIsScrollable());
}

// A reset keeps the time-outs unless the connect details go too, and the
// spatial switch always; everything else is back to the unconnected state.
TEST_F(ClientSettingsTest, ResetKeepsTimeoutsWithTheConnectDetailsAndTheSpatialSwitch) {
  // The values differ from the defaults, so a field that a reset misses shows up in the
  // comparison.
  give({{"CONNECTTIMEOUT", "5"}, {"NODECONNECTTIMEOUT", "6"}, {"DECIMALPOINTSEPARATOR", ","},
        {"ASSOCIATEDCONNECTIONID", "1"}, {"CHOPBLANKS", "1"}, {"SPATIALTYPES", "1"}});
  // The three steps run in the order of a real connect; each supplies some of the values checked
  // below.
  settings.readAtConnectStart(properties);
  settings.readAfterAnchorReply(properties);
  settings.readRequestedFeatures(properties);

  // The separator, the association and the blank chopping go back to their defaults here, though
  // the time-outs stay.
  settings.reset(false);
  EXPECT_EQ(with([](Seen& s) {
              s.connectTimeout = 5;
              s.nodeConnectTimeout = 6;
              s.spatial = true;
            }),
            seen(settings));
  // Runs on the same object, so the time-outs 5 and 6 are still there to be cleared. The spatial
  // switch survives because reset does not store it.
  settings.reset(true);
  EXPECT_EQ(with([](Seen& s) { s.spatial = true; }), seen(settings));
}

// A time-out is digits alone, in C notation; anything else is named so that
// the connect refuses it instead of running without a limit.
TEST(ClientSettingsTimeouts, MalformedValuesAreNamedWellFormedOnesPass) {
  // Hides the Case of the settings table inside this test. A null means the key is left out of the
  // map.
  const struct Case {
    const char* connect;  // null: not given
    const char* node;
    const char* named;    // the key reported, null for none
  } cases[] = {
      {nullptr, nullptr, nullptr},
      {"", "", nullptr},
      {"0", "250", nullptr},
      {"0x10", "010", nullptr},
      {"0X1f", "0", nullptr},
      {"99999999999999999999999", nullptr, nullptr},  // held at the largest, as before
      {"abc", nullptr, "CONNECTTIMEOUT"},
      {"-5", nullptr, "CONNECTTIMEOUT"},
      {"+5", nullptr, "CONNECTTIMEOUT"},
      {" 5", nullptr, "CONNECTTIMEOUT"},
      {"5 ", nullptr, "CONNECTTIMEOUT"},
      {"5s", nullptr, "CONNECTTIMEOUT"},
      {"0x", nullptr, "CONNECTTIMEOUT"},
      {"08", nullptr, "CONNECTTIMEOUT"},  // no octal digit
      {"1.5", nullptr, "CONNECTTIMEOUT"},
      {"5", "never", "NODECONNECTTIMEOUT"},
      {"x", "y", "CONNECTTIMEOUT"},
  };
  for (const Case& c : cases) {
    // A std::string must not be built from a null pointer, so an absent value is traced as
    // "(none)".
    SCOPED_TRACE(std::string(c.connect != nullptr ? c.connect : "(none)") + " / " +
                 (c.node != nullptr ? c.node : "(none)"));
    ConnectProperties p(viz::allocator::global_allocator());
    if (c.connect != nullptr) p.put("CONNECTTIMEOUT", c.connect);
    if (c.node != nullptr) p.put("NODECONNECTTIMEOUT", c.node);
    // A static call on the properties alone: the check needs no settings object, as it comes
    // before a connect fills one.
    const char* named = ClientSettings::malformedTimeout(p);
    // EXPECT_STREQ compares the text of the keys, not their addresses, and takes two nulls as
    // equal, which the rows without a reported key need.
    EXPECT_STREQ(c.named, named);
  }
}

}  // namespace
}  // namespace TROBIX

namespace TROBIX {
namespace {

// A connect without a time-out of its own runs under the default bound; a
// given time-out replaces it, and a given 0 asks for no limit at all.
TEST(ClientSettings, ConnectBoundIsTheGivenTimeOutOrTheDefault) {
  // The row of 120000 lies above the default of 60000 and shows that the default is a replacement,
  // not an upper limit. "0x0" and "00" are zeros in other notations and lift the limit just as "0"
  // does.
  const struct {
    const char* given;  // null: CONNECTTIMEOUT not given
    std::uint32_t bound;
  } cases[] = {
      {nullptr, 60000}, {"", 60000}, {"0", 0}, {"0x0", 0}, {"00", 0}, {"250", 250}, {"0x10", 16},
      {"120000", 120000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given != nullptr ? c.given : "(none)");
    ConnectProperties p(viz::allocator::global_allocator());
    if (c.given != nullptr) p.put("CONNECTTIMEOUT", c.given);
    ClientSettings s;
    s.readAtConnectStart(p);
    // For "0" the stored time-out is 0, as it is for an absent key; the flag stored beside it
    // makes the bound 0 instead of 60000.
    EXPECT_EQ(c.bound, s.getConnectBound());
    // The next connect of the same connection reads its own properties.
    ConnectProperties none(viz::allocator::global_allocator());
    // Reads an empty map into the same object. Both the time-out and its flag must be stored anew:
    // a flag left from the first read would turn the bound into 0, no limit.
    s.readAtConnectStart(none);
    EXPECT_EQ(60000u, s.getConnectBound());
  }
}

}  // namespace
}  // namespace TROBIX
