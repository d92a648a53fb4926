#pragma once
// `ConnectOptionsPart`: the capabilities and identities that client and
// server exchange at connect, as options keyed by ConnectOptionsEnum (the
// encoding is in OptionsPart.hpp).
//
// Each reader rewinds and scans for its key; an absent option, an unknown
// type code before it or a value cut short gives the absent result named at
// the reader. Each writer appends one option and counts it; PI_BUFFER_FULL
// (nothing written) when it does not fit.

#include "api/Communication/Protocol/Containers.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/OptionsPart.hpp"

namespace Communication {
namespace Protocol {

class ConnectOptionsPart : public OptionsPart<ConnectOptionsEnum> {
 public:
  ConnectOptionsPart() noexcept = default;
  explicit ConnectOptionsPart(RawPart* raw) noexcept : OptionsPart(raw) {}
  explicit ConnectOptionsPart(const Part& part) noexcept : OptionsPart(part) {}

  // ---- Readers ----
  // PI_OK with the value, or PI_NO_DATA_FOUND.
  PI_Retcode getConnectionID(int& connectionID) noexcept;
  PI_Retcode getAssociatedConnectionID(int& connectionID) noexcept;
  // The text and its length; null when absent, empty, negative in length or
  // reaching beyond the data.
  const char* getClientLocale(unsigned& length) noexcept;
  const char* getOSUser(unsigned& length) noexcept;
  // The last non-zero DataFormatVersion2, else the last DataFormatVersion,
  // else 0; an unknown type code ends the scan with what was found.
  int getDataFormat() noexcept;
  int getEngineDataFormat() noexcept;               // absent: 0
  DistributionMode getClientDistributionMode() noexcept;  // absent: DistributionMode_Off
  int getEndiannes() noexcept;                      // absent: Endianness_LittleEndian
  // When found: clears the set, copies min(stored length, 32) bytes when the
  // length is positive and within the data, and returns true. Absent: false,
  // set untouched.
  bool getColumnWiseResultSetSupport(DataTypeCodeSet& set) noexcept;
  bool getRowSlotImageResultSupport(DataTypeCodeSet& set) noexcept;
  bool getRowSlotImageParameterSupport(DataTypeCodeSet& set) noexcept;
  // The BOOLEAN option `key`; false when absent.
  bool getBooleanOption(ConnectOptionsEnum key) noexcept;

  bool getCompleteArrayExecution() noexcept { return getBooleanOption(ConnectOption_CompleteArrayExecution); }
  bool getSupportsLargeBulkOperations() noexcept { return getBooleanOption(ConnectOption_SupportsLargeBulkOperations); }
  bool getKuvoVarcharMode() noexcept { return getBooleanOption(ConnectOption_KuvoVarcharMode); }
  bool getSelectForUpdateSupported() noexcept { return getBooleanOption(ConnectOption_SelectForUpdateSupported); }
  bool getSplitBatchCommands() noexcept { return getBooleanOption(ConnectOption_SplitBatchCommands); }
  bool getUseTransactionFlagsOnly() noexcept { return getBooleanOption(ConnectOption_UseTransactionFlagsOnly); }
  bool getIgnoreUnknownParts() noexcept { return getBooleanOption(ConnectOption_IgnoreUnknownParts); }
  bool getTableOutputParameterMetadatSupported() noexcept {
    return getBooleanOption(ConnectOption_TableOutputParameterMetadataSupport);
  }
  bool getItabParameterSupported() noexcept { return getBooleanOption(ConnectOption_ItabParameter); }
  bool getScrollableResultSetSupport() noexcept { return getBooleanOption(ConnectOption_ScrollableResultSet); }
  bool getClientInfoNullValueSupport() noexcept { return getBooleanOption(ConnectOption_ClientInfoNullValueSupported); }
  bool getNonTransactionalPrepareSupported() noexcept { return getBooleanOption(ConnectOption_NonTransactionalPrepare); }
  bool getBdxEnabled() noexcept { return getBooleanOption(ConnectOption_BdxEnabled); }
  bool getUpdateTopologyAnywhere() noexcept { return getBooleanOption(ConnectOption_UpdateTopologyAnwhere); }
  bool getImplicitLobStreamingSupport() noexcept { return getBooleanOption(ConnectOption_ImplicitLobStreaming); }

  // Client levels 1, 4, 5, 6 and 7 stay; 0, 2, 3 and negative levels give
  // level 1; a level above 7 gives the engine maximum when that is lower,
  // else level 1.
  static DataFormatVersionEnum matchDataFormatVersion(DataFormatVersionEnum maxSupportedEngineFormat,
                                                      DataFormatVersionEnum clientDataFormat) noexcept;

  // ---- Writers: one counted option each ----
  PI_Retcode addConnectionID(int value) noexcept { return counted(addIntOption(ConnectOption_ConnectionID, value)); }
  PI_Retcode addCompleteArrayExecution(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_CompleteArrayExecution, value));
  }
  PI_Retcode addClientLocale(const char* value, unsigned length) noexcept {
    return counted(addStringOption(ConnectOption_ClientLocale, value, length));
  }
  PI_Retcode addSupportsLargeBulkOperations(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_SupportsLargeBulkOperations, value));
  }
  PI_Retcode addDistributionEnabled(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_DistributionEnabled, value));
  }
  PI_Retcode addPrimaryConnectionID(int value) noexcept {
    return counted(addIntOption(ConnectOption_PrimaryConnectionId, value));
  }
  PI_Retcode addPrimaryConnectionHost(const char* value, unsigned length) noexcept {
    return counted(addStringOption(ConnectOption_PrimaryConnectionHost, value, length));
  }
  PI_Retcode addPrimaryConnectionPort(int value) noexcept {
    return counted(addIntOption(ConnectOption_PrimaryConnectionPort, value));
  }
  PI_Retcode addLargeNumberOfParametersSupport(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_LargeNumberOfParametersSupport, value));
  }
  PI_Retcode addSystemID(const char* value, unsigned length) noexcept {
    return counted(addStringOption(ConnectOption_SystemID, value, length));
  }
  PI_Retcode addDataFormatVersion(int value) noexcept {
    return counted(addIntOption(ConnectOption_DataFormatVersion, value));
  }
  PI_Retcode addKuvoVarcharMode(bool value) noexcept { return counted(addBoolOption(ConnectOption_KuvoVarcharMode, value)); }
  PI_Retcode addSelectForUpdateSupported(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_SelectForUpdateSupported, value));
  }
  PI_Retcode addClientDistributionMode(DistributionMode mode) noexcept {
    return counted(addIntOption(ConnectOption_ClientDistributionMode, mode));
  }
  PI_Retcode addEngineDataFormatVersion(int value) noexcept {
    return counted(addIntOption(ConnectOption_EngineDataFormatVersion, value));
  }
  PI_Retcode addDistributionProtocolVersion(int value) noexcept {
    return counted(addIntOption(ConnectOption_DistributionProtocolVersion, value));
  }
  PI_Retcode addSplitBatchCommands(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_SplitBatchCommands, value));
  }
  PI_Retcode addUseTransactionFlagsOnly(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_UseTransactionFlagsOnly, value));
  }
  PI_Retcode addRowSlotImageParameterSupport(const DataTypeCodeSet& set) noexcept {
    return addTypeSet(ConnectOption_RowSlotImageParameter, set);
  }
  PI_Retcode addIgnoreUnknownParts(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_IgnoreUnknownParts, value));
  }
  PI_Retcode addTableOutputParameterMetadataSupported(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_TableOutputParameterMetadataSupport, value));
  }
  PI_Retcode addSupportsItabParameter(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_ItabParameter, value));
  }
  PI_Retcode addDescribeTableOutputParameterData(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_DescribeTableOutputParameter, value));
  }
  PI_Retcode addColumnWiseResultSupport(const DataTypeCodeSet& set) noexcept {
    return addTypeSet(ConnectOption_ColumnarResultSet, set);
  }
  PI_Retcode addScrollableResultSetSupport(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_ScrollableResultSet, value));
  }
  PI_Retcode addClientInfoNullValueSupported(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_ClientInfoNullValueSupported, value));
  }
  PI_Retcode addAssociatedConnectionID(int value) noexcept {
    return counted(addIntOption(ConnectOption_AssociatedConnectionID, value));
  }
  PI_Retcode addNonTransactionalPrepareSupport(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_NonTransactionalPrepare, value));
  }
  PI_Retcode addBdxEnabled(bool value) noexcept { return counted(addBoolOption(ConnectOption_BdxEnabled, value)); }
  PI_Retcode addOSUser(const char* value, unsigned length) noexcept {
    return counted(addStringOption(ConnectOption_OSUser, value, length));
  }
  PI_Retcode addRowSlotImageResultSupport(const DataTypeCodeSet& set) noexcept {
    return addTypeSet(ConnectOption_RowSlotImageResultSet, set);
  }
  PI_Retcode addEndianness(int value) noexcept { return counted(addIntOption(ConnectOption_Endianness, value)); }
  PI_Retcode addUpdateTopologyAnywhere(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_UpdateTopologyAnwhere, value));
  }
  PI_Retcode addImplicitLobStreamingSupport(bool value) noexcept {
    return counted(addBoolOption(ConnectOption_ImplicitLobStreaming, value));
  }

 private:
  // BSTRING of length 32 holding the set's bytes.
  PI_Retcode addTypeSet(ConnectOptionsEnum key, const DataTypeCodeSet& set) noexcept;
  // Finds `key` and reads it as INT; false when absent.
  bool findInt(ConnectOptionsEnum key, int& value) noexcept;
  const char* findString(ConnectOptionsEnum key, unsigned& length) noexcept;
  bool findTypeSet(ConnectOptionsEnum key, DataTypeCodeSet& set) noexcept;
};

}  // namespace Protocol
}  // namespace Communication
