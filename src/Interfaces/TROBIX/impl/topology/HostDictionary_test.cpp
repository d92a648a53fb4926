#include "Interfaces/TROBIX/impl/topology/HostDictionary.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viz/base/allocator.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

// One step applied to a shared dictionary, then the id a name answers.
struct Step {
  enum Kind { kAdd, kTopology, kNone } kind;
  std::uint32_t topologyId;
  const char* name;       // added
  const char* lookup;     // then looked up
  std::uint32_t expected;
};

const std::uint32_t kUnknown = HostDictionary::kUnknownHostId;

const Step kSteps[] = {
    {Step::kNone, 0, "", "nobody", kUnknown},          // never added: all ones
    {Step::kAdd, 0, "DBHost", "dbhost", 1},            // first id is 1, folded
    {Step::kNone, 0, "", "DBHOST", 1},                 // any case finds it
    {Step::kAdd, 0, "dbHOST", "DbHost", 1},            // held in another case: no new id
    {Step::kAdd, 0, "second", "second", 2},            // the next new name gets 2
    {Step::kTopology, 1, "Node-A", "node-a", 1},       // topology name shares id 1
    {Step::kTopology, 1, "node-b.example", "NODE-B.EXAMPLE", 1},  // a second one too
    {Step::kTopology, 7, "second", "second", 2},       // held: the earlier id stays
    {Step::kTopology, 40, "far", "far", 40},           // any id the caller names
    {Step::kAdd, 0, "third", "third", 3},              // counter untouched by topology
    {Step::kAdd, 0, "", "", 4},                        // the empty name is a key
};

TEST(HostDictionary, CaseFoldedIdsInOneTable) {
  HostDictionary dictionary(viz::allocator::global_allocator());
  for (const Step& s : kSteps) {
    SCOPED_TRACE(::testing::Message() << s.name << " / " << s.lookup);
    viz::string name(s.name, viz::allocator::global_allocator());
    if (s.kind == Step::kAdd) dictionary.addHost(name);
    if (s.kind == Step::kTopology) dictionary.addHostnameOfTopology(s.topologyId, name);
    viz::string lookup(s.lookup, viz::allocator::global_allocator());
    EXPECT_EQ(s.expected, dictionary.getHostID(lookup));
  }
  // The caller's string keeps its case.
  viz::string mixed("MiXed", viz::allocator::global_allocator());
  dictionary.addHost(mixed);
  EXPECT_STREQ("MiXed", mixed.c_str());

  viz::ostringstream os(viz::allocator::global_allocator());
  dictionary.dumpHostMap(os);
  EXPECT_EQ(
      "HostDictionary map:\n"
      "     maps to 4\n"
      "    dbhost maps to 1\n"
      "    far maps to 40\n"
      "    mixed maps to 5\n"
      "    node-a maps to 1\n"
      "    node-b.example maps to 1\n"
      "    second maps to 2\n"
      "    third maps to 3\n",
      std::string(os.c_str()));
}

TEST(HostDictionary, EmptyDumpIsTheHeadingAlone) {
  HostDictionary dictionary(viz::allocator::global_allocator());
  viz::ostringstream os(viz::allocator::global_allocator());
  dictionary.dumpHostMap(os);
  EXPECT_EQ("HostDictionary map:\n", std::string(os.c_str()));
}

TEST(HostDictionary, FailedInsertionUsesUpNoId) {
  viz::testing::BlockCountingAllocator ma;
  {
    HostDictionary dictionary(ma);
    viz::string first("first-host-name-long-enough-for-the-heap", ma);
    viz::string second("second-host-name-long-enough-for-the-heap", ma);
    dictionary.addHost(first);
    for (std::uint32_t failAt : {1u, 2u, 3u}) {
      ma.setMalfunctionStartCounter(failAt);
      try {
        dictionary.addHost(second);
        ma.setMalfunctionStartCounter(0);
        break;
      } catch (viz::bad_alloc& e) {
        e.mark_processed();
      }
      ma.setMalfunctionStartCounter(0);
      EXPECT_EQ(kUnknown, dictionary.getHostID(second));
    }
    dictionary.addHost(second);
    EXPECT_EQ(2u, dictionary.getHostID(second));
  }
  EXPECT_EQ(0, ma.liveBlocks());
}

}  // namespace
}  // namespace TROBIX
