#pragma once
// The server's side of the two chunk codecs, written apart from the
// client's so that each side checks the other: the encoders shrink runs of
// fill units and of narrow code units as a server on the network would,
// the decoders read every stream the formats allow and refuse, returning
// false, one that ends inside a group or would write past `capacity`.
//   fill:  t | L units... [| C code | L units...]... | t tail bytes
//   UCS-2: W units... [| N bytes | W units...]... [| last unit raw]

#include <cstdint>
#include <vector>

namespace TestServer {

using Bytes = std::vector<unsigned char>;

void fillEncode(const unsigned char* source, std::uint64_t length, Bytes& out);
void ucs2Encode(const unsigned char* source, std::uint64_t length, Bytes& out);
// `written` gets the bytes written to `dest`.
bool fillDecode(const unsigned char* stream, std::uint64_t length, unsigned char* dest, std::uint64_t capacity,
                std::uint64_t& written);
bool ucs2Decode(const unsigned char* stream, std::uint64_t length, unsigned char* dest, std::uint64_t capacity,
                std::uint64_t& written);

}  // namespace TestServer
