#pragma once
// TROBIX::ParseInfo: the client's record of one prepared SQL statement: its
// text, the function code the server reported, the statement id valid on
// each session, one translator per parameter and per result column from the
// prepare reply, and the volumes that hold the statement's table. The
// column translators describe a query's result before it runs, so the
// parse information is the query's result-set metadata.
//
// Created anew by every prepare and owned by its prepared statement; it sends
// nothing itself (the statement drops its ids). One thread at a time.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSetMetaData.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace Communication {
namespace Protocol {
struct RawParameterMetaData;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class Connection;
class Error;
class PreparedStatement;
struct Parameter;

namespace Conversion {
class Translator;
class TranslatorItem;
class ValueMetaData;
struct NameBytes;
}  // namespace Conversion

class ParseInfo : public ResultSetMetaData {
 public:
  struct MdxTag {};
  // One key column of a partition level: the wire entry and the translator
  // of its parameter (owned by the parse information).
  struct PartitionParamInfo : Communication::Protocol::PartitionParameterInfo {
    Conversion::Translator* parameterTranslator = nullptr;
  };
  // The remainder by a level's partition count `n` (0: none), by two
  // multiplications instead of a division per row: with magic = ceil(2^64 / n),
  // value % n is the high 64 bits of (magic * value mod 2^64) * n, for every
  // 32-bit value.
  struct PartitionDivisor {
    explicit PartitionDivisor(std::uint32_t n) : n(n), magic(n == 0 ? 0 : ~std::uint64_t{0} / n + 1) {}
    std::uint32_t remainder(std::uint32_t value) const {
      const std::uint64_t fraction = magic * value;
      const std::uint64_t low = (fraction & 0xFFFFFFFFu) * n;
      return static_cast<std::uint32_t>(((fraction >> 32) * n + (low >> 32)) >> 32);
    }
    std::uint32_t n;
    std::uint64_t magic;
  };

  // `connection` must outlive the object. Raise viz::bad_alloc.
  ParseInfo(Connection& connection, const EncodedString& sql, Communication::Protocol::FunctionCodeEnum functioncode);
  // A statement the server will not prepare: executed directly each time.
  ParseInfo(Connection& connection, const EncodedString& sql, const MdxTag&);
  ParseInfo(const ParseInfo&) = delete;
  ParseInfo& operator=(const ParseInfo&) = delete;

  // The next parameter from one row of a parameter metadata part. False,
  // nothing changed, when the factory refused its type (error in `err`).
  // Raises viz::bad_alloc.
  bool addParameter(const Communication::Protocol::RawParameterMetaData& metadata,
                    const Conversion::NameBytes& name, Conversion::TranslatorItem& citem, Error& err);
  // The next result column; false when the factory refused it.
  bool addColumn(Conversion::Translator* translator);

  // The id valid on `clientConnectionID`; the nil id (session 0) when the
  // statement is not prepared there.
  const StatementID& getStatementID(ClientConnectionID clientConnectionID) const;
  // Replaces the id of the same session, else appends. Raises viz::bad_alloc.
  void setStatementID(const StatementID& id);
  const viz::vector<StatementID>& getStatementIDs() const { return m_statementids; }
  // Forgets the id of `clientConnectionID` (dropped on the server), so
  // that the statement is prepared there again before it runs there.
  void removeStatementID(ClientConnectionID clientConnectionID);

  // The volume ids of a table-location part (4 bytes each, little-endian);
  // entries beyond `partlength` bytes are ignored.
  void setLocations(const unsigned char* data, unsigned long count, unsigned int partlength);
  void clearLocation();
  // The volumes of a partition information part; `isfirsttime` replaces
  // what was known. A hash part naming volume 0 or a parameter outside the
  // statement drops all routing data; a part whose records do not lie
  // within its bytes adds nothing.
  void setPartitionInformation(const Communication::Protocol::PartitionInformationPart& part, bool isfirsttime);
  Communication::Protocol::PartitionMethodEnum getPartitionMethod() const { return m_partitionmethod; }
  const std::set<std::uint32_t>& getLocations() const { return m_location; }

  // The volume that holds row `row` of `input`'s bindings (`bindingtype`
  // 0 column-wise, else the row size) of a hash-partitioned statement:
  // each level's key values hashed and folded into a partition, whose
  // volume gets the level's vote; the most votes win, ties drawn at random.
  // TROBIX_OK with `volumeid` and `localonly` (exactly one volume voted);
  // TROBIX_NOT_OK when no volume came out (both set to 0 and false), or
  // when a key value has no text or asks for data at execute (both left as
  // they were). `buffer` is scratch space kept across rows. Records no
  // error; the parse information and the bindings must not change meanwhile.
  TROBIX_Retcode computeVolumeID(std::uint32_t& volumeid, const PreparedStatement& input, std::int64_t row,
                                 std::uint64_t bindingtype, viz::string& buffer, bool& localonly) const;
  // The volumes of rows `first` .. `first` + `count` - 1 into `volumes`
  // (`count` entries): what computeVolumeID gives each, 0 where it gives
  // TROBIX_NOT_OK, ties drawn in row order. Independent rows' work overlaps.
  void computeVolumeIDs(std::uint32_t* volumes, const PreparedStatement& input, std::int64_t first,
                        std::size_t count, std::uint64_t bindingtype, viz::string& buffer) const;
  // The hash of one key value by its column's attribute character, the
  // host type and (character text) `trimming`; false when that pair has no
  // text or the value none. Of `translator` only length and fraction count.
  static bool computeHash(std::uint32_t& hashvalue, const Communication::Protocol::PartitionParameterInfo& paraminfo,
                          const Parameter& param, bool trimming, std::int64_t row, std::uint64_t bindingtype,
                          const Conversion::ValueMetaData& translator, int extractionfunction, viz::string& buffer);
  const std::vector<std::vector<PartitionParamInfo>>& getPartitionParamInfos() const { return m_partitionparaminfos; }

  // The session a statement runs on, chosen over its locations by the
  // connection's strategy; 0 with the error set when there is none.
  ClientConnectionID selectPhysicalConnection(Error& error);
  // The session of volume `volumeid` when statement distribution applies,
  // else the primary session; 0 with the error set when there is none.
  ClientConnectionID selectPhysicalConnection(std::uint32_t volumeid, Error& error);
  // True when `session` is the session of volume `volumeid`.
  bool isSessionOfVolume(ClientConnectionID session, std::uint32_t volumeid) const;
  // Writes go to sessions that may take part in a write transaction.
  bool isUpdate() const;

  unsigned int getParameterCount() const { return static_cast<unsigned>(m_parameters.size()); }
  // 1-based; null outside.
  Conversion::Translator* getParameterTranslator(unsigned int index) const {
    return index == 0 ? nullptr : m_parameters.at(index - 1);
  }
  std::uint32_t getColumnCount() const override { return static_cast<std::uint32_t>(m_columns.size()); }
  // 1-based; null outside.
  Conversion::Translator* getColumnTranslator(std::size_t index) const override {
    return index == 0 ? nullptr : m_columns.at(index - 1);
  }
  const CodePage* getCodePage() const override { return nullptr; }
  Conversion::TranslatorCollection& getColumns() { return m_columns; }
  // The columns an execute reply described anew: `columns` and the
  // collection of the parse information exchange their translators (with
  // their ownership), so that `columns` holds the old ones for its owner to
  // free. False, nothing exchanged, when `columns` is that collection or
  // comes from another allocator.
  bool takeColumns(Conversion::TranslatorCollection& columns);
  std::uint32_t getInputParameterCount() const { return m_inputparametercount; }
  std::uint32_t getOutputParameterCount() const { return m_outputparametercount; }
  // The wire types of the output and input/output parameters, in order.
  const viz::vector<std::uint8_t>& getOutputParameterTypes() const { return m_outputparametertypes; }
  Communication::Protocol::FunctionCodeEnum getFunctionCode() const { return m_functioncode; }
  bool isQuery() const { return isQuery(m_functioncode); }
  static bool isQuery(Communication::Protocol::FunctionCodeEnum code);
  bool hasLOB() const { return m_hasLOB; }
  bool isExecDirectOnly() const { return m_execdirectonly; }
  const EncodedString& getSQL() const { return m_sql; }
  // Whether the text names a password, so that its values are kept out of
  // every trace: found once here, since each request of the statement asks.
  bool hasSecretValues() const { return m_secretvalues; }
  // The same for a statement's parse information `info`; a statement not
  // prepared (null) has no values to keep secret.
  static bool valuesAreSecret(const ParseInfo* info) { return info != nullptr && info->hasSecretValues(); }

 private:
  Connection& m_connection;
  EncodedString m_sql;
  Communication::Protocol::FunctionCodeEnum m_functioncode;
  viz::vector<StatementID> m_statementids;
  std::uint32_t m_inputparametercount = 0;
  std::uint32_t m_outputparametercount = 0;
  viz::vector<std::uint8_t> m_outputparametertypes;
  Conversion::TranslatorCollection m_parameters;
  Conversion::TranslatorCollection m_columns;
  bool m_hasLOB = false;
  std::set<std::uint32_t> m_location;
  std::uint32_t m_currentlocationindex = 0xFFFFFFFFu;  // none chosen yet
  Communication::Protocol::PartitionMethodEnum m_partitionmethod = Communication::Protocol::PartitionMethod_None;
  // Per hash part: the volume of partition k + 1 at k (0: not assigned; as
  // many entries as distinct partition numbers, the divisor of the keys'
  // hashes), and the key parameters. Dense, so that routing a row looks its
  // partition up without a search.
  std::vector<std::vector<std::uint32_t>> m_partitionassignments;
  std::vector<std::vector<PartitionParamInfo>> m_partitionparaminfos;
  // Per level, its partition count's divisor; never fewer than levels.
  std::vector<PartitionDivisor> m_partitiondivisors;
  bool m_execdirectonly;
  // The winner of the levels' votes (`levelvolumes`, one per level, 0 for
  // none), as computeVolumeID returns it; its line goes to `trace` unless
  // null. Shared by the single-row and block forms.
  TROBIX_Retcode decideVolume(std::uint32_t& volumeid, const std::uint32_t* levelvolumes, bool& localonly,
                              TraceOStream* trace) const;
  // Trailing blanks of character keys are not hashed (CHOPBLANKSINPUT).
  const bool m_chopblanks_input;
  const bool m_secretvalues;
};

}  // namespace TROBIX
