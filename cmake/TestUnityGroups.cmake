# Written by cmake/unity_groups.py: the test sources that compile together
# (see there). A test source not listed here compiles on its own.

set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Authentication/Catalog/AbstractCatalogInfo_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Common/Common_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Configuration/DefaultConfiguration_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Error_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Name_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/AllocationFailure_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/Codec_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/ManagerAcceptor_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/Manager_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodAcceptors_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodSCRAMAcceptor_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodSCRAM_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodToken_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/Token_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/SessionCookie/SessionCookieManager_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/fuzz/AcceptorManager_test.cpp
  TARGET_DIRECTORY Authentication_test PROPERTIES UNITY_GROUP Authentication_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/FakeLibrary_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/GSS/Oid_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodGSSAcceptor_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodGSSInitiator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodGSSLookups_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodGSSManagers_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodGSSSpnego_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/Manager/MethodGSS_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Authentication/fuzz/ScramReply_test.cpp
  TARGET_DIRECTORY Authentication_test PROPERTIES UNITY_GROUP Authentication_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Container/impl/SafePointerHolder_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/Assert_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/SystemError_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/TraceStream_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Diagnose/impl/TraceTopic_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Execution/impl/Context_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Execution/impl/RunOnce_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Execution/impl/Thread_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/IO/FileAccess/impl/PathNames_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/IO/FileAccess/impl/SimpleFile_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/Barrier_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/Mutex_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/ReadWriteLock_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SystemEvent_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SystemMutex_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/Synchronization/impl/SystemSemaphore_test.cpp
  TARGET_DIRECTORY BasisClient_test PROPERTIES UNITY_GROUP BasisClient_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/Environment_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/Memory_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/ProcessExecution_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/SysTime_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/System/impl/SystemCallsUNIX_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/fuzz/Timestamp_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/Crash_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/Random_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/StringFunctions_test.cpp
  ${PROJECT_SOURCE_DIR}/src/BasisClient/impl/TimerText_test.cpp
  TARGET_DIRECTORY BasisClient_test PROPERTIES UNITY_GROUP BasisClient_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Crypto/Common/Buffer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Common/ErrorCodes_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Common/Exception_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Configuration/ClientConfiguration_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Configuration/DefaultConfiguration_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/AllocationFailure_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/HMAC_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/RNG_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/SCRAM_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/AmbrelcipherLib_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/AmbrelcipherProvider_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/OpenSSLProvider_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/OpenSSL_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/Provider_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/Ambrelcipher/Engine_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/Engine_test.cpp
  TARGET_DIRECTORY Crypto_test PROPERTIES UNITY_GROUP Crypto_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Crypto/Configuration/Configuration_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Primitive/MAC_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/ZemCryptoLib_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/Provider/ZemCryptoProvider_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/Filter_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/ZemCrypto/Engine_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/Ambrelcipher/Certificate_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/Ambrelcipher/FileBasedCertificateStore_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/CertificateStore_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/ZemCrypto/CertificateStore_test.cpp
  TARGET_DIRECTORY Crypto_test PROPERTIES UNITY_GROUP Crypto_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Crypto/Configuration/ConnectionSettings_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/MemoryEngine_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/SSL/OpenSSL/Engine_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/OpenSSL/CertificateStore_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/OpenSSL/Certificate_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Crypto/X509/ZemCrypto/Certificate_test.cpp
  TARGET_DIRECTORY Crypto_test PROPERTIES UNITY_GROUP Crypto_test_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/Configuration_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/SecureStore_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_configuration_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_convert_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_copy_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_files_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_format_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_list_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_lock_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_messages_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_read_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_walk_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/SecureStore/impl/vystqwdl_write_test.cpp
  TARGET_DIRECTORY Interfaces_SecureStore_impl_test PROPERTIES UNITY_GROUP Interfaces_SecureStore_impl_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ChunkCompression_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ChunkPlacement_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ChunkSerializer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ChunkTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabChunkWriter_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabRequestParts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabRequestSegment_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/ItabRowBookkeeping_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/KuvoTypes_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/Kuvo/SeparateHeaderChunk_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_Kuvo_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_Kuvo_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/CancelTarget_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectOptions_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionConnect_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionDropOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionDrop_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionFlags_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionItem_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionKerberos_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionLOBs_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/WriteLOBCopy_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_connection_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_connection_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionReconnectFlag_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionReconnectSettings_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionReconnect_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionRequests_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionSettings_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionTopology_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/ConnectionTransactionSessions_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/Connection_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/Environment_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/InvalidReplyTrace_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_connection_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_connection_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/IsolationLevel_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/KeepAliveLOBHost_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/LOBHost_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/LOBTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/LOB_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/LogonRecord_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/NegotiatedFeatures_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/PacketCache_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/PhysicalConnectionSet_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/RequestPacket_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/connection/SessionSettings_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_connection_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_connection_test_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/AllocationCount_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/AlphanumTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/BinaryBooleanLongdate_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/BinaryTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/BooleanTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/CharacterInput_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/ConverterMap_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DataConversion_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DataTypes_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DateTimeEncoding_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DateTimeTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DecimalTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/Decimal_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/FloatOutputConverter_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/FloatTranslators_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/GenericTranslator_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DateTimeParsing_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/DecimalOutputConverter_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/IntegerDateTimeTranslators_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/IntegerOutputConverter_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/IntegerTranslators_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/KuvoStreamTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/KuvoStructTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/KuvoTracePrinters_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/LegacyTextOutput_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/OutputConverterRoutines_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/SeconddateTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TextOutput_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TimestampTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TranslatorCollection_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TranslatorInput_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TranslatorOutput_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/KuvoDateTimeInput_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/LongdateTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/RepeatedReads_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/StringTranslatorConversions_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/StringTranslatorInput_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TableTranslator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/Translator_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_test_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/LongdateText_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/StringTranslatorOutput_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_test_4)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/StringOutputConverter_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/conversion/TimestampTextInput_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_conversion_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_conversion_test_5)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/CallTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/ErrorData_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/ErrorNumbers_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/TraceFormatters_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/TraceWriter_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_errortrace_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_errortrace_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/Error_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/errortrace/Runtime_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_errortrace_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_errortrace_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/TraceSecrets_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/fuzz/KuvoDialogues_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/fuzz/LOBRead_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/fuzz/PartitionRouting_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/fuzz/ReplyCheck_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectLogonValues_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/DirectExecuteOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/HandlesOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/Handles_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/LOBHandle_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/PendingStatementOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/PreparedExecuteOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/RowViewOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/SharedConnectionOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ValuesThroughHandlesOnServer_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionAnchorlessRouting_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionCancel_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionEndWarning_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionExportedReconnect_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionLifecycle_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionRoundTrip_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionSessionEndedInTransaction_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionThreadedRecovery_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionTransaction_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_test_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/SharedConnectionEnds_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/SharedConnectionStress_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_test_4)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/CharacterReadsOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/MalformedTextOnServer_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_test_5)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/NarrowBufferReadsOnServer_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_test_6)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/ConnectionLostTransaction_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/TraceSwitchOnServer_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_test_7)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/RepeatedReadsOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/RowSetLOBHandlesOutlivedOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/handles/RowSetLOBsOnServer_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_handles_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_handles_test_8)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/KeepAliveLOBs_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/LocatorID_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/TranslatorFactory_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/TranslatorPutData_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/lob/WriteLOB_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_lob_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_lob_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/FetchChunk_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/FetchInfo_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/HeapColumnarData_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/HeapResultSetPart_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/HeapRowSlotData_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSetImages_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSetMetaData_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ResultSet_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/RowSet_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_resultset_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_resultset_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/LOBContent_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/ValueReaders_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/fuzz/RowSlot_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_resultset_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_resultset_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/resultset/fuzz/ResultRows_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_resultset_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_resultset_test_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ClientRuntimeTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ClientSettings_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ConnectProperties_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/runtime/ReplyReader_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_runtime_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_runtime_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/BatchPreparedStatement_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ConnectionXa_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/DataAtExecuteDescriptor_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/DateTimeParametersOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ItabOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ItabParameter_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ItabTransfer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ItabWriterReader_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/KuvoDialoguesOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/KuvoStructOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/OutputValues_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ParameterTraceOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ParameterTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ParseInfoRouting_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ParseInfo_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedArray_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ResultLayoutsOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ResultSetReuseOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/TransactionLockOrder_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_statement_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_statement_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PartitionKeyText_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedDataAtExecute_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedLOBStreamFailures_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedLOBStreams_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedLOBs_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedNoSession_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedOutput_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedPartitionRouting_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedReprepare_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedRouting_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedSplitThreads_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedStatementTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedTransactionThreads_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedWriteLOBWarnings_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ReconnectUnderWay_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ReplyKindsOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ServerAnswersOnServer_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_statement_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_statement_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ConnectionEnlistment_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ConnectionLOBsServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/DateTimeColumnsOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/PreparedSplit_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/RequestCarriedParts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/ResultSetOnServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/RowStatusCollection_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/RowsAffectedCounts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/SplitBufferPool_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/SplitFailedStart_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/SplitReplacedSession_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementCursorHost_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementKeptSegment_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementReply_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementServer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/StatementSettings_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/statement/Statement_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_statement_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_statement_test_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/Address_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/AsciiRuns_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/CharacterEncoding_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/EncodedString_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/EncodingDescriptors_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/FormattedOutput_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/SequenceBounds_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/StringEncodingTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/Ucs2Routines_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/Utf8Routines_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/fuzz/EncodedString_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_support_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_support_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/ConversionMatrix_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/support/SimpleClientSocket_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_support_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_support_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/HostDictionary_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/LocationManager_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/ResultSetID_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_topology_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_topology_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/Location_test.cpp
  ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/impl/topology/Transaction_test.cpp
  TARGET_DIRECTORY Interfaces_TROBIX_impl_topology_test PROPERTIES UNITY_GROUP Interfaces_TROBIX_impl_topology_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/DataBufferWriting_test.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/DataBuffer_test.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/fuzz/DataBufferImage_test.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/impl/DataBufferMemoryManager_test.cpp
  ${PROJECT_SOURCE_DIR}/src/UnifiedTable/impl/DbMetadata_test.cpp
  TARGET_DIRECTORY UnifiedTable_test PROPERTIES UNITY_GROUP UnifiedTable_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ClientErrorCodes_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ConnectOptionsPart_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ConnectionURI_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/DataParts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/EnumerationsTraceViz_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/EnumerationsTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ErrorPart_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/KuvoParts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/LOBParts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/MetadataParts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/OptionParts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/OptionsPart_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/PacketTraceViz_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/PacketTrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/Packet_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ParametersPart_test.cpp
  TARGET_DIRECTORY api_Communication_Protocol_test PROPERTIES UNITY_GROUP api_Communication_Protocol_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/Part_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/ReplyValidate_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/SegmentPartBuilders_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/fuzz/ConnectionUri_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/fuzz/PartReaders_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/Communication/Protocol/fuzz/ReplyWalker_test.cpp
  TARGET_DIRECTORY api_Communication_Protocol_test PROPERTIES UNITY_GROUP api_Communication_Protocol_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/kardo/fuzz/Decoders_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/contloct_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/nlsui1_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/nlsui5_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/nlsui5prnt_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/flat/zemstr_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_aux_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_cty_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_mem_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_prnt_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_put_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/i18n/zemu16/u16_str_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/dptrc/dptrace_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/dptrc/dptrcent_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxx_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxfast_test.cpp
  TARGET_DIRECTORY kardo_test PROPERTIES UNITY_GROUP kardo_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/dptrc/zemxxpr_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxenc_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/ha/haxxhmac_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/perf/pfclock_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/rscp/rscpsca7_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/thr/thrtsd_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/thr/thrxx_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/vyst/vystdes_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/krn/vyst/vyststoc_test.cpp
  ${PROJECT_SOURCE_DIR}/src/kardo/src/sec/rng/rngxx_test.cpp
  TARGET_DIRECTORY kardo_test PROPERTIES UNITY_GROUP kardo_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/testserver/TestServer_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Logon_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ResultSet_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Prepared_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Procedures_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Hooks_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Session_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ImageWriters_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/Xa_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/LobBank_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/ItabCodec_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/StreamScripts_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/FaultProxy_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/X509Logon_test.cpp
  ${PROJECT_SOURCE_DIR}/testserver/KerberosLogon_test.cpp
  TARGET_DIRECTORY trobix_testserver_test PROPERTIES UNITY_GROUP trobix_testserver_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/adp_string_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/allocator_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/containers_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/error_code_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/exception_print_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/exception_serialize_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/ios_base_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/istream_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/c_locale_glibc2_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/codecvt_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/collate_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/ctype_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/locale_byname_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/locale_catalog_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/locale_test.cpp
  TARGET_DIRECTORY viz_test PROPERTIES UNITY_GROUP viz_test_1)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/holders_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/messages_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/num_get_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/time_facets_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/message_list_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/sstream_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/standard_streams_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/stdexcept_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/strstream_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/viz_except_core_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/ext/buffer_stream_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/hashtable_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/memlib/instrset_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/memlib/memcpy_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/memlib/strlen_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/rng_test.cpp
  TARGET_DIRECTORY viz_test PROPERTIES UNITY_GROUP viz_test_2)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/monetary_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/std_streambuf_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/string_add_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/string_ops_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/string_storage_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/itoa_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/strtod_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/time_parse_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/time_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/tree_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/unicode_test.cpp
  TARGET_DIRECTORY viz_test PROPERTIES UNITY_GROUP viz_test_3)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/locale/num_put_float_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/impl/dtoa_test.cpp
  TARGET_DIRECTORY viz_test PROPERTIES UNITY_GROUP viz_test_4)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/ostream_test.cpp
  ${PROJECT_SOURCE_DIR}/src/viz/base/impl/streambuf_test.cpp
  TARGET_DIRECTORY viz_test PROPERTIES UNITY_GROUP viz_test_5)
