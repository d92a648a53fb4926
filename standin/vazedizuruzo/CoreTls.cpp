// The stand-in core's TLS: OpenSSL connections over memory BIOs, and the
// error of each step as the client reads it.
#include "Core.hpp"
#include "CoreInternal.hpp"
#include "CoreObjects.hpp"
#include "Records.hpp"

#include <new>
#include <string>

namespace standin {

namespace {

// ---- TLS objects ----

struct Context {
  SSL_CTX* ctx = nullptr;
  // Copied into each connection when it is created; setVerify gives the value its meaning.
  int verifyMode = 0;
};

struct Connection {
  SSL* ssl = nullptr;
  Context* context = nullptr;
  int type = 0;
  // An SSL_ERROR_ value from the latest step that went through recordIo; lastIo translates it for
  // the client.
  int lastError = SSL_ERROR_NONE;
  // The peer's certificates as the library hands them out, made once.
  ZemCryptoRAW::SET_OF_Certificate* peer = nullptr;
  // The list from peerCertificates belongs to the connection, so it must not be used after
  // freeConnection.
  ~Connection() { freeCertificateSet(peer); }
};

// Records the outcome of one TLS step for SSL_check_last_io and, on a
// failure, the error number and text.
int recordIo(Connection& c, int rc) {
  // SSL_get_error looks at OpenSSL's error queue as well as rc, so it has to run before the queue
  // is drained below.
  c.lastError = rc > 0 ? SSL_ERROR_NONE : O(SSL_get_error)(c.ssl, rc);
  // A step that just needs more data ends in SSL_ERROR_WANT_READ and passes by here: it is no
  // failure, and the error texts stay as they were.
  if (c.lastError == SSL_ERROR_SSL || c.lastError == SSL_ERROR_SYSCALL) {
    const long verify = O(SSL_get_verify_result)(c.ssl);
    std::string text = drainOpenSSLErrors();
    // A rejected certificate gets its own error number, and the reason goes in front of whatever
    // OpenSSL had queued.
    if (verify != X509_V_OK) {
      text = std::string("certificate verification failed: ") + O(X509_verify_cert_error_string)(verify) +
             (text.empty() ? "" : "\n" + text);
      setTlsError(kTlsCertificateVerification, text);
    } else {
      setTlsError(kTlsGeneral, text.empty() ? std::string("TLS failure") : text);
    }
    setError(kErrorLibrary, lastTlsErrorText());
  }
  return rc;
}

}  // namespace

// ---- TLS ----

int newBio(void** bio) {
  *bio = memoryBio();
  return *bio != nullptr ? 1 : 0;
}
// Not for BIOs already given to setBios: the connection owns those and frees them.
int freeBio(void* bio) { return bio != nullptr ? O(BIO_free)(static_cast<BIO*>(bio)) : 0; }
int readBio(void* bio, void* buffer, int length) {
  const int n = O(BIO_read)(static_cast<BIO*>(bio), buffer, length);
  // An empty BIO and an error both come back as 0, so the caller sees just a count of bytes.
  return n > 0 ? n : 0;
}
int writeBio(void* bio, const void* buffer, int length) {
  return O(BIO_write)(static_cast<BIO*>(bio), buffer, length);
}

int newContext(void** context) {
  *context = nullptr;
  auto* c = new (std::nothrow) Context();
  if (c == nullptr) return 0;
  // TLS_method fits both roles and negotiates the version; setType chooses the role for each
  // connection.
  c->ctx = O(SSL_CTX_new)(O(TLS_method)());
  if (c->ctx == nullptr) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    delete c;
    return 0;
  }
  *context = c;
  return 1;
}

// Connections already made keep working, since each SSL holds its own reference to the SSL_CTX.
int freeContext(void* context) {
  auto* c = static_cast<Context*>(context);
  if (c == nullptr) return 0;
  O(SSL_CTX_free)(c->ctx);
  delete c;
  return 1;
}

namespace {
// The default branch serves 0x200, the one other bit that setVersionFlags passes in.
int versionOfBit(unsigned bit) {
  switch (bit) {
    case 0x40:
      return SSL3_VERSION;
    case 0x80:
      return TLS1_VERSION;
    case 0x100:
      return TLS1_1_VERSION;
    default:
      return TLS1_2_VERSION;
  }
}
}  // namespace

// Turns a set of version bits into a range from the lowest to the highest. Flags 0x280 give TLS
// 1.0 to TLS 1.2, and TLS 1.1 in between is allowed although its bit is not set. Where no version
// bit is set, 0 leaves both limits to the library.
int setVersionFlags(void* context, unsigned flags) {
  auto* c = static_cast<Context*>(context);
  unsigned lowest = 0, highest = 0;
  // The bits have to be listed in ascending order, as the first hit becomes the minimum and the
  // last one the maximum.
  for (unsigned bit : {0x40u, 0x80u, 0x100u, 0x200u}) {
    if ((flags & bit) == 0) continue;
    if (lowest == 0) lowest = bit;
    highest = bit;
  }
  const long minimum = lowest == 0 ? 0 : versionOfBit(lowest);
  // The "highest available" flag lifts the maximum to whatever the library
  // offers.
  const long maximum = (flags & 0x02) != 0 || highest == 0 ? 0 : versionOfBit(highest);
  if (O(SSL_CTX_ctrl)(c->ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, minimum, nullptr) != 1 ||
      O(SSL_CTX_ctrl)(c->ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, maximum, nullptr) != 1) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    return 0;
  }
  return 1;
}

// Loads the PSE into the context. OpenSSL takes its own references to the key and certificates, so
// the local Pse can free its own on return. A PSE without a key or own certificate only adds
// trusted certificates.
int setPse(void* context, const char* path) {
  auto* c = static_cast<Context*>(context);
  if (path == nullptr) {
    setTlsError(kTlsGeneral, "no PSE");
    return 0;
  }
  Pse pse;
  if (readPse(path, pse) != 0) {
    setTlsError(kTlsGeneral, lastErrorText());
    return 0;
  }
  bool ok = true;
  if (pse.key != nullptr && !pse.own.empty()) {
    // The leaf goes in first: the key is checked against it, and the chain certificates below
    // attach to it. The argument 1 makes OpenSSL take a reference to each of those.
    ok = O(SSL_CTX_use_certificate)(c->ctx, pse.own[0]) == 1 && O(SSL_CTX_use_PrivateKey)(c->ctx, pse.key) == 1;
    for (std::size_t i = 1; ok && i < pse.own.size(); ++i)
      ok = O(SSL_CTX_ctrl)(c->ctx, SSL_CTRL_CHAIN_CERT, 1, pse.own[i]) == 1;
  }
  X509_STORE* store = O(SSL_CTX_get_cert_store)(c->ctx);
  for (X509* t : pse.trusted) ok = ok && O(X509_STORE_add_cert)(store, t) == 1;
  if (!ok) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    return 0;
  }
  return 1;
}

// Affects connections created afterwards; an existing one is changed with setVerify.
int setContextVerify(void* context, int mode) {
  static_cast<Context*>(context)->verifyMode = mode;
  return 1;
}

int setCipherSuites(void* context, const char* suites) {
  // This list governs suites up to TLS 1.2; OpenSSL configures those of TLS 1.3 separately.
  if (suites == nullptr || O(SSL_CTX_set_cipher_list)(static_cast<Context*>(context)->ctx, suites) != 1) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    return 0;
  }
  return 1;
}

int getCipherSuites(void* context, void** suites, int* count) {
  const STACK_OF(SSL_CIPHER)* list = O(SSL_CTX_get_ciphers)(static_cast<Context*>(context)->ctx);
  const int n = list != nullptr ? stackCount(list) : 0;
  // count is the array's capacity on entry and the number stored on return: with 30 suites and
  // room for 10, the first 10 are stored and count stays 10. The entries belong to OpenSSL and are
  // not to be freed.
  const int room = *count;
  int i = 0;
  for (; i < n && i < room; ++i) suites[i] = const_cast<SSL_CIPHER*>(stackAt<const SSL_CIPHER>(list, i));
  *count = i;
  return 1;
}

const char* cipherSuiteName(void* suite) {
  return suite != nullptr ? O(SSL_CIPHER_get_name)(static_cast<const SSL_CIPHER*>(suite)) : nullptr;
}

int newConnection(void** connection, void* context) {
  *connection = nullptr;
  auto* ctx = static_cast<Context*>(context);
  auto* c = new (std::nothrow) Connection();
  if (c == nullptr || ctx == nullptr) {
    delete c;
    return 0;
  }
  c->ssl = O(SSL_new)(ctx->ctx);
  if (c->ssl == nullptr) {
    setTlsError(kTlsGeneral, drainOpenSSLErrors());
    delete c;
    return 0;
  }
  c->context = ctx;
  // Needs c->ssl, so it can only follow SSL_new.
  setVerify(c, ctx->verifyMode);
  *connection = c;
  return 1;
}

int freeConnection(void* connection) {
  auto* c = static_cast<Connection*>(connection);
  if (c == nullptr) return 0;
  O(SSL_free)(c->ssl);
  delete c;
  return 1;
}

// The connection takes over both BIOs and SSL_free releases them. The caller may go on using them
// to move bytes, but only until freeConnection.
int setBios(void* connection, void* readBio, void* writeBio) {
  auto* c = static_cast<Connection*>(connection);
  O(SSL_set_bio)(c->ssl, static_cast<BIO*>(readBio), static_cast<BIO*>(writeBio));
  return 1;
}

// Type 2 is the client and 3 the server. It has to be set before the handshake, because a context
// made with TLS_method implies no role.
int setType(void* connection, int type) {
  auto* c = static_cast<Connection*>(connection);
  if (type == 2) {
    O(SSL_set_connect_state)(c->ssl);
  } else if (type == 3) {
    O(SSL_set_accept_state)(c->ssl);
  } else {
    return 0;
  }
  c->type = type;
  return 1;
}

int setVerify(void* connection, int mode) {
  auto* c = static_cast<Connection*>(connection);
  // Only mode 3 makes OpenSSL verify the peer's certificate; other values turn verification off.
  O(SSL_set_verify)(c->ssl, mode == 3 ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  return 1;
}

// Over memory BIOs this usually takes several calls. While lastIo gives 4, the caller sends what
// the write BIO holds, puts the peer's answer into the read BIO and calls again.
int handshake(void* connection) {
  auto* c = static_cast<Connection*>(connection);
  return recordIo(*c, O(SSL_do_handshake)(c->ssl));
}

int lastIo(void* connection, int* cause) {
  auto* c = static_cast<Connection*>(connection);
  switch (c->lastError) {
    case SSL_ERROR_NONE:
      *cause = 0;
      break;
    case SSL_ERROR_WANT_READ:
      *cause = 4;
      break;
    case SSL_ERROR_WANT_WRITE:
      *cause = 5;
      break;
    case SSL_ERROR_ZERO_RETURN:
      *cause = 6;  // the peer closed the connection
      break;
    case SSL_ERROR_SYSCALL:
      *cause = 2;
      break;
    // Covers SSL_ERROR_SSL and the remaining codes.
    default:
      *cause = 1;
      break;
  }
  return 1;
}

int readRecord(void* connection, void* buffer, int length) {
  auto* c = static_cast<Connection*>(connection);
  const int n = recordIo(*c, O(SSL_read)(c->ssl, buffer, length));
  // Zero and negative results both become -1; lastIo then tells missing data (4) from a connection
  // the peer closed (6).
  return n > 0 ? n : -1;
}

int shutdownConnection(void* connection) {
  auto* c = static_cast<Connection*>(connection);
  // SSL_shutdown returns 0 when the own close message is out but the peer's has not arrived, which
  // counts as success here. The step is not recorded, so lastIo still describes the one before.
  return O(SSL_shutdown)(c->ssl) >= 0 ? 1 : 0;
}

int writeRecord(void* connection, const void* buffer, int length) {
  auto* c = static_cast<Connection*>(connection);
  return recordIo(*c, O(SSL_write)(c->ssl, buffer, length));
}

// Builds the list on the first successful call and returns the same one afterwards, leaf first. It
// returns 0 when the peer sent no certificate.
int peerCertificates(void* connection, void** list) {
  auto* c = static_cast<Connection*>(connection);
  *list = nullptr;
  if (c->peer == nullptr) {
    X509* leaf = O(SSL_get1_peer_certificate)(c->ssl);
    if (leaf == nullptr) return 0;
    std::vector<X509*> all{leaf};
    const STACK_OF(X509)* chain = O(SSL_get_peer_cert_chain)(c->ssl);
    for (int i = 0; chain != nullptr && i < stackCount(chain); ++i) {
      X509* x = stackAt<X509>(chain, i);
      // On the client side OpenSSL's chain includes the leaf, on the server side it does not;
      // skipping equal certificates gives the same list for both.
      if (O(X509_cmp)(x, leaf) == 0) continue;
      // The chain is only borrowed from the SSL, whereas the leaf from SSL_get1_peer_certificate
      // already came with a reference.
      O(X509_up_ref)(x);
      all.push_back(x);
    }
    // tail points at the link to fill next, first c->peer and then each node's next, so the order
    // is kept without a special case for the first node.
    ZemCryptoRAW::SET_OF_Certificate** tail = &c->peer;
    for (X509* x : all) {
      auto* node = static_cast<ZemCryptoRAW::SET_OF_Certificate*>(std::calloc(1, sizeof(ZemCryptoRAW::SET_OF_Certificate)));
      ZemCryptoRAW::Certificate* handle = node != nullptr ? wrapCertificate(x) : nullptr;
      if (handle == nullptr) {
        // The loop counts on wrapCertificate to take over the reference, so x is freed here only
        // when that call was not made.
        if (node == nullptr) O(X509_free)(x);
        std::free(node);
        continue;
      }
      node->element = handle;
      *tail = node;
      tail = &node->next;
    }
    if (c->peer == nullptr) return 0;
  }
  *list = c->peer;
  return 1;
}

// The suite belongs to OpenSSL and is null, with a return of 0, as long as none has been
// negotiated.
int cipherSuiteUsed(void* connection, void** suite) {
  auto* c = static_cast<Connection*>(connection);
  const SSL_CIPHER* cipher = O(SSL_get_current_cipher)(c->ssl);
  *suite = const_cast<SSL_CIPHER*>(cipher);
  return cipher != nullptr ? 1 : 0;
}

}  // namespace standin
