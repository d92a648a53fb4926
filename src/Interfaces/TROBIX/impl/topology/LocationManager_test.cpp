#include "Interfaces/TROBIX/impl/topology/LocationManager.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "testsupport/TraceRecordingRuntime.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/sstream.hpp"
#include "viz/base/string_output.hpp"

namespace TROBIX {
namespace {

using Communication::Protocol::ServiceType;
using Communication::Protocol::ServiceType_Coordinator;
using Communication::Protocol::ServiceType_SqlEngine;
typedef LocationManager::TopologyUpdateRecord Record;

viz::allocator& ga() { return viz::allocator::global_allocator(); }

EncodedString text(const char* s) { return EncodedString(s, TROBIX_StringEncodingType::Ascii, ga()); }

Record row(VolumeID volume, const char* host, std::int32_t port, bool isMaster = false, bool isStandby = false,
           ServiceType service = ServiceType_SqlEngine, bool own = false) {
  Record r;
  r.volumeid = volume;
  r.host = reinterpret_cast<const unsigned char*>(host);
  r.hostLength = static_cast<std::uint32_t>(std::strlen(host));
  r.port = port;
  r.isMaster = isMaster;
  r.isStandby = isStandby;
  r.serviceType = service;
  r.isOwn = own;
  return r;
}

std::string hostOf(const Location& l) {
  viz::string h(ga());
  l.getHost(h);
  return h.c_str();
}

std::string namesOf(const Location& l) {
  viz::string n(ga());
  l.getAlternativeHostNames(n);
  return n.c_str();
}

// "host:port" and "?" for a location without volume or "#volume".
std::string describe(const LocationList& list) {
  std::string s;
  for (const viz::smart_ptr<Location>& l : list) {
    if (!s.empty()) s += " ";
    s += hostOf(*l) + ":" + std::to_string(l->getPort());
    s += l->isInitialVolumeID() ? "?" : "#" + std::to_string(l->getVolumeID());
  }
  return s;
}

class LocationManagerTest : public ::testing::Test {
 protected:
  std::uint32_t systemOf(const char* hostlist, const char* second = "") {
    return manager.getSystemIndex(text(hostlist), text(second), nullptr);
  }
  std::string parsed(const char* hostlist) {
    LocationList list(ga());
    manager.getLocationsList(LocationManager::INVALID_SYSTEM_INDEX, text(hostlist), list, 0, false);
    return describe(list);
  }
  std::string all(std::uint32_t index) {
    LocationList list(ga());
    manager.getAllLocations(index, list);
    return describe(list);
  }
  viz::smart_ptr<Location> at(std::uint32_t index, std::int32_t position) {
    viz::smart_ptr<Location> l;
    manager.getAddressByIndex(index, position, l);
    return l;
  }
  bool apply(std::uint32_t index, const Record& r) {
    viz::smart_ptr<Location> none;
    return manager.updateTopology(index, r, none);
  }

  testsupport::TraceRecordingRuntime runtime;
  LocationManager manager{runtime};
};

struct ParseCase {
  const char* hostlist;
  const char* locations;
};

const ParseCase kParseCases[] = {
    {"a:1;b:2", "a:1? b:2?"},
    {"a:1,b:2", "a:1? b:2?"},
    {"a:1; \t b:2,\n c:3", "a:1? b:2? c:3?"},     // white space after a separator is skipped
    {" a:1", " a:1?"},                             // ... at the very start it is kept
    {"a b:1", "a b:1?"},                           // ... and inside an item
    {"a:1 ;b: 2;c:3", "c:3?"},                     // a port is ASCII digits alone: no blank
    {"a:00080;b:000080", "a:80?"},                 // ... 1 to 5 of them
    {"DB.Example:30015", "db.example:30015?"},     // hosts in lower case
    {"a;b:2", "b:2?"},                             // no port: dropped
    {"a:0", ""},                                   // port 0: dropped
    {"a:x,b:+3,c:\xd9\xa0", ""},                   // no digits, a sign, a digit beyond ASCII: dropped
    {"a:65535", "a:65535?"},
    {"a:65536", ""},                               // out of range: dropped, never cut to 0
    {"a:95537", ""},                               // ... nor to 30001
    {"a:-1", ""},
    {"a:99999999999999999999999", ""},
    {"a:1;;b:2,", "a:1? b:2?"},                    // empty items add nothing
    {"", ""},
    {"[::1]:30015", "[::1]:30015?"},               // a bracketed IPv6 literal keeps its colons
    {"h:1:2", ""},                                 // the first colon counts; text after the port: dropped
    {"h:1abc;b:2/x;c:3?E=1;d:4", "d:4?"},          // ... whatever the text is
    {"a:70000;b:4464", "b:4464?"},                 // never cut to its low 16 bits
    {":30015;::1;[::1]x:1;a/b:1;[]:2;c:3", "c:3?"},  // no host, or one the address reader refuses
};

TEST_F(LocationManagerTest, HostListParsing) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.hostlist);
    EXPECT_EQ(c.locations, parsed(c.hostlist));
  }
}

TEST_F(LocationManagerTest, EmptyHostListMeansLocalhostOfTheInstance) {
  const std::uint32_t plain = systemOf("");
  EXPECT_EQ("localhost:30015?", all(plain));
  const std::uint32_t instance = systemOf("", "SID/02");
  EXPECT_NE(plain, instance);
  EXPECT_EQ("localhost:30215?", all(instance));
  EXPECT_EQ(instance, systemOf("localhost:30215"));
  // An instance number that leads out of the port range yields no location.
  const std::uint32_t far = systemOf("", "SID/999");
  EXPECT_EQ("", all(far));
}

TEST_F(LocationManagerTest, SystemIdentity) {
  const std::uint32_t first = systemOf("a:1,b:2");
  EXPECT_EQ(1u, first);
  EXPECT_EQ(first, systemOf("a:1,b:2"));
  // Another text naming known hosts maps to the same system.
  EXPECT_EQ(first, systemOf("B:2; c:3"));
  const std::uint32_t second = systemOf("x:7");
  EXPECT_EQ(2u, second);
  // Hosts of two known systems: 200105 and nothing stored.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      systemOf("a:1,x:7");
      ADD_FAILURE() << "accepted";
    } catch (const viz::exception& e) {
      EXPECT_EQ(200105, e.error_no());
    }
  }
  EXPECT_FALSE(manager.isVerified(3));
  // Items without a port make a system without locations.
  const std::uint32_t empty = systemOf("noport");
  EXPECT_EQ(3u, empty);
  EXPECT_EQ("", all(empty));
  EXPECT_TRUE(manager.isVerified(3));
  EXPECT_FALSE(manager.isVerified(0));
  EXPECT_FALSE(manager.isVerified(4));
}

// A host name beyond ASCII comes as its UTF-8 bytes in the connect's ASCII
// server node: the system, the candidates and the fault check all read those
// very bytes, never a second, garbled name converted from them as Latin-1.
// In another encoding the name is taken in UTF-8, the same bytes.
TEST_F(LocationManagerTest, HostNameBeyondAsciiIsReadAsItsBytes) {
  const char utf8[] = "h\xc3\xb4st:1";
  const char ucs2[] = {0, 'h', 0, '\xf4', 0, 's', 0, 't', 0, ':', 0, '1'};
  const EncodedString asUcs2(ucs2, sizeof ucs2, TROBIX_StringEncodingType::UCS2, ga());
  const std::uint32_t index = systemOf(utf8);
  EXPECT_EQ(index, manager.getSystemIndex(asUcs2, text(""), nullptr));
  EXPECT_EQ("h\xc3\xb4st:1?", all(index));
  const EncodedString asAscii(utf8, TROBIX_StringEncodingType::Ascii, ga());
  for (const EncodedString* list : {&asAscii, &asUcs2}) {
    LocationList candidates(ga());
    manager.getLocationsList(index, *list, candidates, 0, false);
    // The host list's item and the system's location are one endpoint.
    ASSERT_FALSE(candidates.empty());
    for (const viz::smart_ptr<Location>& l : candidates) {
      viz::string host(ga());
      l->getHost(host);
      EXPECT_EQ("h\xc3\xb4st", std::string(host.c_str()));
    }
  }
  viz::string port(ga());
  EXPECT_EQ(LocationManager::AddressFault::InvalidPort,
            LocationManager::findAddressFault(text("h\xc3\xb4st:1\xd9\xa0"), port, ga()));
  EXPECT_EQ("1\xd9\xa0", std::string(port.c_str()));
}

TEST_F(LocationManagerTest, HostListThatIsNoValidTextIsRefused) {
  // UCS-2 (big-endian) "a:1" followed by an unpaired high surrogate.
  const char ucs2[] = {0, 'a', 0, ':', 0, '1', '\xD8', 0};
  const EncodedString broken(ucs2, sizeof ucs2, TROBIX_StringEncodingType::UCS2, ga());
  try {
    manager.getSystemIndex(broken, text(""), nullptr);
    ADD_FAILURE() << "accepted";
  } catch (const viz::exception& e) {
    e.mark_processed();
  }
  EXPECT_FALSE(manager.isVerified(1));
}

TEST_F(LocationManagerTest, UnknownSystemsAnswerDefaults) {
  viz::smart_ptr<Location> l;
  for (std::uint32_t index : {0u, 1u}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(3u, manager.getDistributionMode(index));
    EXPECT_EQ(kInitialVolumeID, manager.getMasterVolumeID(index));
    EXPECT_FALSE(manager.isHostAvailable(index));
    manager.getAddress(index, 1, l);
    EXPECT_FALSE(l.is_valid());
    EXPECT_FALSE(apply(index, row(1, "h", 1)));
    manager.updateEngineDistributionMode(index, 0);
  }
}

TEST_F(LocationManagerTest, OwnRowOnAHostListLocationIsReplacedByTheKnownOne) {
  const std::uint32_t index = systemOf("DB-Alias:30015,other:30016");
  viz::smart_ptr<Location> session = at(index, 0);  // the session was opened to db-alias
  ASSERT_TRUE(session.is_valid());
  EXPECT_TRUE(manager.updateTopology(index, row(4, "realhost", 30015, true, false, ServiceType_SqlEngine, true),
                                     session));
  EXPECT_EQ(4u, session->getVolumeID());
  EXPECT_EQ("realhost", hostOf(*session));
  EXPECT_EQ("db-alias;realhost", namesOf(*session));
  viz::string networkHost(ga());
  session->getNetworkHost(networkHost);
  EXPECT_STREQ("db-alias", networkHost.c_str());  // the dialled name is used to connect
  EXPECT_EQ("other:30016? realhost:30015#4", all(index));
  EXPECT_EQ(4u, manager.getMasterVolumeID(index));
  viz::smart_ptr<Location> found;
  manager.getAddress(index, 4, found);
  EXPECT_EQ(session.get(), found.get());
  // The reported name now leads to this system.
  EXPECT_EQ(index, systemOf("realhost:30015"));
}

TEST_F(LocationManagerTest, RowsAppendUpdateAndMarkStandbys) {
  const std::uint32_t index = systemOf("m:1");
  viz::smart_ptr<Location> session = at(index, 0);
  manager.updateTopology(index, row(1, "m", 1, true, false, ServiceType_SqlEngine, true), session);
  // A master that is no SQL engine does not count as the master volume.
  EXPECT_TRUE(apply(index, row(9, "coord", 5, true, false, ServiceType_Coordinator)));
  EXPECT_TRUE(apply(index, row(2, "s", 2, false, true)));
  EXPECT_EQ("m:1#1 coord:5#9 s:2#2", all(index));
  EXPECT_FALSE(at(index, 2)->reachable);  // a standby starts unreachable
  EXPECT_TRUE(at(index, 0)->reachable);
  EXPECT_EQ(1u, manager.getMasterVolumeID(index));
  EXPECT_FALSE(apply(index, row(2, "s", 2, false, true)));     // unchanged
  EXPECT_TRUE(apply(index, row(2, "s", 2, false, false)));     // promoted: a change
  EXPECT_FALSE(at(index, 2)->standby);
  EXPECT_EQ(index, systemOf("s:2"));
  EXPECT_TRUE(apply(index, row(2, "s-new", 3)));               // moved host
  EXPECT_EQ(index, systemOf("s-new:3"));
  EXPECT_EQ(2u, systemOf("s:2;zz:1"));                         // the old name left the map
  // A port no socket can have is not applied.
  EXPECT_FALSE(apply(index, row(7, "bad", 70000)));
  EXPECT_FALSE(apply(index, row(7, "bad", -1)));
  // Nor is a host and port the runtime would refuse, or read as another
  // address, when it opens a session.
  EXPECT_FALSE(apply(index, row(7, "bad", 0)));
  EXPECT_FALSE(apply(index, row(7, "", 30015)));
  EXPECT_FALSE(apply(index, row(7, "a/b", 30015)));
  EXPECT_FALSE(apply(index, row(7, "[::1]x", 30015)));
  EXPECT_FALSE(apply(index, row(7, "h:1", 30015)));        // a port in the host
  EXPECT_FALSE(apply(index, row(7, "1:2", 30015)));        // one colon: no IPv6 literal
  EXPECT_EQ("m:1#1 coord:5#9 s-new:3#2", all(index));
  // A row names an IPv6 host apart from its port, without brackets.
  EXPECT_TRUE(apply(index, row(7, "fe80::1", 30015)));
  EXPECT_EQ("m:1#1 coord:5#9 s-new:3#2 fe80::1:30015#7", all(index));

  manager.setReachable(index);
  EXPECT_TRUE(at(index, 2)->reachable);
  EXPECT_TRUE(manager.isHostAvailable(index));
  manager.updateEngineDistributionMode(index, 1);
  EXPECT_EQ(1u, manager.getDistributionMode(index));
}

TEST_F(LocationManagerTest, HostListLocationsMergeWithKnownOnesThroughTheDictionary) {
  // System 1 teaches the dictionary that "alias" is "real".
  const std::uint32_t first = systemOf("alias:30015");
  viz::smart_ptr<Location> session = at(first, 0);
  manager.updateTopology(first, row(1, "real", 30015, true, false, ServiceType_SqlEngine, true), session);
  // System 2 reaches the same machine under the alias at another port.
  const std::uint32_t second = systemOf("alias:40000");
  EXPECT_NE(first, second);
  EXPECT_TRUE(apply(second, row(5, "REAL", 40000)));
  EXPECT_EQ("real:40000#5", all(second));
  EXPECT_EQ("alias;real", namesOf(*at(second, 0)));
}

TEST_F(LocationManagerTest, NetworkAddressesJoinTheNames) {
  const std::uint32_t index = systemOf("h:1");
  viz::smart_ptr<Location> l = at(index, 0);
  manager.setRemoteAddress(index, l, viz::string("10.1.2.3", ga()));
  manager.setRemoteAddress(index, l, viz::string("", ga()));  // ignored
  manager.setRemoteAddress(0, l, viz::string("10.9.9.9", ga()));  // ignored
  EXPECT_EQ("10.1.2.3;h", namesOf(*l));
  EXPECT_EQ(index, systemOf("10.1.2.3:1"));
  manager.setRemoteAddress(index, l, viz::string("10.1.2.4", ga()));
  EXPECT_EQ("10.1.2.4;h", namesOf(*l));
  EXPECT_EQ(index + 1, systemOf("10.1.2.3:1,q:5"));  // the replaced address left the map
}

TEST_F(LocationManagerTest, ReinitRestartsTheIndexes) {
  EXPECT_EQ(1u, systemOf("a:1"));
  EXPECT_EQ(2u, systemOf("b:1"));
  viz::smart_ptr<Location> held = at(2, 0);
  manager.reinitLocationCache();
  EXPECT_FALSE(manager.isVerified(1));
  EXPECT_EQ("b", hostOf(*held));  // held locations live on
  EXPECT_EQ(1u, systemOf("b:1"));
  EXPECT_EQ(2u, systemOf("a:1"));
}

// A system built from the host list "b:2", whose first session found there
// the master of volume 1 (`session`).
std::uint32_t systemOfMasterB2(LocationManager& manager, viz::smart_ptr<Location>& session) {
  const std::uint32_t index = manager.getSystemIndex(text("b:2"), text(""), nullptr);
  manager.getAddressByIndex(index, 0, session);
  manager.updateTopology(index, row(1, "b", 2, true, false, ServiceType_SqlEngine, true), session);
  return index;
}

// The system of the order tests, built from the host list "b:2":
//   b:2  volume 1, master (the own row of the first session)
//   s:3  volume 2, standby (unreachable)
//   w:4  volume 3, SQL engine
//   c:5  volume 4, coordinator
//   x:6  volume 5, SQL engine, unreachable
struct OrderCase {
  const char* hostlist;
  std::int32_t mode;
  bool avoidSlave;
  bool masterUnreachable;
  const char* expected[3];  // successive calls
};

const OrderCase kOrderCases[] = {
    // Distribution off: the addresses given and nothing else.
    {"a:1,b:2", 0, false, false, {"b:2#1 a:1?", "b:2#1 a:1?"}},
    {"z:9", 0, false, false, {"z:9?"}},
    // Otherwise masters and standbys the list does not name follow it.
    {"a:1,b:2", 2, false, false, {"b:2#1 a:1? s:3#2"}},
    // Connection distribution: every SQL engine behind the addresses given,
    // which rotate per call among themselves.
    {"a:1,b:2", 1, false, false,
     {"b:2#1 a:1? w:4#3 s:3#2 x:6#5", "a:1? b:2#1 w:4#3 s:3#2 x:6#5", "b:2#1 a:1? w:4#3 s:3#2 x:6#5"}},
    {"a:1,b:2", 3, false, false, {"b:2#1 a:1? w:4#3 s:3#2 x:6#5", "a:1? b:2#1 w:4#3 s:3#2 x:6#5"}},
    // An address the topology does not know (a port forward to b:2) is
    // tried first, on every call.
    {"z:9", 3, false, false, {"z:9? b:2#1 w:4#3 s:3#2 x:6#5", "z:9? b:2#1 w:4#3 s:3#2 x:6#5"}},
    {"z:9", 2, false, false, {"z:9? b:2#1 s:3#2"}},
    // Master first after reaching a slave: the list is ignored, no rotation.
    {"a:1,b:2", 1, true, false, {"b:2#1 w:4#3 s:3#2 x:6#5", "b:2#1 w:4#3 s:3#2 x:6#5"}},
    // ... but without distribution the list is all there is.
    {"a:1", 0, true, false, {"a:1?"}},
    {"a:1,b:2", 0, true, false, {"b:2#1 a:1?"}},
    // A named coordinator stays; an unnamed one never enters.
    {"c:5", 0, false, false, {"c:5#4"}},
    {"c:5", 2, false, false, {"c:5#4 b:2#1 s:3#2"}},
    // A host named twice: the second stays unknown and moves behind.
    {"b:2,b:2", 0, false, false, {"b:2#1 b:2?"}},
    // Named in another case: names are compared in lower case.
    {"W:4", 0, false, false, {"w:4#3"}},
    // An unreachable master named goes behind the reachable addresses given,
    // never behind a host the list does not name.
    {"a:1,b:2", 0, false, true, {"a:1? b:2#1"}},
    {"a:1,b:2", 3, false, true, {"a:1? b:2#1 w:4#3 s:3#2 x:6#5"}},
};

TEST(LocationManagerOrder, CandidateOrderTable) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(::testing::Message() << c.hostlist << " mode " << c.mode << " avoid " << c.avoidSlave
                                      << " master unreachable " << c.masterUnreachable);
    testsupport::TraceRecordingRuntime runtime;
    LocationManager manager(runtime);
    viz::smart_ptr<Location> session;
    const std::uint32_t index = systemOfMasterB2(manager, session);
    viz::smart_ptr<Location> none;
    manager.updateTopology(index, row(2, "s", 3, false, true), none);
    manager.updateTopology(index, row(3, "w", 4), none);
    manager.updateTopology(index, row(4, "c", 5, false, false, ServiceType_Coordinator), none);
    manager.updateTopology(index, row(5, "x", 6), none);
    viz::smart_ptr<Location> x;
    manager.getAddress(index, 5, x);
    x->reachable = false;
    if (c.masterUnreachable) session->reachable = false;
    for (const char* expected : c.expected) {
      if (expected == nullptr) break;
      LocationList list(ga());
      manager.getLocationsList(index, text(c.hostlist), list, c.mode, c.avoidSlave);
      EXPECT_EQ(expected, describe(list));
    }
  }
}

// The system of the given-entry tests, built from the host list "b:2":
//   b:2  volume 1, master, whose session resolved the address 10.0.0.2
//   w:4  volume 3, SQL engine
struct GivenCase {
  const char* hostlist;
  std::int32_t mode;
  bool avoidSlave;
  const char* expected;  // each candidate, "=" and the item it carries
};

const GivenCase kGivenCases[] = {
    // The item as the caller wrote it, not the known location's name.
    {"B:2", 0, false, "b:2#1=B:2"},
    {"a;x:0,  B:2", 0, false, "b:2#1=B:2"},
    // Another name of the same target.
    {"10.0.0.2:2", 0, false, "b:2#1=10.0.0.2:2"},
    // The item naming it by its own host and port comes before one it
    // answers to; the unknown second entry names its own item too.
    {"10.0.0.2:2,B:2", 0, false, "b:2#1=B:2 b:2?=B:2"},
    // A host only the servers named carries none.
    {"a:1,B:2", 1, false, "b:2#1=B:2 a:1?=a:1 w:4#3"},
    // Passing over the list for the master, the list still names it.
    {"a:1,B:2", 1, true, "b:2#1=B:2 w:4#3"},
    {"a:1", 1, true, "b:2#1 w:4#3"},
};

TEST(LocationManagerGiven, EachCandidateCarriesTheItemThatNamesIt) {
  for (const GivenCase& c : kGivenCases) {
    SCOPED_TRACE(::testing::Message() << c.hostlist << " mode " << c.mode << " avoid " << c.avoidSlave);
    testsupport::TraceRecordingRuntime runtime;
    LocationManager manager(runtime);
    viz::smart_ptr<Location> session;
    const std::uint32_t index = systemOfMasterB2(manager, session);
    manager.setRemoteAddress(index, session, viz::string("10.0.0.2", ga()));
    viz::smart_ptr<Location> none;
    manager.updateTopology(index, row(3, "w", 4), none);
    LocationList list(ga());
    manager.getLocationsList(index, text(c.hostlist), list, c.mode, c.avoidSlave);
    std::string got;
    for (const viz::smart_ptr<Location>& l : list) {
      LocationList one(ga());
      one.push_back(l);
      if (!got.empty()) got += " ";
      got += describe(one);
      viz::string entry(ga());
      if (list.findGivenEntry(*l, entry)) got += std::string("=") + entry.c_str();
    }
    EXPECT_EQ(c.expected, got);
  }
}

// A connect's host list of many thousands of addresses is read, matched
// against the system it names and ordered in a time that grows with the
// list, not with its square or cube: the connect's time bound goes on
// trying hosts, not on preparing the list. Every item keeps its place and
// carries its own text, and a known location still takes the place of the
// item that names it.
TEST(LocationManagerGrowth, AHostListOfThousandsIsReadInLinearTime) {
  constexpr int kItems = 10000;
  std::string hostlist;
  for (int i = 0; i < kItems; ++i) {
    if (i != 0) hostlist += (i % 2 == 0) ? ";" : ",";
    hostlist += "Host" + std::to_string(i) + ".example:" + std::to_string(1 + i % 60000);
  }
  testsupport::TraceRecordingRuntime runtime;
  LocationManager manager(runtime);
  // Only the manager's calls are timed: the checks below are the test's own
  // work, and a loaded machine under a sanitizer stretches them alike.
  std::chrono::steady_clock::duration spent{};
  const auto timed = [&spent](const auto& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    spent += std::chrono::steady_clock::now() - start;
  };
  std::uint32_t index = LocationManager::INVALID_SYSTEM_INDEX;
  timed([&] { index = manager.getSystemIndex(text(hostlist.c_str()), text(""), nullptr); });
  ASSERT_NE(LocationManager::INVALID_SYSTEM_INDEX, index);
  for (const std::int32_t mode : {0, 1, 3}) {
    LocationList list(ga());
    timed([&] { manager.getLocationsList(index, text(hostlist.c_str()), list, mode, false); });
    ASSERT_EQ(static_cast<std::size_t>(kItems), list.size()) << "mode " << mode;
    // Each location by its description, read once (connection distribution
    // starts the list at a later item each time, so places differ by mode).
    std::map<std::string, const Location*> described;
    for (const viz::smart_ptr<Location>& l : list) {
      LocationList one(ga());
      one.push_back(l);
      described.emplace(describe(one), l.get());
    }
    for (int i = 0; i < kItems; i += 997) {
      SCOPED_TRACE(i);
      const std::string item = "Host" + std::to_string(i) + ".example:" + std::to_string(1 + i % 60000);
      std::string lower = item;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto found = described.find(lower + "?");
      ASSERT_NE(described.end(), found) << item;
      viz::string entry(ga());
      ASSERT_TRUE(list.findGivenEntry(*found->second, entry));
      EXPECT_EQ(item, entry.c_str());
    }
  }
  const double seconds = std::chrono::duration<double>(spent).count();
  // Linear work of a few milliseconds; the old matching took minutes.
  EXPECT_LT(seconds, 10.0);
}

TEST_F(LocationManagerTest, TopologyDumpAndTrace) {
  const std::uint32_t index = systemOf("h1:30015");
  viz::smart_ptr<Location> session = at(index, 0);
  Record own = row(3, "H1", 30015, true, false, ServiceType_SqlEngine, true);
  const unsigned char tenant[] = {'D', 'B', '1'};
  own.tenant = tenant;
  own.tenantLength = 3;
  manager.updateTopology(index, own, session);
  apply(index, row(12, "s1", 30041, false, true));
  at(index, 1)->usable = false;

  viz::ostringstream os(ga());
  manager.dumpTopology(os, index);
  viz::ostringstream p0(ga());
  p0 << static_cast<const void*>(at(index, 0).get());
  viz::ostringstream p1(ga());
  p1 << static_cast<const void*>(at(index, 1).get());
  const std::string expected =
      "\nTOPOLOGY OF SYSTEM \n"
      "VOLUME ID TENANT M S LOAD FACTOR SQLPORT SERVICE HOSTNAME (NETWORK HOST)[NETWORK ADDRESS]"
      "{ALTERNATIVE HOST NAMES}\n" +
      std::string(73, '-') + "\n" +
      "        3    DB1 X             1   30015  SQLENG h1(h1){h1} " + p0.c_str() + "\n" +
      "       12          X           1   30041  SQLENG s1(s1){s1} " + p1.c_str() + " not usable\n" + "\n";
  EXPECT_EQ(expected, std::string(os.c_str()));

  viz::ostringstream none(ga());
  manager.dumpTopology(none, 0);
  manager.dumpTopology(none, 9);
  EXPECT_STREQ("", none.c_str());

  // The trace writes the dump only while the SQL or distribution trace is on.
  manager.traceTopology(index);
  EXPECT_EQ("", runtime.takeTrace());
  runtime.setTraceFlagsForTest(LocationManager::kTraceDistribution);
  manager.traceTopology(index);
  EXPECT_EQ(expected, runtime.takeTrace());
  runtime.setTraceFlagsForTest(LocationManager::kTraceSql | LocationManager::kTraceDebug);
  manager.traceTopology(index);
  // The row's "H1" and the dialled "h1" differ in their bytes: the
  // dictionary learned the pair.
  EXPECT_EQ(expected + "HostDictionary map:\n    h1 maps to 1\n", runtime.takeTrace());

  viz::ostringstream record(ga());
  record << own;
  EXPECT_STREQ(
      "TOPOLOGY UPDATE RECORD\n  HOST: H1\n  PORT: 30015\n  VOLUME ID: 3\n"
      "  MASTER: TRUE\n  STANDBY: FALSE\n  OWN: TRUE\n",
      record.c_str());
}

TEST_F(LocationManagerTest, DebugTraceOfTheCandidateOrder) {
  const std::uint32_t index = systemOf("b:2");
  viz::smart_ptr<Location> session = at(index, 0);
  manager.updateTopology(index, row(1, "b", 2, true, false, ServiceType_SqlEngine, true), session);
  runtime.setTraceFlagsForTest(LocationManager::kTraceDebug);
  LocationList list(ga());
  manager.getLocationsList(index, text("a:1,b:2"), list, 0, false);
  EXPECT_EQ(
      "locations passed in:\n"
      "moving unreachable or unknown location a:1 [a] to end \n"
      "locations returned:\n",
      runtime.takeTrace());
}

// Eight threads meet the same new host list at once, apply topology rows,
// record addresses and build candidate lists.
TEST(LocationManagerThreads, OneSystemAndConsistentMaps) {
  testsupport::TraceRecordingRuntime runtime;
  LocationManager manager(runtime);
  constexpr int kThreads = 8;
  std::vector<std::uint32_t> indexes(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&manager, &indexes, t] {
      const std::uint32_t index = manager.getSystemIndex(text("p:1,q:2"), text(""), nullptr);
      indexes[static_cast<std::size_t>(t)] = index;
      for (int round = 0; round < 20; ++round) {
        const std::string host = "node" + std::to_string(t);
        viz::smart_ptr<Location> none;
        manager.updateTopology(index, row(static_cast<VolumeID>(t + 1), host.c_str(), 100 + t, t == 0), none);
        viz::smart_ptr<Location> mine;
        manager.getAddress(index, static_cast<VolumeID>(t + 1), mine);
        if (mine.is_valid()) {
          const std::string address = "10.0." + std::to_string(t) + "." + std::to_string(round % 3);
          manager.setRemoteAddress(index, mine, viz::string(address.c_str(), ga()));
          mine->reachable = (round % 2) == 0;
        }
        LocationList list(ga());
        manager.getLocationsList(index, text("p:1,node3:103"), list, round % 4, (round % 5) == 0);
        manager.getMasterVolumeID(index);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (std::uint32_t index : indexes) EXPECT_EQ(1u, index);
  EXPECT_TRUE(manager.isVerified(1));
  EXPECT_FALSE(manager.isVerified(2));
  // Every name of every location leads back to the one system, and the last
  // address each thread recorded is the only address among its names.
  LocationList all(ga());
  manager.getAllLocations(1, all);
  EXPECT_EQ(2u + kThreads, all.size());
  for (const viz::smart_ptr<Location>& l : all) {
    viz::string names(ga());
    l->getAlternativeHostNames(names);
    std::string list(names.c_str());
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find(';', start), list.size());
      const std::string name = list.substr(start, end - start) + ":" + std::to_string(l->getPort());
      EXPECT_EQ(1u, manager.getSystemIndex(text(name.c_str()), text(""), nullptr)) << name;
      start = end + 1;
    }
  }
  // Thread 0 recorded 10.0.0.1 last; the addresses it replaced left the map.
  EXPECT_EQ(2u, manager.getSystemIndex(text("10.0.0.0:100,10.0.0.2:100"), text(""), nullptr));
}

}  // namespace
}  // namespace TROBIX
