// The volume of a row of a hash-partitioned statement, from its key values.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Interfaces/TROBIX/impl/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/topology/PartitionKeyText.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// What a key index outside the bindings reads: a parameter no form renders.
const Parameter& placeholderParameter() {
  static const Parameter placeholder(TROBIX_HOSTTYPE_PARAMETER_NOTSET, true, nullptr, nullptr, 0,
                                     PreparedStatement::kDefaultScale, false);
  return placeholder;
}

bool isIntegerHostType(TROBIX_HostType type) { return type >= TROBIX_HOSTTYPE_UINT1 && type <= TROBIX_HOSTTYPE_INT8; }

bool isUcs2(TROBIX_HostType type) { return type == TROBIX_HOSTTYPE_UCS2_BE || type == TROBIX_HOSTTYPE_UCS2_LE; }

// Date keys: text of either width, or an ODBC structure.
bool dateHash(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype, bool longdate,
              int function) {
  switch (param.m_hosttype) {
    case TROBIX_HOSTTYPE_ASCII:
    case TROBIX_HOSTTYPE_UTF8:
      return longdate ? compute_hash_longdate_ascii(hash, param, row, bindingtype, function)
                      : compute_hash_seconddate_ascii(hash, param, row, bindingtype, function);
    case TROBIX_HOSTTYPE_UCS2_BE:
      return longdate ? compute_hash_longdate_ucs2_be(hash, param, row, bindingtype, function)
                      : compute_hash_seconddate_ucs2_be(hash, param, row, bindingtype, function);
    case TROBIX_HOSTTYPE_UCS2_LE:
      return longdate ? compute_hash_longdate_ucs2_le(hash, param, row, bindingtype, function)
                      : compute_hash_seconddate_ucs2_le(hash, param, row, bindingtype, function);
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
    case TROBIX_HOSTTYPE_ODBCDATE:
      return compute_hash_date_structure(hash, param, row, bindingtype, longdate, function);
    default:
      return false;
  }
}

// The value of an INT column, or of a FIXED column of scale 0 given as text.
bool integerTextHash(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                     viz::string& buffer) {
  switch (param.m_hosttype) {
    case TROBIX_HOSTTYPE_UCS2_BE:
      return compute_hash_int_ucs2_be(hash, param, row, bindingtype, buffer);
    case TROBIX_HOSTTYPE_UCS2_LE:
      return compute_hash_int_ucs2_le(hash, param, row, bindingtype, buffer);
    default:
      return compute_hash_int_ascii(hash, param, row, bindingtype, buffer);
  }
}

bool dispatch(std::uint32_t& hash, unsigned char attribute, const Parameter& param, bool trimming, std::int64_t row,
              std::uint64_t bindingtype, const Conversion::ValueMetaData& column, int function, viz::string& buffer) {
  const TROBIX_HostType type = param.m_hosttype;
  const int fraction = column.fraction;
  switch (attribute) {
    case 'I':  // INT
      if (isIntegerHostType(type)) return compute_hash_integer(hash, param, row, bindingtype, 0, 0);
      if (type == TROBIX_HOSTTYPE_DOUBLE) return compute_hash_integral_double(hash, param, row, bindingtype);
      if (type == TROBIX_HOSTTYPE_ASCII || type == TROBIX_HOSTTYPE_UTF8 || type == TROBIX_HOSTTYPE_CESU8 ||
          isUcs2(type))
        return integerTextHash(hash, param, row, bindingtype, buffer);
      if (type == TROBIX_HOSTTYPE_DECIMAL) return compute_decimal_integer_hash(hash, param, row, bindingtype);
      return false;
    case 'B':  // FIXED
      if (isIntegerHostType(type))
        return compute_hash_integer(hash, param, row, bindingtype, column.getLength(), fraction);
      if (type == TROBIX_HOSTTYPE_DOUBLE)
        return fraction == 0 && compute_hash_integral_double(hash, param, row, bindingtype);
      if (type == TROBIX_HOSTTYPE_ASCII || type == TROBIX_HOSTTYPE_UTF8 || isUcs2(type)) {
        if (fraction == 0) return integerTextHash(hash, param, row, bindingtype, buffer);
        if (fraction == Conversion::ValueMetaData::kFloatingFraction) return false;
        if (type == TROBIX_HOSTTYPE_UCS2_BE)
          return compute_hash_decimal_ucs2_be(hash, param, row, bindingtype, fraction, buffer);
        if (type == TROBIX_HOSTTYPE_UCS2_LE)
          return compute_hash_decimal_ucs2_le(hash, param, row, bindingtype, fraction, buffer);
        return compute_hash_decimal_ascii(hash, param, row, bindingtype, fraction, buffer);
      }
      if (type == TROBIX_HOSTTYPE_DECIMAL)
        return compute_decimal_decimal_hash(hash, param, column.getLength(),
                                            fraction == Conversion::ValueMetaData::kFloatingFraction ? 0 : fraction,
                                            row, bindingtype);
      return false;
    case 'F':  // FLOAT
      if (type >= TROBIX_HOSTTYPE_UINT1 && type <= TROBIX_HOSTTYPE_INT4)
        return compute_hash_integer(hash, param, row, bindingtype, 0, 0);
      return false;
    case 'C':  // FIXEDSTRING
    case 'S':  // STRING
    case 'V':  // TEXT
      if (isIntegerHostType(type)) return compute_hash_integer(hash, param, row, bindingtype, 0, 0);
      if (type == TROBIX_HOSTTYPE_DOUBLE) return compute_hash_integral_double(hash, param, row, bindingtype);
      if (type == TROBIX_HOSTTYPE_ASCII || type == TROBIX_HOSTTYPE_UTF8 || isUcs2(type))
        return compute_hash_character(hash, param, row, bindingtype, trimming, buffer);
      if (attribute == 'S' && type == TROBIX_HOSTTYPE_BINARY) return compute_hash_raw(hash, param, row, bindingtype);
      return false;
    case 'R':  // RAW
      return type == TROBIX_HOSTTYPE_BINARY && compute_hash_raw(hash, param, row, bindingtype);
    case '@':  // LONGDATE
      return dateHash(hash, param, row, bindingtype, true, function);
    case 's':  // SECONDDATE
      return dateHash(hash, param, row, bindingtype, false, function);
    default:
      return false;
  }
}

// The votes of one row: a volume id and its count, kept in ascending id.
struct Vote {
  std::uint32_t volume;
  std::uint32_t count;
};

// Most statements have one or two levels; more spill to the heap.
constexpr std::size_t kInlineVotes = 8;

// Rows whose routing steps run side by side.
constexpr std::size_t kBlockRows = 64;

// The parameter of a key; one no form renders for an index outside the
// bindings.
const Parameter& keyParameter(const ParseInfo::PartitionParamInfo& key, const PreparedStatement& input) {
  const std::uint32_t index = static_cast<std::uint32_t>(key.parameterIndex);
  return index >= 1 && index <= input.getBoundParameterCount() ? input.getParameter(index) : placeholderParameter();
}

// Adds a key's hash to the sum of a level's hashes so far, modulo its
// partitions.
std::uint32_t fold(std::uint32_t folded, std::uint32_t hash, const ParseInfo::PartitionDivisor& partitions) {
  // Both terms are below n: one subtraction reduces their sum.
  const std::uint64_t sum = static_cast<std::uint64_t>(folded) + partitions.remainder(hash);
  return static_cast<std::uint32_t>(sum >= partitions.n ? sum - partitions.n : sum);
}

}  // namespace

bool ParseInfo::computeHash(std::uint32_t& hashvalue, const P::PartitionParameterInfo& paraminfo,
                            const Parameter& param, bool trimming, std::int64_t row, std::uint64_t bindingtype,
                            const Conversion::ValueMetaData& translator, int extractionfunction,
                            viz::string& buffer) {
  try {
    return dispatch(hashvalue, paraminfo.attributeType, param, trimming, row, bindingtype, translator,
                    extractionfunction, buffer);
  } catch (const viz::bad_alloc& e) {
    // A value that cannot be converted for want of memory routes like one
    // that has no text.
    e.mark_processed();
    buffer.clear();
    return false;
  }
}

bool ParseInfo::keyHash(std::uint32_t& hash, const PartitionParamInfo& key, const Parameter& param, std::int64_t row,
                        std::uint64_t bindingtype, viz::string& buffer) const {
  const TROBIX_Length* indicator = Conversion::impl::rowIndicator(param, row, static_cast<TROBIX_Length>(bindingtype));
  if (indicator != nullptr && isDataAtExecute(indicator)) return false;
  if (indicator != nullptr && *indicator == -1) {
    hash = ValueHash::nullHash;
    return true;
  }
  return key.parameterTranslator != nullptr && computeHash(hash, key, param, m_chopblanks_input, row, bindingtype,
                                                           *key.parameterTranslator, key.parameterFunction, buffer);
}

TROBIX_Retcode ParseInfo::decideVolume(std::uint32_t& volumeid, const std::uint32_t* levelvolumes,
                                       bool& localonly) const {
  const std::size_t levels = m_partitionparaminfos.size();
  Vote inlineVotes[kInlineVotes];
  std::vector<Vote> heapVotes;
  Vote* votes = inlineVotes;
  if (levels > kInlineVotes) {
    heapVotes.resize(levels);
    votes = heapVotes.data();
  }
  std::size_t voted = 0;
  for (std::size_t level = 0; level < levels; ++level) {
    const std::uint32_t volume = levelvolumes[level];
    if (volume == 0) continue;
    std::size_t at = 0;
    while (at < voted && votes[at].volume < volume) ++at;
    if (at < voted && votes[at].volume == volume) {
      ++votes[at].count;
      continue;
    }
    for (std::size_t i = voted; i > at; --i) votes[i] = votes[i - 1];
    votes[at] = Vote{volume, 1};
    ++voted;
  }
  std::uint32_t best = 0;
  std::uint32_t maximum = 0;
  for (std::size_t i = 0; i < voted; ++i) {
    if (votes[i].count > maximum) {
      best = votes[i].volume;
      maximum = votes[i].count;
    } else if (votes[i].count == maximum) {
      const std::uint32_t pair[2] = {votes[i].volume, best};
      m_connection.getRandomVolumeID(best, pair, 2);
    }
  }
  volumeid = best;
  localonly = voted == 1;
  if (TraceOStream* os = connectionTraceStream(m_connection.runtime, kTraceDistribution))
    *os << "VOLUME ID(DECIDED):" << best << ", LOCAL ONLY:" << (localonly ? 1 : 0) << viz::endl;
  return best != 0 ? TROBIX_OK : TROBIX_NOT_OK;
}

TROBIX_Retcode ParseInfo::computeVolumeID(std::uint32_t& volumeid, const PreparedStatement& input, std::int64_t row,
                                          std::uint64_t bindingtype, viz::string& buffer, bool& localonly) const {
  const std::size_t levels = m_partitionparaminfos.size();
  std::uint32_t inlineVolumes[kInlineVotes];
  std::vector<std::uint32_t> heapVolumes;
  std::uint32_t* levelvolumes = inlineVolumes;
  if (levels > kInlineVotes) {
    heapVolumes.resize(levels);
    levelvolumes = heapVolumes.data();
  }
  for (std::size_t level = 0; level < levels; ++level) {
    levelvolumes[level] = 0;
    const std::vector<PartitionParamInfo>& keys = m_partitionparaminfos[level];
    const std::vector<std::uint32_t>& partitions = m_partitionassignments[level];
    const std::uint32_t n = static_cast<std::uint32_t>(partitions.size());
    // A level without partitions has nothing to fold its keys into.
    if (keys.empty() || n == 0) continue;
    std::uint32_t folded = 0;
    for (const PartitionParamInfo& key : keys) {
      std::uint32_t hash = 0;
      if (!keyHash(hash, key, keyParameter(key, input), row, bindingtype, buffer)) return TROBIX_NOT_OK;
      folded = fold(folded, hash, m_partitiondivisors[level]);
    }
    levelvolumes[level] = partitions[folded];
  }
  return decideVolume(volumeid, levelvolumes, localonly);
}

void ParseInfo::computeVolumeIDs(std::uint32_t* volumes, const PreparedStatement& input, std::int64_t first,
                                 std::size_t count, std::uint64_t bindingtype, viz::string& buffer) const {
  const std::size_t levels = m_partitionparaminfos.size();
  bool localonly = false;
  if (levels > kInlineVotes) {
    for (std::size_t i = 0; i < count; ++i)
      if (computeVolumeID(volumes[i], input, first + static_cast<std::int64_t>(i), bindingtype, buffer,
                          localonly) != TROBIX_OK)
        volumes[i] = 0;
    return;
  }
  // Each step runs over all rows of a block before the next: the rows'
  // chains of render, hash, fold and lookup are independent, so the
  // processor overlaps them instead of waiting on one row's at a time.
  for (std::size_t done = 0; done < count; done += kBlockRows) {
    const std::size_t rows = std::min(kBlockRows, count - done);
    const std::int64_t base = first + static_cast<std::int64_t>(done);
    std::uint32_t levelvolumes[kBlockRows][kInlineVotes];
    bool failed[kBlockRows] = {};
    std::uint32_t hashes[kBlockRows] = {};
    std::uint32_t folded[kBlockRows];
    for (std::size_t level = 0; level < levels; ++level) {
      for (std::size_t i = 0; i < rows; ++i) levelvolumes[i][level] = 0;
      const std::vector<PartitionParamInfo>& keys = m_partitionparaminfos[level];
      const std::vector<std::uint32_t>& partitions = m_partitionassignments[level];
      const std::uint32_t n = static_cast<std::uint32_t>(partitions.size());
      if (keys.empty() || n == 0) continue;
      const PartitionDivisor& divisor = m_partitiondivisors[level];
      for (std::size_t i = 0; i < rows; ++i) folded[i] = 0;
      for (const PartitionParamInfo& key : keys) {
        const Parameter& param = keyParameter(key, input);
        for (std::size_t i = 0; i < rows; ++i)
          if (!failed[i])
            failed[i] = !keyHash(hashes[i], key, param, base + static_cast<std::int64_t>(i), bindingtype, buffer);
        for (std::size_t i = 0; i < rows; ++i) folded[i] = fold(folded[i], hashes[i], divisor);
      }
      for (std::size_t i = 0; i < rows; ++i) levelvolumes[i][level] = partitions[folded[i]];
    }
    for (std::size_t i = 0; i < rows; ++i)
      if (failed[i] || decideVolume(volumes[done + i], levelvolumes[i], localonly) != TROBIX_OK) volumes[done + i] = 0;
  }
}

ClientConnectionID ParseInfo::selectPhysicalConnection(std::uint32_t volumeid, Error& error) {
  const ClientConnectionID session = m_connection.selectPhysicalConnection(volumeid, isUpdate(), error);
  if (session == 0 && error.getTotalErrorCount() == 0) error.assign(m_connection.error());
  return session;
}

bool ParseInfo::isSessionOfVolume(ClientConnectionID session, std::uint32_t volumeid) const {
  return session != 0 && m_connection.getPhysicalConnections().getConnectionByVolumeID(volumeid) == session;
}

}  // namespace TROBIX
