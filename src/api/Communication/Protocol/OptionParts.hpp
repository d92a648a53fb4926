#pragma once
// The small option parts: commit options, transaction flags, statement and
// session context, client context, database connect info, profile, fetch
// options, command info and LOB flags. Each is an OptionsPart over its own
// key enumeration (encoding in OptionsPart.hpp). Their writers append whole
// options and count each one; PI_BUFFER_FULL when an option does not fit,
// and a writer of several options stops at the first failing one. Readers
// give the absent result named at each when the option is missing or cut
// short.

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/OptionsPart.hpp"

namespace Communication {
namespace Protocol {

class CommitOptionsPart : public OptionsPart<CommitOptionsEnum> {
 public:
  using OptionsPart::OptionsPart;
  PI_Retcode addHoldCursorOverCommit(bool value) noexcept {
    return counted(addBoolOption(CommitOption_HoldCursorOverCommit, value));
  }
  bool getHoldCursorOverCommit() noexcept { return flag(CommitOption_HoldCursorOverCommit); }

 private:
  bool flag(CommitOptionsEnum key) noexcept { return findOption(key) == PI_OK && getOptionBoolValue(); }
};

// Transaction state changes reported in a reply. Each flag reader is false
// when its key is absent or its value byte lies beyond the data.
class TransactionFlagPart : public OptionsPart<TransactionFlagEnum> {
 public:
  using OptionsPart::OptionsPart;

  bool isRolledBack() noexcept { return flag(TransactionFlag_RolledBack); }
  bool isCommitted() noexcept { return flag(TransactionFlag_Committed); }
  // The new isolation level (an INT option); 0 when absent.
  int getNewIsolationLevel() noexcept;
  bool getDDLAutoCommit() noexcept { return flag(TransactionFlag_DDLCommitModeChanged); }
  bool isWriteTransactionStarted() noexcept { return flag(TransactionFlag_WriteTransactionStarted); }
  bool isNoWriteTransactionStarted() noexcept { return flag(TransactionFlag_NoWriteTransactionStarted); }
  bool isSessionClosingTransactionErrror() noexcept { return flag(TransactionFlag_SessionClosingTransactionErrror); }

  PI_Retcode setRolledBack() noexcept { return counted(addBoolOption(TransactionFlag_RolledBack, true)); }
  PI_Retcode setCommitted() noexcept { return counted(addBoolOption(TransactionFlag_Committed, true)); }
  PI_Retcode setNewIsolationLevel(int level) noexcept {
    return counted(addIntOption(TransactionFlag_NewIsolationLevel, level));
  }
  PI_Retcode setDDLCommitMode(bool autoCommit) noexcept {
    return counted(addBoolOption(TransactionFlag_DDLCommitModeChanged, autoCommit));
  }
  PI_Retcode setWriteTransactionStarted() noexcept {
    return counted(addBoolOption(TransactionFlag_WriteTransactionStarted, true));
  }
  PI_Retcode setNoWriteTransactionStarted() noexcept {
    return counted(addBoolOption(TransactionFlag_NoWriteTransactionStarted, true));
  }
  PI_Retcode setSessionClosingTransactionErrror() noexcept {
    return counted(addBoolOption(TransactionFlag_SessionClosingTransactionErrror, true));
  }

 private:
  // The value byte at offset + 2, non-zero is true.
  bool flag(TransactionFlagEnum key) noexcept { return findOption(key) == PI_OK && getOptionBoolValue(); }
};

class StatementContextPart : public OptionsPart<StatementContextEnum> {
 public:
  using OptionsPart::OptionsPart;

  // The sequence info's bytes and length; null when absent or cut short.
  const unsigned char* getStatementSequenceInfo(unsigned& length) noexcept;
  // The server's processing time (BIGINT); 0 when absent.
  long getServerProcessingTime() noexcept;
  const unsigned char* getSchemaName(unsigned& length) noexcept;
  // Writes the statement sequence info as a BSTRING option, counted.
  PI_Retcode setStatementContextInfo(const unsigned char* sequenceInfo, unsigned length) noexcept {
    return counted(addBinaryOption(StatementContext_StatementSequenceInfo, sequenceInfo, length));
  }
};

class SessionContextPart : public OptionsPart<SessionContextEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Appends PrimaryConnectionID (INT), PrimaryHostName (STRING),
  // PrimaryHostPortNumber (INT), AnchorConnectionID (INT), AnchorHostName
  // (STRING), AnchorHostPortNumber (INT), each counted; stops at the first
  // failing write and returns its result.
  PI_Retcode addPrimarySessionInfo(int primaryConnectionID, const char* primaryHostName,
                                   unsigned primaryHostNameLength, int primaryPortNumber, int anchorConnectionID,
                                   const char* anchorHostName, unsigned anchorHostNameLength,
                                   int anchorPortNumber) noexcept;
};

class ClientContextPart : public OptionsPart<ClientContextOptionsEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Appends the three zero-terminated texts, without terminators, as STRING
  // options ClientVersion, ClientType and ClientApplicationProgramm, each
  // counted; a null text is written empty.
  PI_Retcode addClientContext(const char* clientVersion, const char* clientType,
                              const char* clientApplicationProgram) noexcept;
};

class DBConnectInfoPart : public OptionsPart<DBConnectInfoEnum> {
 public:
  using OptionsPart::OptionsPart;
  // PI_NOT_OK for a name longer than an option can carry.
  PI_Retcode addDatabaseName(const char* name, unsigned long length) noexcept;
  PI_Retcode addHost(const char* host, int length) noexcept;
  PI_Retcode addPort(int port) noexcept { return counted(addIntOption(DBConnectInfo_Port, port)); }
  PI_Retcode addOnCorrectDatabase(bool value) noexcept {
    return counted(addBoolOption(DBConnectInfo_OnCorrectDatabase, value));
  }
};

// Send and receive times of the previous round trip; written with -1 and
// overwritten in place just before the packet is sent.
class ProfilePart : public OptionsPart<ProfileElementEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Appends SendTime and ReceiveTime, each BIGINT -1, each counted.
  PI_Retcode addProfileElements() noexcept;
  // The BIGINT value of `key`; PI_NO_DATA_FOUND when absent.
  PI_Retcode getProfileElement(ProfileElementEnum key, long& value) noexcept;
};

class FetchOptionsPart : public OptionsPart<FetchOptionsEnum> {
 public:
  using OptionsPart::OptionsPart;
  // PI_OK with the position (0 when the value is cut short), or
  // PI_NO_DATA_FOUND.
  PI_Retcode getFetchPosition(long& position) noexcept;
};

class CommandInfoPart : public OptionsPart<CommandInfoEnum> {
 public:
  using OptionsPart::OptionsPart;
  // Appends LineNumber (INT) and SourceModul (STRING), each counted.
  PI_Retcode addCommandInfo(const char* source, unsigned sourcLen, int lineNo) noexcept;
  // Reads both; PI_NO_DATA_FOUND when either is absent or cut short.
  PI_Retcode getCommandInfo(const unsigned char*& source, unsigned& length, int& lineNo) noexcept;
};

class LOBFlagPart : public OptionsPart<LOBFlagEnum> {
 public:
  using OptionsPart::OptionsPart;
  PI_Retcode addImplicitStreaming(bool value) noexcept {
    return counted(addBoolOption(LOBFlag_ImplicitStreaming, value));
  }
  bool getImplicitStreaming() noexcept {
    return findOption(LOBFlag_ImplicitStreaming) == PI_OK && getOptionBoolValue();
  }
};

}  // namespace Protocol
}  // namespace Communication
