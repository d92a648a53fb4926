# Written by cmake/unity_groups.py: the library sources that compile together
# (see there). A library source not listed here compiles on its own.

set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Authentication/Catalog/AbstractCatalogInfo.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Common/Allocator.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Common/Buffer.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Common/Error.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Common/Random.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Common/Tracing.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Configuration/DefaultConfiguration.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Context.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Credential.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Error.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Manager.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Name.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Oid.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/Codec.cpp
  TARGET_DIRECTORY Authentication PROPERTIES UNITY_GROUP Authentication_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/Manager.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/ManagerAcceptor.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/ManagerChecker.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/Method.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodGSS.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodSAML.cpp
  TARGET_DIRECTORY Authentication PROPERTIES UNITY_GROUP Authentication_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodSCRAM.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodSessionCookie.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodToken.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodX509Internal.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodZemLogon.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/Token.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/SAML/AbstractSAMLAuthenticator.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/SessionCookie/SessionCookieManager.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/ZemLogon/AbstractZemLogonManager.cpp
  TARGET_DIRECTORY Authentication PROPERTIES UNITY_GROUP Authentication_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Container/impl/FastRegistry.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Container/impl/SafePointerHolder.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/Assert.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/DiagTopic.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/PendingException.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/SystemError.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/TraceException.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/TraceStream.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/TraceTopic.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Execution/impl/Context.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Execution/impl/ContextState.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Execution/impl/RunOnce.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Execution/impl/Thread.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Execution/impl/Yield.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/IO/FileAccess/impl/DirectoryIterator.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/IO/FileAccess/impl/FileAccessText.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/IO/FileAccess/impl/PathNames.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/IO/FileAccess/impl/SimpleFile.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/Barrier.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/Deadline.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/LockOwner.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/Mutex.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/ReadWriteLock.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SpinLock.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SystemCondVariable.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SystemEvent.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SystemMutex.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/Environment.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/Memory.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/ProcessExecution.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/ProcessID.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/SysTime.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/SystemCallsUNIX.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/BasisDefines.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/Crash.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/Random.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/StringFunctions.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/Timer.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/TimerZone.cpp
  TARGET_DIRECTORY BasisClient PROPERTIES UNITY_GROUP BasisClient_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SystemRWLock.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SystemSemaphore.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/TimerText.cpp
  TARGET_DIRECTORY BasisClient PROPERTIES UNITY_GROUP BasisClient_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Crypto/CertAdm/PSEStore.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Common/Allocator.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Common/Buffer.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Common/ErrorCodes.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Common/Exception.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Common/Tracing.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Configuration/ClientConfiguration.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Configuration/Configuration.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Configuration/ConnectionSettings.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Configuration/DefaultConfiguration.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/EntropyPool.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/HMAC.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/MD5.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/SCRAM.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/SHA1.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/SHA256.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/AmbrelcipherLib.cpp
  TARGET_DIRECTORY Crypto PROPERTIES UNITY_GROUP Crypto_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/AmbrelcipherProvider.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/OpenSSL.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/OpenSSLProvider.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/Provider.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/ZemCryptoLib.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/Ambrelcipher/Context.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/Ambrelcipher/Engine.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/Context.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/Engine.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/LibraryEngine.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/MemoryEngine.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/OpenSSL/CipherSuiteNames.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/OpenSSL/Context.cpp
  TARGET_DIRECTORY Crypto PROPERTIES UNITY_GROUP Crypto_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/ZemCryptoProvider.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/Filter.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/OpenSSL/Engine.cpp
  TARGET_DIRECTORY Crypto PROPERTIES UNITY_GROUP Crypto_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/ZemCrypto/Context.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/ZemCrypto/Engine.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/Ambrelcipher/Certificate.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/Ambrelcipher/CertificateStoreImpl.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/Ambrelcipher/FileBasedCertificateStore.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/CertificateStore.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/ClientUse.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/CollectedData.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/DnsName.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/OpenSSL/Certificate.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/OpenSSL/StoreFile.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/TrustStorage.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/ZemCrypto/Certificate.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/ZemCrypto/CertificateStore.cpp
  TARGET_DIRECTORY Crypto PROPERTIES UNITY_GROUP Crypto_4)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/Configuration.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/SecureStore.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/SecureStoreErrors.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_configuration.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_convert.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_copy.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_files.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_keys.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_list.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_lock.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_messages.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_payload.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_read.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_record.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_state.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_walk.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_write.cpp
  TARGET_DIRECTORY Interfaces_SecureStore_impl PROPERTIES UNITY_GROUP Interfaces_SecureStore_impl_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ChunkCompression.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ChunkPlacement.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ChunkTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabChunkWriter.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabReplyReader.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabRequestParts.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabRequestSegment.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabRowBookkeeping.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/KuvoTypes.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/SeparateHeaderChunk.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_Kuvo PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_Kuvo_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/CancelTarget.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ClientInfo.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/CommunicationRecord.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectAttempt.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectAttemptHosts.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectOptions.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/Connection.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionCancel.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionConnect.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionDrop.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionFlags.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionItem.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionLifecycle.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_connection PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_connection_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionRequestState.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionRequests.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionRoundTrip.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionSettings.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionTopology.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionTransaction.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionXa.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/CursorTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/Environment.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/IsolationLevel.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/KeepAliveLOBHost.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_connection PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_connection_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/KeptSegment.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/LOBRequests.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/LogonRecord.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/NegotiatedFeatures.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/PhysicalConnection.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ReplySegment.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/RequestPacket.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/RequestPacketCache.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/RoundTripLock.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/SessionRouting.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/SessionSettings.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/StatementContextInfo.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/StatementPile.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ThreadErrors.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/TransactionState.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_connection PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_connection_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/AlphanumTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/BinaryDecimal.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/BinaryOutputConverter.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/BinaryTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/BooleanLongdateOutputConverters.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/BooleanTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/CharacterInput.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/ConversionErrors.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DataConversion.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DataTypes.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DateTimeEncoding.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DateTimeParsing.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DaydateTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/Decimal.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DecimalFloat.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DecimalOutputConverter.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DecimalTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/FloatOutputConverter.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/GenericTranslator.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/IntegerDateTimeTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/IntegerOutputConverter.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/IntegerTranslators.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/KuvoDateTimeInput.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/KuvoStreamHandle.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/KuvoStreamTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/KuvoStructTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/LegacyDateTimeFields.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/LegacyTextOutput.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/LongdateText.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/LongdateTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/NumberText.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/SQLNumeric.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/SeconddateTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/SecondtimeTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/StringOutputConverter.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/StringTranslatorConversions.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/StringTranslatorInput.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TableTranslator.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_4)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TimestampTextInput.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TimestampTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/Translator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TranslatorBase.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TranslatorCollection.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TranslatorInput.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/ValueMetaData.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/ValueReaders.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_5)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/BuildInfo.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/CallTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/Error.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/ErrorData.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/ErrorHandle.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/TraceController.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/TraceFormatters.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/TraceStreamHolder.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/TraceWriter.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_errortrace PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_errortrace_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionHandle.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionItemHandle.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/EnvironmentHandle.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ErrorHandles.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/LOBAndTableHandles.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/PreparedExecuteHandle.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/PreparedStatementHandle.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ResultSetHandle.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/RowViewHandle.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ValueHandles.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/KeepAliveLOBs.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/LOB.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/LOBContent.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/LOBHost.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/LOBTranslator.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/LocatorID.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/ReadLOB.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/ReadLOBTransfer.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/TranslatorFactory.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/WriteLOBCopy.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_lob PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_lob_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/FetchChunk.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/FetchInfo.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/HeapColumnarData.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/HeapResultSetPart.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/HeapRowSlotData.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/PositionUnit.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSet.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSetBinding.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_resultset PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_resultset_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSetImageValues.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSetMetaData.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSetNavigation.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSetNextAtHand.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/RowSet.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/RowSetLOBs.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/RowSetRow.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/StatementResultSet.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_resultset PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_resultset_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ClientCommunication.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ClientRuntime.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ClientRuntimeTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ClientSettings.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ConnectProperties.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ListedEnvironment.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/Profile.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ReplyReader.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/SingleThreadClientRuntime.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_runtime PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_runtime_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ClientRuntimeAuthenticate.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/SocketCommunication.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_runtime PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_runtime_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/BatchPreparedStatement.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/BatchStream.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ConnectionStatements.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/DataAtExecuteDescriptor.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ItabParameter.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ItabReader.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ItabTransfer.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ItabWriter.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_statement PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_statement_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/KuvoStreamDialogue.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/OutputValues.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ParameterTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ParseInfo.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ParseInfoRouting.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatement.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementBatch.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_statement PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_statement_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementItab.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementLOB.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementOutput.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementRouting.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementSplit.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/QueryText.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ReplyShapes.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ResultSetShm.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_statement PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_statement_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/RowStatusCollection.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/SplitBufferPool.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/Statement.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementCursorHost.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementExecutionContext.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementFailure.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementProfile.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementReply.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementSettings.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/WriteLOBRequest.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_statement PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_statement_4)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/Address.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/AddressText.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/CharacterEncoding.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/ClientSocket.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/ConversionMatrix.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/EncodedString.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/EncodingDescriptors.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/ReadAheadStream.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/ShownBytes.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/SimpleClientSocket.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/StringEncodingTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/UCExceptions.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/Ucs2CaseMap.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/Ucs2Routines.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/Utf8Routines.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/WellFormedText.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_support PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_support_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/HostDictionary.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/Location.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/LocationManager.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/PartitionKeyDates.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/PartitionKeyText.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/ResultSetID.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/SystemInfo.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/Transaction.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/TransactionToken.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_topology PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_topology_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/DataBuffer.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/DataBufferTools.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/DataBufferWriting.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/ValueClass.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/impl/DataBufferBlock.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/impl/DataBufferErrors.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/impl/DataBufferMemoryManager.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/impl/DbMetaInfo.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/impl/DbMetadata.cpp
  TARGET_DIRECTORY UnifiedTable PROPERTIES UNITY_GROUP UnifiedTable_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ClientErrorCodes.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ClientInfoPart.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ConnectOptionsPart.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ConnectionURI.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/DataParts.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/EnumerationsTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/EnumerationsTraceViz.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ErrorPart.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/KuvoParts.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/LOBParts.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/MetadataParts.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/MultiLineOptionsPart.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/OptionParts.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/OptionsPart.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/Packet.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/PacketTrace.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/PacketTraceViz.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ParametersPart.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/Part.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ReplySegmentParts.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/RequestSegmentParts.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/Segment.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/SqlTextMask.cpp
  TARGET_DIRECTORY api_Communication_Protocol PROPERTIES UNITY_GROUP api_Communication_Protocol_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/contloct.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/nlsui1.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/nlsui1env.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/nlsui5prnt.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/zemstr.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_OutCon.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_OutStr.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_cty.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_mem.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_prnt.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_put.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_str.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/dptrc/dptrcent.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/dptrc/zemxxpr.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxx.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxcrc32.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxenc.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxhmac.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxmd5.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxsha2.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxsha3.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxsha5.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxshaext.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/perf/pfclock.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/rscp/rscpsca7.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/thr/thrcsuxi.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/thr/thrxx.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/sec/rng/rngxxtim.cpp
  TARGET_DIRECTORY kardo PROPERTIES UNITY_GROUP kardo_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/nlsui1wrap.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/nlsui5.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_aux.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/dptrc/dptrace.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxsha1.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/thr/thrtsd.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/thr/thruxi.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/vyst/vystdes.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/vyst/vyststoc.cpp
  TARGET_DIRECTORY kardo PROPERTIES UNITY_GROUP kardo_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/testsupport/AllocationFailures.cpp
  ${PROJECT_SOURCE_DIR}/src/testsupport/CollectingStreambuf.cpp
  ${PROJECT_SOURCE_DIR}/src/testsupport/Hex.cpp
  ${PROJECT_SOURCE_DIR}/src/testsupport/Mutations.cpp
  TARGET_DIRECTORY testsupport PROPERTIES UNITY_GROUP testsupport_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/testserver/TestServer.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Channel.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Replies.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ScriptedClient.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Socket.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Database.cpp
  ${PROJECT_SOURCE_DIR}/testserver/DecimalArithmetic.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ExpressionTypes.cpp
  ${PROJECT_SOURCE_DIR}/testserver/SqlErrors.cpp
  TARGET_DIRECTORY trobix_testserver_lib PROPERTIES UNITY_GROUP trobix_testserver_lib_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/testserver/Text.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Types.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Procedures.cpp
  ${PROJECT_SOURCE_DIR}/testserver/TransactionFlags.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ColumnarWriter.cpp
  ${PROJECT_SOURCE_DIR}/testserver/RowSlotWriter.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Xa.cpp
  ${PROJECT_SOURCE_DIR}/testserver/SqlSessionXa.cpp
  TARGET_DIRECTORY trobix_testserver_lib PROPERTIES UNITY_GROUP trobix_testserver_lib_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/testserver/Parameters.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ImageLayouts.cpp
  TARGET_DIRECTORY trobix_testserver_lib PROPERTIES UNITY_GROUP trobix_testserver_lib_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/testserver/ServerXa.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Partitions.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Lobs.cpp
  ${PROJECT_SOURCE_DIR}/testserver/SqlSessionBatch.cpp
  ${PROJECT_SOURCE_DIR}/testserver/TestServerArguments.cpp
  ${PROJECT_SOURCE_DIR}/testserver/TestServerHolds.cpp
  TARGET_DIRECTORY trobix_testserver_lib PROPERTIES UNITY_GROUP trobix_testserver_lib_4)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/testserver/LobBank.cpp
  ${PROJECT_SOURCE_DIR}/testserver/SqlSessionLobs.cpp
  TARGET_DIRECTORY trobix_testserver_lib PROPERTIES UNITY_GROUP trobix_testserver_lib_5)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/testserver/TestServerSessions.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ItabCodec.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ItabLines.cpp
  ${PROJECT_SOURCE_DIR}/testserver/SqlSessionResults.cpp
  ${PROJECT_SOURCE_DIR}/testserver/StreamScripts.cpp
  ${PROJECT_SOURCE_DIR}/testserver/SqlSessionKuvo.cpp
  ${PROJECT_SOURCE_DIR}/testserver/SqlFence.cpp
  ${PROJECT_SOURCE_DIR}/testserver/SqlText.cpp
  ${PROJECT_SOURCE_DIR}/testserver/FaultProxy.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Catalog.cpp
  ${PROJECT_SOURCE_DIR}/testserver/X509Logon.cpp
  TARGET_DIRECTORY trobix_testserver_lib PROPERTIES UNITY_GROUP trobix_testserver_lib_6)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/Core.cpp
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/CoreCertificates.cpp
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/CoreProfiles.cpp
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/CorePseFile.cpp
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/CoreTls.cpp
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/RecordBuilders.cpp
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/Records.cpp
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/RecordsPse.cpp
  TARGET_DIRECTORY vazedizuruzo_core PROPERTIES UNITY_GROUP vazedizuruzo_core_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/Exports.cpp
  ${PROJECT_SOURCE_DIR}/standin/vazedizuruzo/OlderExports.cpp
  TARGET_DIRECTORY vazedizuruzo_exports PROPERTIES UNITY_GROUP vazedizuruzo_exports_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/VizCrashHandlers.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/VizMallocAllocator.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/adp_string.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/allocator.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/error_code.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/exception_print.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/exception_serialize.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/exception_types.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/global_allocators.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/holder_new.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/import.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/ios.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/ios_base.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/istream.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/c_locale_glibc2.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/codecvt.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/collate.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/ctype.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/facets_byname.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/locale.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/locale_byname.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/locale_catalog.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/locale_impl.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/messages.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/monetary.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/num_get.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/num_put.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/num_put_float.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/numpunct.cpp
  TARGET_DIRECTORY viz PROPERTIES UNITY_GROUP viz_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/time_facets.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/message_list.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/msg_write_stream.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/ostream.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/ostream_num.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/sstream.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/standard_streams.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/std_streambuf.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/string_add.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/string_ops.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/string_output.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/string_storage.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/string_throw.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/strstream.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/viz_error_codes.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/ext/buffer_stream.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/containers.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/dtoa.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/hashtable.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/itoa.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/memlib/instrset.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/memlib/memcpy.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/memlib/memset.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/memlib/strlen.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/rng.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/strtod.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/time_text.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/tree.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/unicode.cpp
  TARGET_DIRECTORY viz PROPERTIES UNITY_GROUP viz_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/new.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/memlib/memmove.cpp
  TARGET_DIRECTORY viz PROPERTIES UNITY_GROUP viz_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/ErrorClasses.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/ErrorKinds.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/DbApiNames.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/Connection.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/QueryExecutor.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/ExecuteMany.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/Fetch.cpp
  TARGET_DIRECTORY voredede PROPERTIES UNITY_GROUP voredede_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/DateTime.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/DecimalBytes.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/DecimalText.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/DecimalValues.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/Lob.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/LobColumns.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/TextEncoders.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/Utf16.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/Cesu8.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/ParameterLists.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/PythonDBAPI/InputForms.cpp
  TARGET_DIRECTORY voredede PROPERTIES UNITY_GROUP voredede_2)

# Test tooling, never shipped: in every build.
set_target_properties(testsupport PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
set_target_properties(vazedizuruzo_core PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
set_target_properties(vazedizuruzo_exports PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
# What ships: in the check builds only.
if(TROBIX_UNITY_LIBRARIES)
  set_target_properties(Authentication PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(BasisClient PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Crypto PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_SecureStore_impl PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_Kuvo PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_connection PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_conversion PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_errortrace PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_handles PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_lob PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_resultset PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_runtime PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_statement PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_support PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(Interfaces_TROBIX_impl_topology PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(UnifiedTable PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(api_Communication_Protocol PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(kardo PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(trobix_testserver_lib PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(viz PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set_target_properties(voredede PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endif()
