#pragma once
// Building a data-file record and the fields it shares with the key and lock
// files (layouts in vystqwdl_format.hpp): the record key as stored, the
// environment information of a write, and the record hash.

#include <cstddef>
#include <string>

#include "Interfaces/SecureStore/impl/vystqwdl_copy.hpp"

namespace vystqwdl {
namespace impl {

struct Secret;

// Who writes and when: the time, this user's name (its number when it has
// none) and this host's name.
void environmentInfo(unsigned char out[VYSTQWDL_ENVINFO_SIZE]);

// The stored form of a record key (null counts as empty): at most 64 bytes,
// blank-padded, every byte from 0x80 on turned into "#".
void buildIdentifier(const char* key, unsigned char out[64]);

// A stored record key as text, up to its first zero byte.
std::string identifierText(const unsigned char* identifier);

// A record key for messages: bytes from 0x80 on as "#", trailing blanks off.
std::string keyText(const char* key);

// The HMAC-SHA1 under the hash key over the data header's first 132 bytes
// and the n bytes of the payload.
void recordHmac(const unsigned char* dataHeader, const unsigned char* payload, std::size_t n, unsigned char out[20]);

// A whole live record with its hash, ready to be written.
void buildRecord(const unsigned char* identifier, const unsigned char* envInfo, unsigned char isPlain,
                 unsigned char isBinary, const unsigned char* payload, std::size_t n, Secret& out);

}  // namespace impl
}  // namespace vystqwdl
