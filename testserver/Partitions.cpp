/*
 * Decides from the SQL text whether a prepared INSERT goes into a partitioned table, tells the
 * client how that table is partitioned, and works out which volume owns a row. partitionPlanOf
 * builds the plan at prepare time; addPartitionInformation writes it into a reply segment, and
 * owningVolume renders a row's key values through keyText, hashes them and looks up the volume.
 * The plan points into the caller's table map, so that map entry must outlive it. The ledger is
 * independent of the plan and sums counts per volume under its own mutex.
 */
#include "Partitions.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>

#include "PlixUtils/Hash.hpp"
#include "Text.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// The cast matters: isalnum is undefined for the negative values that bytes from 0x80 up have
// where char is signed.
bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::size_t skipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  return at;
}

// The column names of `table` in their order.
std::vector<std::string> tableColumns(sqlite3* db, const std::string& table) {
  std::vector<std::string> columns;
  sqlite3_stmt* statement = nullptr;
  const std::string pragma = "PRAGMA table_info(" + table + ")";
  // On failure the list stays empty, so its size does not match the statement's markers and the
  // caller makes no plan.
  if (sqlite3_prepare_v2(db, pragma.c_str(), -1, &statement, nullptr) != SQLITE_OK) return columns;
  while (sqlite3_step(statement) == SQLITE_ROW)
    columns.push_back(upper(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
  sqlite3_finalize(statement);
  return columns;
}

// The type character the client reads for a column of wire type `code`.
char attributeOf(int code) {
  switch (code) {
    case 1: case 2: case 3: case 4: return 'I';
    case 5: return 'B';
    case 8: case 9: case 10: case 11: case 29: case 30: return 'S';
    case 12: case 13: return 'R';
    case 16: case 61: return '@';
    case 62: return 's';
    default: return 'A';
  }
}

// A stored decimal text with exactly `scale` fraction digits, no "+", no
// leading zeros, "0" before the point and a sign only on a value other
// than zero; false for a text of another shape.
bool decimalText(const std::string& stored, int scale, std::string& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < stored.size() && (stored[at] == '-' || stored[at] == '+')) negative = stored[at++] == '-';
  std::string integers, fraction;
  while (at < stored.size() && std::isdigit(static_cast<unsigned char>(stored[at])) != 0) integers += stored[at++];
  if (at < stored.size() && stored[at] == '.') {
    ++at;
    while (at < stored.size() && std::isdigit(static_cast<unsigned char>(stored[at])) != 0) fraction += stored[at++];
  }
  // Anything left over, such as an exponent, refuses the text, as does a sign or point without
  // digits.
  if (at != stored.size() || (integers.empty() && fraction.empty())) return false;
  // A text of zeros only is erased completely here; the "0" before the point is put back when the
  // result is built.
  integers.erase(0, integers.find_first_not_of('0') == std::string::npos ? integers.size()
                                                                         : integers.find_first_not_of('0'));
  if (static_cast<int>(fraction.size()) > scale) {
    // Digits beyond the scale are not stored; only zeros may go.
    if (fraction.find_first_not_of('0', static_cast<std::size_t>(scale)) != std::string::npos) return false;
    fraction.resize(static_cast<std::size_t>(scale));
  }
  // With scale 2, "-007.5" has become integers "7" and fraction "5", is padded to "50" and gives
  // "-7.50"; "-0.00" gives "0.00".
  fraction.append(static_cast<std::size_t>(scale) - fraction.size(), '0');
  const bool zero = integers.empty() && fraction.find_first_not_of('0') == std::string::npos;
  text = (negative && !zero ? "-" : "") + (integers.empty() ? std::string("0") : integers);
  if (scale > 0) text += "." + fraction;
  return true;
}

// "YYYY-MM-DD[ HH:MM:SS[.f...]]" as the LONGDATE (7 fraction digits) or
// SECONDDATE text, or its year or month.
bool dateText(const std::string& stored, bool longdate, int function, std::string& text) {
  if (stored.size() < 10) return false;
  if (function == 1) {
    text = std::to_string(std::atoi(stored.substr(0, 4).c_str()));
    return true;
  }
  // The round trip through a number drops leading zeros: "2024-03-15" gives "3", not "03".
  if (function == 2) {
    text = std::to_string(std::atoi(stored.substr(5, 2).c_str()));
    return true;
  }
  std::string seconds = stored.size() >= 19 ? stored.substr(0, 19) : stored.substr(0, 10) + " 00:00:00";
  std::string fraction = stored.size() > 20 && stored[19] == '.' ? stored.substr(20) : "";
  // Pads a short fraction and cuts a long one: ".123" becomes "1230000", and a missing one seven
  // zeros.
  fraction.resize(7, '0');
  text = longdate ? seconds + "." + fraction : seconds;
  return true;
}

// Renders one key value as the bytes that are hashed; false when the value's kind does not fit the
// attribute. NULL renders as no bytes but still succeeds, so a row with a NULL key gets an owner.
// Only date attributes use `function`.
bool keyText(char attribute, int function, const ColumnType& type, const ParamValue& value, std::string& text) {
  if (value.kind == ParamValue::Null) {
    text.clear();
    return true;
  }
  switch (attribute) {
    case 'I':
      if (value.kind != ParamValue::Integer) return false;
      text = std::to_string(value.integer);
      return true;
    case 'B':
      // A fraction of 32767 is taken as scale 0; used as a digit count it would append that many
      // zeros.
      return value.kind == ParamValue::Text &&
             decimalText(value.bytes, type.fraction == 32767 ? 0 : type.fraction, text);
    case 'S':
      if (value.kind == ParamValue::Integer) {
        text = std::to_string(value.integer);
        return true;
      }
      if (value.kind != ParamValue::Text) return false;
      text = utf8ToCesu8(value.bytes);
      return true;
    case 'R':
      if (value.kind != ParamValue::Blob) return false;
      text = value.bytes;
      return true;
    case '@':
    case 's':
      return value.kind == ParamValue::Text && dateText(value.bytes, attribute == '@', function, text);
    default:
      return false;
  }
}

}  // namespace

// Every early return leaves `table` null, which is how callers recognise a statement without a
// plan. The names in `tables` and their key columns must be upper case, since they are compared
// with the upper-cased SQL.
PartitionPlan partitionPlanOf(sqlite3* db, const std::string& sql, const std::vector<ColumnType>& parameters,
                              const std::map<std::string, PartitionedTable>& tables) {
  PartitionPlan plan;
  const std::string text = upper(sql);
  std::size_t at = skipBlanks(text, 0);
  if (text.compare(at, 6, "INSERT") != 0) return plan;
  at = text.find("INTO", at + 6);
  if (at == std::string::npos) return plan;
  at = skipBlanks(text, at + 4);
  std::size_t end = at;
  while (end < text.size() && isWordByte(text[end])) ++end;
  const auto table = tables.find(text.substr(at, end - at));
  if (table == tables.end()) return plan;
  std::vector<std::string> columns;
  at = skipBlanks(text, end);
  if (at < text.size() && text[at] == '(') {
    const std::size_t close = text.find(')', at);
    if (close == std::string::npos) return plan;
    std::string name;
    // The loop includes the closing parenthesis so that it stores the last name. Bytes outside
    // words, such as blanks and quotes, are dropped.
    for (std::size_t i = at + 1; i <= close; ++i) {
      if (text[i] == ',' || text[i] == ')') {
        columns.push_back(name);
        name.clear();
      } else if (isWordByte(text[i])) {
        name += text[i];
      }
    }
  } else {
    columns = tableColumns(db, table->first);
  }
  // A column's position serves as its parameter's position, which holds only with one marker per
  // column. (A, B) VALUES (?, 1) has two columns but one parameter and gets no plan.
  if (columns.size() != parameters.size()) return plan;
  for (const PartitionedTable::Key& key : table->second.keys) {
    std::size_t index = 0;
    while (index < columns.size() && columns[index] != key.column) ++index;
    if (index == columns.size()) return plan;
    plan.keys.push_back({index, attributeOf(parameters[index].code), key.function});
  }
  // Set last, because a missing key column can return with some keys already added; test `table`,
  // not `keys`, for a plan.
  plan.table = &table->second;
  return plan;
}

void addPartitionInformation(P::ReplySegment& segment, const PartitionPlan& plan) {
  if (plan.table == nullptr) return;
  P::PartitionInformationPart part = segment.addPartitionInfoPart();
  if (plan.keys.empty()) {
    part.setPartitionInformation(P::PartitionMethod_RoundRobin, 0, static_cast<unsigned>(plan.table->volumes.size()));
    std::uint32_t number = 1;
    // Partitions are numbered from 1 in list order: volumes 3 and 1 become partition 1 on volume 3
    // and partition 2 on volume 1.
    for (const std::uint32_t volume : plan.table->volumes) part.addPartitionAssignment(number++, volume);
  } else {
    part.setPartitionInformation(P::PartitionMethod_Hash, static_cast<unsigned>(plan.keys.size()),
                                 static_cast<unsigned>(plan.table->partitions.size()));
    // Parameter positions are 0-based in the plan and 1-based in the part.
    for (const PartitionPlan::KeyParameter& key : plan.keys)
      part.addParameterInfo(static_cast<int>(key.parameter + 1), static_cast<P::PartitionParameterFunctionEnum>(key.function),
                            static_cast<unsigned char>(key.attribute));
    for (const auto& p : plan.table->partitions) part.addPartitionAssignment(p.first, p.second);
  }
  part.setArgumentCount(1);
  segment.ClosePart(part);
}

std::uint32_t owningVolume(const PartitionPlan& plan, const std::vector<ColumnType>& types,
                           const std::vector<ParamValue>& row) {
  // The check for empty partitions also keeps the modulo below from dividing by zero.
  if (plan.table == nullptr || plan.keys.empty() || plan.table->partitions.empty()) return 0;
  const std::uint64_t n = plan.table->partitions.size();
  std::uint64_t folded = 0;
  std::string text;
  for (const PartitionPlan::KeyParameter& key : plan.keys) {
    if (key.parameter >= row.size() || key.parameter >= types.size()) return 0;
    if (!keyText(key.attribute, key.function, types[key.parameter], row[key.parameter], text)) return 0;
    // Each hash is reduced before it is added, so the sum stays below 2n and cannot overflow. With
    // n = 4, hashes 10 and 7 fold to 2, then (2 + 3) % 4 = 1, which is partition 2.
    folded = (folded + PlixUtils::OsHash(text.data(), text.size()) % n) % n;
  }
  const auto partition = plan.table->partitions.find(static_cast<std::uint32_t>(folded + 1));
  // A gap in the partition numbers also gives 0, so 0 means that no owner is known.
  return partition == plan.table->partitions.end() ? 0 : partition->second;
}

void PartitionLedger::add(std::uint32_t volume, const PartitionCounts& counts) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The first use of a volume creates its entry with all counts zero.
  PartitionCounts& c = m_counts[volume];
  c.rows += counts.rows;
  c.misplaced += counts.misplaced;
  c.localMisplaced += counts.localMisplaced;
  c.localRequests += counts.localRequests;
}

// Returns a copy made under the lock, so the result does not change with later adds. An unknown
// volume reads as zeros and gets no entry.
PartitionCounts PartitionLedger::counts(std::uint32_t volume) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_counts.find(volume);
  return it == m_counts.end() ? PartitionCounts() : it->second;
}

void PartitionLedger::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_counts.clear();
}

}  // namespace TestServer
