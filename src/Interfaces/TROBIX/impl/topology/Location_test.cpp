/*
 * Drives Location and HostPort through construction, renaming, address changes and tracing, and
 * compares the results as plain strings. Most tests build a Location with rowLocation, change it,
 * then read it back through the small string helpers. RecordingCallback stands in for the host map
 * and keeps the announcements in order, so take() must be called to discard the ones from
 * construction before a later step is checked. The last test puts an allocator that fails once
 * under a Location, to check its change counter when an update is cut short.
 */
#include "Interfaces/TROBIX/impl/topology/Location.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/sstream.hpp"
#include "viz/base/string_output.hpp"

namespace TROBIX {
namespace {

using Communication::Protocol::ServiceType;
using Communication::Protocol::ServiceType_SqlEngine;
using Communication::Protocol::ServiceType_Coordinator;

viz::allocator& ga() { return viz::allocator::global_allocator(); }

// The result carries no length, so callers pass an end pointer or a strlen beside it.
const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// Records every call as "+name:port" or "-name:port".
class RecordingCallback : public HostPortUpdateCallback {
 public:
  void addHost(const HostPort& hp) override { record('+', hp); }
  void removeHost(const HostPort& hp) override { record('-', hp); }
  // Joins the calls in the order they came, a space after each, and forgets them, so the next
  // take() covers only what happened in between. Two calls give "-h1:30015 +h2:30015 ", none gives
  // "".
  std::string take() {
    std::string s;
    for (const std::string& c : calls) s += c + " ";
    calls.clear();
    return s;
  }

 private:
  void record(char sign, const HostPort& hp) {
    calls.push_back(sign + std::string(hp.getHost().c_str()) + ":" + std::to_string(hp.getPort()));
  }
  std::vector<std::string> calls;
};

// getAlternativeHostNames appends, so it has to start from an empty string here. The text is
// copied into a std::string before `out` goes away.
std::string names(const Location& l) {
  viz::string out(ga());
  l.getAlternativeHostNames(out);
  return out.c_str();
}

std::string networkHost(const Location& l) {
  viz::string out(ga());
  l.getNetworkHost(out);
  return out.c_str();
}

std::string primaryHost(const Location& l) {
  viz::string out(ga());
  l.getHost(out);
  return out.c_str();
}

std::string traced(const Location& l) {
  viz::ostringstream os(ga());
  os << l;
  return os.c_str();
}

// Read at run time, because the tests of local aliases need the name of whichever machine runs
// them.
std::string nodeName() {
  struct utsname node;
  EXPECT_EQ(0, uname(&node));
  return node.nodename;
}

// Fixes what most tests don't vary: volume 7, tenant "T1", master, load factor 1.5 and the SQL
// engine. With a callback the constructor announces the names, so tests that check later calls
// empty the recorder first.
viz::smart_ptr<Location> rowLocation(const char* host, std::int32_t port, bool isStandby,
                                     HostPortUpdateCallback* callback) {
  // Declared ahead of the new expression, whose placement form puts the new object into it.
  viz::smart_ptr<Location> l;
  const char* tenant = "T1";
  new (l, ga()) Location(7, bytes(host), bytes(host) + std::strlen(host), port, bytes(tenant),
                         bytes(tenant) + 2, true, isStandby, 1.5, ServiceType_SqlEngine, callback, ga());
  return l;
}

TEST(HostPort, OrderByPortThenUnsignedBytes) {
  const HostPort a("b", 1, ga());
  const HostPort b("a", 2, ga());
  const HostPort c("ab", 2, ga());
  // Where char is signed this byte is -23 and would sort before 'a' (97); as an unsigned byte it
  // is 233 and sorts after it.
  const HostPort d("\xe9", 2, ga());
  EXPECT_TRUE(a < b);   // port first
  EXPECT_TRUE(b < c);   // a proper prefix first
  EXPECT_TRUE(c < d);   // 0xE9 is above 'a' as an unsigned byte
  EXPECT_FALSE(d < c);
  EXPECT_TRUE(HostPort(c, ga()) == c);
  EXPECT_FALSE(HostPort("ab", 3, ga()) == c);
  HostPort e("MiXeD.Host", 1, ga());
  e.lowerHostName();
  EXPECT_STREQ("mixed.host", e.getHost().c_str());
}

TEST(Location, HostListItemIsLowerCase) {
  const char host[] = "DB-Host.Example";
  // The text is the range [begin, end), so the end pointer excludes the terminator.
  Location l(host, host + std::strlen(host), 30015, ga());
  EXPECT_EQ("db-host.example", primaryHost(l));
  EXPECT_EQ("db-host.example", networkHost(l));
  EXPECT_EQ("db-host.example", names(l));
  // No row has given this location a volume yet, which is what updateFromInitial asks of its
  // source.
  EXPECT_TRUE(l.isInitialVolumeID());
  EXPECT_TRUE(l.reachable);
  EXPECT_FALSE(l.master);
  EXPECT_EQ(ServiceType_SqlEngine, l.servicetype.load());
  EXPECT_FALSE(l.isNetworkAddressSet());
}

TEST(Location, RowOfThisMachineGetsLocalAliasesAndAnnouncesAllNames) {
  std::string node = nodeName();
  // In capitals, so that the test covers both the lower-casing and the recognition of this machine
  // in another case. The cast to unsigned char is needed because toupper is undefined for negative
  // values.
  for (char& c : node) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  RecordingCallback callback;
  viz::smart_ptr<Location> l = rowLocation(node.c_str(), 30041, false, &callback);
  std::string lower = nodeName();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  viz::string expected(ga());
  // Set order: bytes ascending.
  std::vector<std::string> sorted = {"127.0.0.1", "localhost", lower};
  std::sort(sorted.begin(), sorted.end());
  std::string joined, calls;
  for (const std::string& s : sorted) {
    // The separator stands only between names, while each recorded call ends in a space.
    joined += (joined.empty() ? "" : ";") + s;
    calls += "+" + s + ":30041 ";
  }
  EXPECT_EQ(joined, names(*l));
  EXPECT_EQ(calls, callback.take());
  // Any of the names matches, not just the primary host, as long as the port agrees.
  EXPECT_TRUE(l->isSameTarget(HostPort("localhost", 30041, ga())));
  EXPECT_FALSE(l->isSameTarget(HostPort("localhost", 30042, ga())));  // port mismatch never matches
  EXPECT_FALSE(l->isSameTarget(HostPort("elsewhere", 30041, ga())));
}

TEST(Location, CheckLocalHostOnAHostListLocation) {
  const std::string node = nodeName();
  Location local(node.data(), node.data() + node.size(), 30015, ga());
  EXPECT_FALSE(local.isSameTarget(HostPort("localhost", 30015, ga())));  // not run at creation
  local.checkLocalHost();
  EXPECT_TRUE(local.isSameTarget(HostPort("localhost", 30015, ga())));
  EXPECT_TRUE(local.isSameTarget(HostPort("127.0.0.1", 30015, ga())));

  // The top-level domain "invalid" is reserved and never assigned, so this can't be the name of a
  // real machine.
  const char other[] = "not-this-machine.invalid";
  Location remote(other, other + std::strlen(other), 30015, ga());
  remote.checkLocalHost();
  EXPECT_EQ("not-this-machine.invalid", names(remote));
}

TEST(Location, OtherHostGetsNoLocalAliasesAndStandbyStartsUnreachable) {
  RecordingCallback callback;
  viz::smart_ptr<Location> l = rowLocation("not-this-machine.invalid", 30015, true, &callback);
  EXPECT_EQ("not-this-machine.invalid", names(*l));
  // The standby flag alone makes the difference: the host list location above starts out
  // reachable.
  EXPECT_FALSE(l->reachable);
  EXPECT_TRUE(l->standby);
  EXPECT_EQ(7u, l->getVolumeID());
  EXPECT_EQ("T1", std::string(l->tenant.c_str()));
}

struct UpdateCase {
  // Also read by the loop below: the text "new host" selects the expectations for a replaced host,
  // so changing it there means changing it here.
  const char* label;
  const char* host;
  std::int32_t port;
  const char* tenant;
  bool isMaster;
  bool isStandby;
  double loadFactor;
  ServiceType serviceType;
  // From here on the fields are expectations: what update returns, the primary host afterwards,
  // and the exact text of take().
  bool changed;
  const char* primary;
  const char* calls;
};

// The stored location: "h1" port 30015, tenant "T1", master, not standby,
// load factor 1.5, SQL engine, network address 10.0.0.1 recorded.
const UpdateCase kUpdateCases[] = {
    {"unchanged row", "h1", 30015, "T1", true, false, 1.5, ServiceType_SqlEngine, false, "h1", ""},
    {"same host in other case", "H1", 30016, "T1", true, false, 1.5, ServiceType_SqlEngine, true, "h1", ""},
    {"tenant only", "h1", 30015, "T2", true, false, 1.5, ServiceType_SqlEngine, true, "h1", ""},
    {"load factor only", "h1", 30015, "T1", true, false, 2.0, ServiceType_SqlEngine, true, "h1", ""},
    {"NaN load factor", "h1", 30015, "T1", true, false, NAN, ServiceType_SqlEngine, true, "h1", ""},
    {"standby only", "h1", 30015, "T1", true, true, 1.5, ServiceType_SqlEngine, true, "h1", ""},
    {"service type only", "h1", 30015, "T1", true, false, 1.5, ServiceType_Coordinator, true, "h1", ""},
    {"new host", "New-Host", 30017, "T1", false, false, 1.5, ServiceType_SqlEngine, true, "new-host",
     "-10.0.0.1:30015 -h1:30015 +new-host:30017 "},
};

TEST(Location, UpdateTable) {
  for (const UpdateCase& c : kUpdateCases) {
    SCOPED_TRACE(c.label);
    RecordingCallback callback;
    // A new location for each case, so that no case sees what an earlier one changed.
    viz::smart_ptr<Location> l = rowLocation("h1", 30015, false, &callback);
    l->updateNetworkAddress(viz::string("10.0.0.1", ga()), &callback);
    // Drops the announcements of the constructor and of the address, which leaves only those made
    // by update itself.
    callback.take();
    const bool changed = l->update(bytes(c.host), static_cast<std::uint32_t>(std::strlen(c.host)), c.port,
                                   bytes(c.tenant), static_cast<std::uint32_t>(std::strlen(c.tenant)),
                                   c.isMaster, c.isStandby, c.loadFactor, c.serviceType, &callback);
    EXPECT_EQ(c.changed, changed);
    EXPECT_EQ(c.calls, callback.take());
    EXPECT_EQ(c.primary, primaryHost(*l));
    // The port is taken over even when the host stays; the case with port 30016 expects no
    // announcement for that.
    EXPECT_EQ(c.port, l->getPort());
    EXPECT_EQ(c.tenant, std::string(l->tenant.c_str()));
    EXPECT_EQ(c.isStandby, l->standby);
    EXPECT_EQ(c.serviceType, l->servicetype.load());
    if (std::string(c.label) == "new host") {
      EXPECT_EQ("new-host", networkHost(*l));
      EXPECT_EQ("new-host", names(*l));
      EXPECT_FALSE(l->isNetworkAddressSet());
    } else {
      // With the host unchanged both names survive; '1' sorts before 'h', so the address comes
      // first.
      EXPECT_EQ("10.0.0.1;h1", names(*l));
    }
  }
}

TEST(Location, UpdateNetworkAddress) {
  RecordingCallback callback;
  viz::smart_ptr<Location> l = rowLocation("h1", 30015, false, &callback);
  callback.take();
  l->updateNetworkAddress(viz::string("10.0.0.1", ga()), &callback);
  EXPECT_EQ("+10.0.0.1:30015 ", callback.take());
  // The same address again does nothing.
  l->updateNetworkAddress(viz::string("10.0.0.1", ga()), &callback);
  EXPECT_EQ("", callback.take());
  // A new address replaces the old one in the names and in the map.
  l->updateNetworkAddress(viz::string("10.0.0.2", ga()), &callback);
  // The removal comes before the addition.
  EXPECT_EQ("-10.0.0.1:30015 +10.0.0.2:30015 ", callback.take());
  EXPECT_EQ("10.0.0.2;h1", names(*l));
  // An address that is already a name is recorded without a new announcement;
  // being the primary host, it stays a name when it is replaced later.
  l->updateNetworkAddress(viz::string("h1", ga()), &callback);
  // Only the old address is withdrawn; h1 was announced at construction and isn't announced again.
  EXPECT_EQ("-10.0.0.2:30015 ", callback.take());
  viz::string address(ga());
  l->getNetworkAddress(address);
  EXPECT_STREQ("h1", address.c_str());
  l->updateNetworkAddress(viz::string("10.0.0.3", ga()), &callback);
  // There is no "-h1:30015" here, although h1 was the recorded address until now.
  EXPECT_EQ("+10.0.0.3:30015 ", callback.take());
  EXPECT_EQ("10.0.0.3;h1", names(*l));
}

TEST(Location, UpdateFromInitialOnlyForAnInitialLocation) {
  RecordingCallback callback;
  viz::smart_ptr<Location> known = rowLocation("h1", 30015, false, &callback);
  callback.take();
  const char dialled[] = "DB.Alias";
  Location initial(dialled, dialled + std::strlen(dialled), 30015, ga());

  // Built from a row, so it has volume 7 and doesn't count as initial; its name h9 must not reach
  // `known`.
  viz::smart_ptr<Location> other = rowLocation("h9", 30015, false, nullptr);
  known->updateFromInitial(*other, &callback);  // not initial: nothing
  EXPECT_EQ("h1", names(*known));
  EXPECT_EQ("", callback.take());

  known->updateFromInitial(initial, &callback);
  // The dialled name joins the names in lower case and becomes the network host, while the primary
  // host stays h1.
  EXPECT_EQ("db.alias;h1", names(*known));
  EXPECT_EQ("db.alias", networkHost(*known));
  EXPECT_EQ("h1", primaryHost(*known));
  // Both names are announced, including h1, which was announced before.
  EXPECT_EQ("+db.alias:30015 +h1:30015 ", callback.take());
  EXPECT_TRUE(known->isSameTarget(HostPort("db.alias", 30015, ga())));
  EXPECT_EQ(7u, known->getVolumeID());

  known->updateFromInitial(initial, nullptr);  // no callback: names only
  EXPECT_EQ("db.alias;h1", names(*known));
}

TEST(Location, ConnectTargetAndTraceForms) {
  viz::smart_ptr<Location> l = rowLocation("h1", 30015, false, nullptr);
  // One target serves all the calls below. Each call must replace its contents, unlike
  // getAlternativeHostNames, which appends.
  EncodedString target(ga());
  l->getPrimaryNetworkHost(target);
  EXPECT_STREQ("h1:30015", target.buffer());
  EXPECT_EQ(TROBIX_StringEncodingType::Ascii, target.encoding());
  // An IPv6 host is dialled in brackets, so that its colons are not the port's.
  for (const char* host : {"::1", "fe80::1%eth0", "::ffff:127.0.0.1"}) {
    // The temporary location is gone after this statement, and `target` is read in the next one.
    rowLocation(host, 30015, false, nullptr)->getPrimaryNetworkHost(target);
    EXPECT_EQ("[" + std::string(host) + "]:30015", target.buffer());
  }
  // The trace shows the primary host and port, then the network host in brackets. At first both
  // are h1; after the update from `initial` they differ.
  EXPECT_EQ("h1:30015 [h1]", traced(*l));

  const char dialled[] = "h2";
  Location initial(dialled, dialled + 2, 30015, ga());
  l->updateFromInitial(initial, nullptr);
  l->getPrimaryNetworkHost(target);
  EXPECT_STREQ("h2:30015", target.buffer());  // the network host is used to connect
  EXPECT_EQ("h1:30015 [h2]", traced(*l));

  // A location from a server name has port 0 and no network host.
  EncodedString server("Srv", TROBIX_StringEncodingType::Ascii, ga());
  EncodedString unused(ga());
  Location named(server, unused, ga());
  named.getPrimaryNetworkHost(target);
  // Port 0 is left out of the connect target, but the trace still prints it as ":0".
  EXPECT_STREQ("srv", target.buffer());
  EXPECT_EQ("srv:0", traced(named));
  EXPECT_TRUE(named.master);

  LocationList list(ga());
  list.push_back(l);
  // An empty pointer in a list is traced as NULL and keeps its place.
  list.push_back(viz::smart_ptr<Location>());
  viz::ostringstream os(ga());
  os << list;
  EXPECT_STREQ("h1:30015 [h2], NULL", os.c_str());
}

TEST(Location, AlternativeNamesAppendAfterExistingText) {
  viz::smart_ptr<Location> l = rowLocation("h1", 30015, false, nullptr);
  RecordingCallback callback;
  l->updateNetworkAddress(viz::string("10.0.0.1", ga()), &callback);
  viz::string out("x", ga());
  l->getAlternativeHostNames(out);
  // Nothing separates the existing text from the first name; a caller that wants a separator there
  // has to add it.
  EXPECT_STREQ("x10.0.0.1;h1", out.c_str());
}

TEST(Location, ChangesOfThePrimaryHostOrPortAreCounted) {
  viz::smart_ptr<Location> l = rowLocation("alpha", 30015, false, nullptr);
  // Varies only host, port and load factor; tenant, flags and service type stay as constructed, so
  // they can't be the reason for a change.
  const auto row = [&](const char* host, std::int32_t port, double loadFactor) {
    const char* tenant = "T1";
    return l->update(bytes(host), static_cast<std::uint32_t>(std::strlen(host)), port, bytes(tenant), 2, true, false,
                     loadFactor, ServiceType_SqlEngine, nullptr);
  };
  struct Step {
    const char* name;
    // Runs only when the loop reaches it, and builds on the state the earlier steps left: the port
    // goes from 30015 to 30017 to 30019, then the host to beta. The order of the steps therefore
    // matters.
    std::function<void()> change;
    bool counted;
  };
  const Step steps[] = {
      {"the port it has", [&] { l->setPort(30015); }, false},
      {"another port", [&] { l->setPort(30017); }, true},
      {"a row as it stands", [&] { EXPECT_FALSE(row("alpha", 30017, 1.5)); }, false},
      {"a row with another load factor", [&] { EXPECT_TRUE(row("alpha", 30017, 0.5)); }, false},
      {"a row with another port", [&] { EXPECT_TRUE(row("alpha", 30019, 0.5)); }, true},
      {"a row with another host", [&] { EXPECT_TRUE(row("beta", 30019, 0.5)); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::uint64_t before = l->primaryHostPortChanges();
    step.change();
    // Only whether the count moved is checked, not by how much. A new load factor makes update
    // return true and still must not move it.
    EXPECT_EQ(step.counted, l->primaryHostPortChanges() != before);
  }
  EXPECT_EQ("beta", primaryHost(*l));
}

// Fails the `failAt`-th allocation from now on, that one only.
class HostChangeFailOnce : public viz::testing::BlockCountingAllocator {
 public:
  // 1 fails the very next allocation; 0 fails none.
  void failAt(long n) { m_countdown = n; }
  bool failed() const { return m_failed; }
  void* allocateNoThrowImpl(std::size_t n, const void* caller) noexcept override {
    return failNow() ? nullptr : BlockCountingAllocator::allocateNoThrowImpl(n, caller);
  }
  // Shares the countdown with the plain form, so n counts allocations of both kinds together.
  void* allocateAlignedNoThrowImpl(std::size_t n, std::size_t alignment, const void* caller) noexcept override {
    return failNow() ? nullptr : BlockCountingAllocator::allocateAlignedNoThrowImpl(n, alignment, caller);
  }

 private:
  bool failNow() {
    // With a countdown of 2 the first call lowers it to 1 and passes, the second reaches 0 and
    // fails. From then on the first condition holds and the rest pass.
    if (m_countdown <= 0 || --m_countdown != 0) return false;
    m_failed = true;
    return true;
  }
  long m_countdown = 0;
  // Stays set after the failure, which tells a round that hit its allocation from one whose update
  // needed fewer than n.
  bool m_failed = false;
};

// Each allocation of a row that moves the location to another host failing
// in turn: whatever the failure leaves of the primary host and port, a
// change of them has moved the count (what is made of a copy of them
// stands while the count does).
TEST(Location, AHostChangeCutShortByMemoryIsCountedAsWell) {
  // A short name might be held inside the string object and leave no allocation to fail.
  const char* before = "a-host-name-long-enough-to-need-memory-of-its-own.example";
  const char* after = "another-host-name-long-enough-to-need-memory-too.example";
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    // Declared before `l`, so that it is destroyed after the location that allocates from it.
    HostChangeFailOnce failing;
    viz::smart_ptr<Location> l;
    const char* tenant = "T1";
    new (l, ga()) Location(7, bytes(before), bytes(before) + std::strlen(before), 30015, bytes(tenant),
                           bytes(tenant) + 2, true, false, 1.5, ServiceType_SqlEngine, nullptr, failing);
    const std::uint64_t count = l->primaryHostPortChanges();
    // Armed only after construction, so that n counts the allocations of the update alone.
    failing.failAt(n);
    try {
      (void)l->update(bytes(after), static_cast<std::uint32_t>(std::strlen(after)), 30017, bytes(tenant), 2, true,
                      false, 1.5, ServiceType_SqlEngine, nullptr);
    } catch (viz::exception& e) {
      e.mark_processed();
    }
    // Uses the global allocator: if the update needed fewer than n allocations the countdown is
    // still running, and reading the result must not set it off.
    HostPort now(ga());
    l->getPrimaryHostPort(now);
    // An interrupted update may leave either half changed, so host and port are both compared with
    // their old values.
    const bool changed = std::string(now.getHost().c_str()) != before || now.getPort() != 30015;
    EXPECT_EQ(changed, l->primaryHostPortChanges() != count);
    // No failure means the update had all the memory it asked for, so every earlier allocation has
    // had its turn. The check above has covered this complete update too.
    if (!failing.failed()) break;
    // Ends the test if the rounds go on failing, so that it can't loop forever.
    ASSERT_LT(n, 50);
  }
}

}  // namespace
}  // namespace TROBIX
