#pragma once
// Partitioned tables of the loopback server. A hash table names its key
// columns and the volume of each partition; a round-robin table the volumes
// it spreads over. A prepared INSERT into one gets a PartitionInformation
// part in its prepare reply, and every row an Execute request brings is
// checked: the server renders the stored key values with its own code
// (integers in decimal, decimals at the column's scale, text as CESU-8),
// hashes them with the lookup2 hash and counts, per volume, the rows
// received, those that belong to another volume, and of those the ones a
// local-only request (command option 0x10) brought.
//
// The ledger is shared by all sessions and locked inside.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Parameters.hpp"
#include "Types.hpp"

struct sqlite3;

namespace Communication {
namespace Protocol {
class ReplySegment;
}  // namespace Protocol
}  // namespace Communication

namespace TestServer {

struct PartitionedTable {
  struct Key {
    std::string column;  // upper case
    int function = 0;    // 0 the value, 1 its year, 2 its month
  };
  // Hash partitioning when there are keys: partition number (from 1) to volume.
  std::vector<Key> keys;
  std::map<std::uint32_t, std::uint32_t> partitions;
  // Round robin when there are no keys.
  std::vector<std::uint32_t> volumes;
};

// What a prepared INSERT into a partitioned table knows of it.
struct PartitionPlan {
  const PartitionedTable* table = nullptr;  // null: not partitioned
  struct KeyParameter {
    std::size_t parameter;  // 0-based
    char attribute;         // the column's type character
    int function;
  };
  std::vector<KeyParameter> keys;
};

// The plan of `sql` (an INSERT naming a table of `tables` as a word, with
// one marker per column of its column list or of the table); the plan of an
// unpartitioned statement when a key column has no marker.
PartitionPlan partitionPlanOf(sqlite3* db, const std::string& sql, const std::vector<ColumnType>& parameters,
                              const std::map<std::string, PartitionedTable>& tables);
// Writes the PartitionInformation part of the plan; nothing for none.
void addPartitionInformation(Communication::Protocol::ReplySegment& segment, const PartitionPlan& plan);
// The volume that owns a row of converted values; 0 when the table is not
// hash-partitioned or a key has no text the server renders.
std::uint32_t owningVolume(const PartitionPlan& plan, const std::vector<ColumnType>& types,
                           const std::vector<ParamValue>& row);

struct PartitionCounts {
  std::uint64_t rows = 0;         // rows of partitioned tables received
  std::uint64_t misplaced = 0;    // rows that belong to another volume
  std::uint64_t localMisplaced = 0;  // of those, brought by local-only requests
  std::uint64_t localRequests = 0;   // Execute requests with option 0x10
};

class PartitionLedger {
 public:
  void add(std::uint32_t volume, const PartitionCounts& counts);
  PartitionCounts counts(std::uint32_t volume) const;
  void clear();

 private:
  mutable std::mutex m_mutex;
  std::map<std::uint32_t, PartitionCounts> m_counts;
};

}  // namespace TestServer
