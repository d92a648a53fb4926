#pragma once
// TROBIX::ConnectKey: every connect property a caller may give, by the name
// the readers look it up by. A reader of the connect properties (or of the
// session URI, which carries them) names its key from here, so this is the
// whole list: the guides' tables of connect properties list exactly these
// keys, and the suite fails when a reader looks up a key missing here.
//
// The TLS keys are read by the crypto layer under its own names
// (Crypto::Configuration::cSsl...), which must stay equal to the ones here;
// the suite checks that too. Keys the connection writes for itself (what it
// reports back, such as CONNECTIONID) are not connect properties and are not
// listed.

namespace TROBIX {
namespace ConnectKey {

// Session transport and TLS.
constexpr char ENCRYPT[] = "ENCRYPT";                // TLS for every session
constexpr char sslValidateCertificate[] = "sslValidateCertificate";  // check the server's certificate
constexpr char sslHostNameInCertificate[] = "sslHostNameInCertificate";  // the name the certificate must carry
constexpr char sslKeyStore[] = "sslKeyStore";        // the client's key file
constexpr char sslTrustStore[] = "sslTrustStore";    // the trusted certificates
constexpr char sslCreateSelfSignedCertificate[] = "sslCreateSelfSignedCertificate";  // fill an empty key store
constexpr char sslCryptoProvider[] = "sslCryptoProvider";  // the TLS library
constexpr char PACKETSIZE[] = "PACKETSIZE";          // size of the request packet, above 1 MiB only

// Connecting.
constexpr char CONNECTTIMEOUT[] = "CONNECTTIMEOUT";  // milliseconds for the whole connect
constexpr char NODECONNECTTIMEOUT[] = "NODECONNECTTIMEOUT";  // milliseconds for opening one host
constexpr char KEY[] = "KEY";                        // secure user store entry with address, user, password
constexpr char VIRTUALHOSTNAME[] = "VIRTUALHOSTNAME";  // host name under which the store entry is looked up
constexpr char DATABASENAME[] = "DATABASENAME";      // database of a multi-database system
constexpr char RECONNECT[] = "RECONNECT";            // reopen a dropped session on the next call
constexpr char LOCALE[] = "LOCALE";                  // client locale sent at logon
constexpr char ASSOCIATEDCONNECTIONID[] = "ASSOCIATEDCONNECTIONID";  // connection id sent at logon

// Sessions and statements.
constexpr char AUTOCOMMIT[] = "AUTOCOMMIT";          // starting auto-commit mode
constexpr char CURRENTSCHEMA[] = "CURRENTSCHEMA";    // schema the sessions start in
constexpr char CS[] = "CS";                          // short name of CURRENTSCHEMA
constexpr char SQLMODE[] = "SQLMODE";                // INTERNAL or ZEMKALO compatibility
constexpr char DISTRIBUTION[] = "DISTRIBUTION";      // how statements are routed among the hosts
constexpr char PARTITIONSELECTSTRATEGY[] = "PARTITIONSELECTSTRATEGY";  // which host a partitioned statement takes
constexpr char SPLITBATCHCOMMANDS[] = "SPLITBATCHCOMMANDS";  // split an array over the partitions' hosts
constexpr char SPLITBATCHTHRESHOLD[] = "SPLITBATCHTHRESHOLD";  // rows below which an array is not split
constexpr char NONTRANSACTIONALPREPARE[] = "NONTRANSACTIONALPREPARE";  // prepare outside the transaction
constexpr char SCROLLABLERESULT[] = "SCROLLABLERESULT";  // ask for scrollable results
constexpr char COLUMNARRESULT[] = "COLUMNARRESULT";  // ask for results column by column
constexpr char ROWSLOTIMAGERESULT[] = "ROWSLOTIMAGERESULT";  // ask for results in row slots
constexpr char COMPLETEARRAYEXECUTION[] = "COMPLETEARRAYEXECUTION";  // always on (set by connect)
constexpr char LARGENUMBEROFPARAMETERSUPPORT[] = "LARGENUMBEROFPARAMETERSUPPORT";  // always on (set by connect)
constexpr char TABLEOUTPUTPARAMETERSUPPORT[] = "TABLEOUTPUTPARAMETERSUPPORT";  // ask for table output parameters
constexpr char DESCRIBETABLEOUTPUTPARAMETER[] = "DESCRIBETABLEOUTPUTPARAMETER";  // ask for their descriptions

// Values.
constexpr char DATAFORMATSUPPORT[] = "DATAFORMATSUPPORT";  // data format level of the wire values
constexpr char COMPATIBLEMETADATA[] = "COMPATIBLEMETADATA";  // metadata in the compatible types
constexpr char DISABLEDATETOCHARACTER[] = "DISABLEDATETOCHARACTER";  // keep timestamps out of KUVOTIMEFORMAT
constexpr char KUVOTIMEFORMAT[] = "KUVOTIMEFORMAT";  // date and time texts in digits only
constexpr char VARCHARMODE[] = "VARCHARMODE";        // KUVO: the server's varchar mode
constexpr char CHOPBLANKS[] = "CHOPBLANKS";          // trailing blanks cut from fetched text
constexpr char CHOPBLANKSINPUT[] = "CHOPBLANKSINPUT";  // trailing blanks cut from bound text
constexpr char SPACEOPTION[] = "SPACEOPTION";        // empty bound text sent as one blank
constexpr char SIMULATE_NODATAFOUND[] = "SIMULATE_NODATAFOUND";  // 100 for a change of no rows
constexpr char REPORTDECFLOATSCALE[] = "REPORTDECFLOATSCALE";  // scale of decimal floats in metadata
constexpr char DECIMALPOINTSEPARATOR[] = "DECIMALPOINTSEPARATOR";  // separator of a number bound as text
constexpr char SPATIALTYPES[] = "SPATIALTYPES";      // spatial types described as such, not VARBINARY

}  // namespace ConnectKey
}  // namespace TROBIX
