// The volume of a row of a hash-partitioned statement, from its key values.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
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

// How the values of one key are hashed: the renderer its column's attribute
// and its parameter's host type choose, and where the binding keeps its
// rows. Settled once, then used for one row or a run of rows while the
// bindings stay as they are.
class KeyRoute {
 public:
  // `column` null: no value of the key has a text.
  KeyRoute(unsigned char attribute, const Parameter& param, bool trimming, std::uint64_t bindingtype,
           const Conversion::ValueMetaData* column, int function)
      : m_param(param),
        m_bindingtype(bindingtype),
        m_indicators(param, static_cast<TROBIX_Length>(bindingtype)),
        m_trimming(trimming),
        m_function(function) {
    if (column != nullptr) choose(attribute, *column);
  }

  // The hash of row `row`'s value, NULL included; false when it has no text
  // or asks for data at execute.
  bool hash(std::uint32_t& hash, std::int64_t row, viz::string& buffer) const {
    switch (indicated(hash, row)) {
      case routing::kRowHashPending:
        return render(hash, row, buffer);
      case routing::kRowHashDone:
        return true;
      default:
        return false;
    }
  }

  // hash() for each pending row `first` + i, i below `count`: its hash into
  // `hashes[i]` and `states[i]` done, or none. Integer renderers take the
  // whole run in one call.
  void hashRows(std::uint32_t* hashes, routing::RowHash* states, std::int64_t first, std::size_t count,
                viz::string& buffer) const {
    for (std::size_t i = 0; i < count; ++i)
      if (states[i] == routing::kRowHashPending) states[i] = indicated(hashes[i], first + static_cast<std::int64_t>(i));
    if (m_integer.rows != nullptr) {
      m_integer.rows(m_data, first, count, m_fraction, hashes, states);
      return;
    }
    for (std::size_t i = 0; i < count; ++i)
      if (states[i] == routing::kRowHashPending)
        states[i] = render(hashes[i], first + static_cast<std::int64_t>(i), buffer) ? routing::kRowHashDone
                                                                                     : routing::kRowHashNone;
  }

  // The hash of row `row`'s value by the renderer alone.
  bool render(std::uint32_t& hash, std::int64_t row, viz::string& buffer) const {
    if (m_integer.one != nullptr) return m_integer.one(hash, m_data.at(row), m_fraction);
    try {
      return m_render(hash, *this, row, buffer);
    } catch (const viz::bad_alloc& e) {
      // A value that cannot be converted for want of memory routes like one
      // that has no text.
      e.mark_processed();
      buffer.clear();
      return false;
    }
  }

 private:
  using Render = bool (*)(std::uint32_t& hash, const KeyRoute& key, std::int64_t row, viz::string& buffer);

  void choose(unsigned char attribute, const Conversion::ValueMetaData& column);
  // What row `row`'s indicator settles: NULL's hash (done), data at execute
  // (none), else the value is to be rendered (pending).
  routing::RowHash indicated(std::uint32_t& hash, std::int64_t row) const {
    const TROBIX_Length* indicator = m_indicators.at(row);
    // A length, the common case, settles nothing.
    if (indicator == nullptr || *indicator >= 0) return routing::kRowHashPending;
    if (isDataAtExecute(indicator)) return routing::kRowHashNone;
    if (*indicator != -1) return routing::kRowHashPending;
    hash = ValueHash::nullHash;
    return routing::kRowHashDone;
  }
  // Integer host values by the integer renderer, with `fraction` zeros
  // after a point (checked against a column of `length`).
  void integers(int length, int fraction) {
    if (routing::integerFraction(length, fraction)) {
      m_integer = routing::integerHashingOf(m_param.m_hosttype);
      m_data = Conversion::impl::DataLocator(m_param, static_cast<TROBIX_Length>(m_bindingtype));
      m_fraction = fraction;
    }
  }

  static bool none(std::uint32_t&, const KeyRoute&, std::int64_t, viz::string&) { return false; }

  const Parameter& m_param;
  const std::uint64_t m_bindingtype;
  const Conversion::impl::IndicatorLocator m_indicators;
  // Only the integer renderers read the rows here; the others locate their
  // own.
  Conversion::impl::DataLocator m_data;
  const bool m_trimming;
  const int m_function;
  Render m_render = none;
  routing::IntegerHashing m_integer{nullptr, nullptr};
  int m_length = 0;
  int m_fraction = 0;
};

void KeyRoute::choose(unsigned char attribute, const Conversion::ValueMetaData& column) {
  const TROBIX_HostType type = m_param.m_hosttype;
  const int fraction = column.fraction;
  const bool text = type == TROBIX_HOSTTYPE_ASCII || type == TROBIX_HOSTTYPE_UTF8 || isUcs2(type);
  const Render integralDouble = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string&) {
    return compute_hash_integral_double(h, k.m_param, row, k.m_bindingtype);
  };
  const Render integerText = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string& buffer) {
    return integerTextHash(h, k.m_param, row, k.m_bindingtype, buffer);
  };
  const Render character = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string& buffer) {
    return compute_hash_character(h, k.m_param, row, k.m_bindingtype, k.m_trimming, buffer);
  };
  const Render raw = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string&) {
    return compute_hash_raw(h, k.m_param, row, k.m_bindingtype);
  };
  switch (attribute) {
    case 'I':  // INT
      if (isIntegerHostType(type)) return integers(0, 0);
      if (type == TROBIX_HOSTTYPE_DOUBLE) m_render = integralDouble;
      if (text || type == TROBIX_HOSTTYPE_CESU8) m_render = integerText;
      if (type == TROBIX_HOSTTYPE_DECIMAL)
        m_render = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string&) {
          return compute_decimal_integer_hash(h, k.m_param, row, k.m_bindingtype);
        };
      return;
    case 'B':  // FIXED
      if (isIntegerHostType(type)) return integers(column.getLength(), fraction);
      if (type == TROBIX_HOSTTYPE_DOUBLE && fraction == 0) m_render = integralDouble;
      if (text) {
        m_fraction = fraction;
        if (fraction == 0) {
          m_render = integerText;
        } else if (fraction == Conversion::ValueMetaData::kFloatingFraction) {
          m_render = none;
        } else if (type == TROBIX_HOSTTYPE_UCS2_BE) {
          m_render = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string& buffer) {
            return compute_hash_decimal_ucs2_be(h, k.m_param, row, k.m_bindingtype, k.m_fraction, buffer);
          };
        } else if (type == TROBIX_HOSTTYPE_UCS2_LE) {
          m_render = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string& buffer) {
            return compute_hash_decimal_ucs2_le(h, k.m_param, row, k.m_bindingtype, k.m_fraction, buffer);
          };
        } else {
          m_render = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string& buffer) {
            return compute_hash_decimal_ascii(h, k.m_param, row, k.m_bindingtype, k.m_fraction, buffer);
          };
        }
      }
      if (type == TROBIX_HOSTTYPE_DECIMAL) {
        m_length = column.getLength();
        m_fraction = fraction == Conversion::ValueMetaData::kFloatingFraction ? 0 : fraction;
        m_render = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string&) {
          return compute_decimal_decimal_hash(h, k.m_param, k.m_length, k.m_fraction, row, k.m_bindingtype);
        };
      }
      return;
    case 'F':  // FLOAT
      if (type >= TROBIX_HOSTTYPE_UINT1 && type <= TROBIX_HOSTTYPE_INT4) integers(0, 0);
      return;
    case 'C':  // FIXEDSTRING
    case 'S':  // STRING
    case 'V':  // TEXT
      if (isIntegerHostType(type)) return integers(0, 0);
      if (type == TROBIX_HOSTTYPE_DOUBLE) m_render = integralDouble;
      if (text) m_render = character;
      if (attribute == 'S' && type == TROBIX_HOSTTYPE_BINARY) m_render = raw;
      return;
    case 'R':  // RAW
      if (type == TROBIX_HOSTTYPE_BINARY) m_render = raw;
      return;
    case '@':  // LONGDATE
      m_render = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string&) {
        return dateHash(h, k.m_param, row, k.m_bindingtype, true, k.m_function);
      };
      return;
    case 's':  // SECONDDATE
      m_render = [](std::uint32_t& h, const KeyRoute& k, std::int64_t row, viz::string&) {
        return dateHash(h, k.m_param, row, k.m_bindingtype, false, k.m_function);
      };
      return;
    default:
      return;
  }
}

KeyRoute keyRoute(const ParseInfo::PartitionParamInfo& key, const PreparedStatement& input, bool trimming,
                  std::uint64_t bindingtype) {
  return KeyRoute(key.attributeType, keyParameter(key, input), trimming, bindingtype, key.parameterTranslator,
                  key.parameterFunction);
}

// The volume with the most of a row's level votes (`levelvolumes`, 0 for
// none) and how many volumes voted; ties drawn at random. Kept out of line:
// the one-level rows that skip it then pay for no frame of its size.
[[gnu::noinline]] std::uint32_t tallyVotes(const Connection& connection, const std::uint32_t* levelvolumes,
                                           std::size_t levels, std::size_t& voted) {
  Vote inlineVotes[kInlineVotes];
  std::vector<Vote> heapVotes;
  Vote* votes = inlineVotes;
  if (levels > kInlineVotes) {
    heapVotes.resize(levels);
    votes = heapVotes.data();
  }
  voted = 0;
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
      best = pair[connection.random().below(2)];
    }
  }
  return best;
}

// Out of line, so that an untraced row's decision needs no frame for it.
[[gnu::noinline]] void traceDecision(TraceOStream& trace, std::uint32_t volume, bool localonly) {
  trace << "VOLUME ID(DECIDED):" << volume << ", LOCAL ONLY:" << (localonly ? 1 : 0) << viz::endl;
}

}  // namespace

bool ParseInfo::computeHash(std::uint32_t& hashvalue, const P::PartitionParameterInfo& paraminfo,
                            const Parameter& param, bool trimming, std::int64_t row, std::uint64_t bindingtype,
                            const Conversion::ValueMetaData& translator, int extractionfunction,
                            viz::string& buffer) {
  return KeyRoute(paraminfo.attributeType, param, trimming, bindingtype, &translator, extractionfunction)
      .render(hashvalue, row, buffer);
}

TROBIX_Retcode ParseInfo::decideVolume(std::uint32_t& volumeid, const std::uint32_t* levelvolumes, bool& localonly,
                                       TraceOStream* trace) const {
  const std::size_t levels = m_partitionparaminfos.size();
  std::size_t voted = 0;
  std::uint32_t best = 0;
  if (levels == 1) {
    // One level's volume is the only vote: nothing to count or draw.
    best = levelvolumes[0];
    voted = best != 0 ? 1 : 0;
  } else {
    best = tallyVotes(m_connection, levelvolumes, levels, voted);
  }
  volumeid = best;
  localonly = voted == 1;
  if (trace != nullptr) traceDecision(*trace, best, localonly);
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
      if (!keyRoute(key, input, m_chopblanks_input, bindingtype).hash(hash, row, buffer)) return TROBIX_NOT_OK;
      folded = fold(folded, hash, m_partitiondivisors[level]);
    }
    levelvolumes[level] = partitions[folded];
  }
  return decideVolume(volumeid, levelvolumes, localonly,
                      connectionTraceStream(m_connection.runtime, kTraceDistribution));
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
  // Each key runs over all rows of a block before the next, then each
  // level's lookup, then the decisions: the rows' chains of render, hash,
  // fold and lookup are independent, so the processor overlaps them instead
  // of waiting on one row's at a time. The keys' renderers and bindings,
  // and the trace, are settled per block.
  TraceOStream* const trace = connectionTraceStream(m_connection.runtime, kTraceDistribution);
  for (std::size_t done = 0; done < count; done += kBlockRows) {
    const std::size_t rows = std::min(kBlockRows, count - done);
    const std::int64_t base = first + static_cast<std::int64_t>(done);
    std::uint32_t levelvolumes[kBlockRows][kInlineVotes];
    // Pending while a row's keys hash; none from its first key without a
    // hash on.
    routing::RowHash states[kBlockRows];
    for (std::size_t i = 0; i < rows; ++i) states[i] = routing::kRowHashPending;
    std::uint32_t hashes[kBlockRows];
    std::uint32_t folded[kBlockRows];
    for (std::size_t level = 0; level < levels; ++level) {
      const std::vector<PartitionParamInfo>& keys = m_partitionparaminfos[level];
      const std::vector<std::uint32_t>& partitions = m_partitionassignments[level];
      const std::uint32_t n = static_cast<std::uint32_t>(partitions.size());
      if (keys.empty() || n == 0) {
        for (std::size_t i = 0; i < rows; ++i) levelvolumes[i][level] = 0;
        continue;
      }
      const PartitionDivisor& divisor = m_partitiondivisors[level];
      for (std::size_t i = 0; i < rows; ++i) folded[i] = 0;
      for (const PartitionParamInfo& key : keys) {
        keyRoute(key, input, m_chopblanks_input, bindingtype).hashRows(hashes, states, base, rows, buffer);
        // The first key's sum is its remainder alone.
        const bool firstkey = &key == &keys.front();
        for (std::size_t i = 0; i < rows; ++i) {
          if (states[i] != routing::kRowHashDone) continue;
          folded[i] = firstkey ? divisor.remainder(hashes[i]) : fold(folded[i], hashes[i], divisor);
          states[i] = routing::kRowHashPending;
        }
      }
      for (std::size_t i = 0; i < rows; ++i) levelvolumes[i][level] = partitions[folded[i]];
    }
    for (std::size_t i = 0; i < rows; ++i)
      if (states[i] == routing::kRowHashNone ||
          decideVolume(volumes[done + i], levelvolumes[i], localonly, trace) != TROBIX_OK)
        volumes[done + i] = 0;
  }
}

ClientConnectionID ParseInfo::selectPhysicalConnection(std::uint32_t volumeid, Error& error) {
  const ClientConnectionID session = SessionRouting::selectPhysicalConnection(m_connection, volumeid, isUpdate(), error);
  // Without any session the connection's error is the last failed
  // reconnect's, not this selection's: the caller decides then.
  if (session == 0 && error.getTotalErrorCount() == 0 && m_connection.getPhysicalConnections().isConnected())
    error.assign(m_connection.error());
  return session;
}

bool ParseInfo::isSessionOfVolume(ClientConnectionID session, std::uint32_t volumeid) const {
  return session != 0 && m_connection.getPhysicalConnections().getConnectionByVolumeID(volumeid) == session;
}

}  // namespace TROBIX
