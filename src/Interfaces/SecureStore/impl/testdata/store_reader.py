#!/usr/bin/env python3
"""An independent reader and writer of the secure store's data file.

  verify DATAFILE HASHKEY STOREKEY   one line per record:
                                     key<TAB>deleted<TAB>plain<TAB>binary<TAB>value (hex)
  append DATAFILE HASHKEY STOREKEY KEY VALUE PLAIN   appends one text record

Keys are given in hexadecimal. Single DES comes from the cryptography
package; the chaining of the three passes is done here.
"""
import hashlib
import hmac
import os
import struct
import sys
import time

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:  # older releases keep it with the other algorithms
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES
from cryptography.hazmat.primitives.ciphers import Cipher, modes


def des_ecb(key8, block, encrypt):
    cipher = Cipher(TripleDES(key8 * 3), modes.ECB())
    op = cipher.encryptor() if encrypt else cipher.decryptor()
    return op.update(block) + op.finalize()


def cbc_encrypt(key8, data):
    out, chain = b"", bytes(8)
    for i in range(0, len(data), 8):
        block = bytes(a ^ b for a, b in zip(data[i:i + 8], chain))
        chain = des_ecb(key8, block, True)
        out += chain
    return out


def cbc_decrypt(key8, data):
    out, chain = b"", bytes(8)
    for i in range(0, len(data), 8):
        block = data[i:i + 8]
        out += bytes(a ^ b for a, b in zip(des_ecb(key8, block, False), chain))
        chain = block
    return out


def triple_encrypt(key, data):
    k1, k2, k3 = key[0:8], key[8:16], key[16:24]
    return cbc_encrypt(k3, cbc_decrypt(k2, cbc_encrypt(k1, data)))


def triple_decrypt(key, data):
    k1, k2, k3 = key[0:8], key[8:16], key[16:24]
    return cbc_decrypt(k1, cbc_encrypt(k2, cbc_decrypt(k3, data)))


def record_hmac(hash_key, data_header, payload):
    return hmac.new(hash_key, data_header[:132] + payload, hashlib.sha1).digest()


def verify(path, hash_key, store_key):
    data = open(path, "rb").read()
    pos = 0
    while pos + 24 <= len(data):
        preamble, length, rtype = struct.unpack(">12sIB", data[pos:pos + 17])
        assert preamble == b"VystQwdlData", "preamble at %d" % pos
        assert rtype == 1 and 176 <= length <= 98640, "header at %d" % pos
        assert data[pos + 17:pos + 24] == bytes(7), "spare bytes at %d" % pos
        dh = data[pos + 24:pos + 176]
        payload = data[pos + 176:pos + length]
        key = dh[:64].decode("ascii").rstrip(" ")
        deleted, plain, binary = dh[120], dh[121], dh[122]
        assert dh[123:132] == bytes(9), "data header spare bytes at %d" % pos
        value = b""
        if not deleted:
            assert record_hmac(hash_key, dh, payload) == dh[132:152], "hmac of " + key
            if plain:
                value = payload
            else:
                block = triple_decrypt(store_key, payload)
                n = struct.unpack(">I", block[8:12])[0]
                sha = hashlib.sha1(block[:12] + block[32:]).digest()
                assert sha == block[12:32], "checksum of " + key
                value = block[32:32 + n]
        print("%s\t%d\t%d\t%d\t%s" % (key, deleted, plain, binary, value.hex()))
        pos += length


def environment():
    import pwd
    user = pwd.getpwuid(os.getuid()).pw_name.encode()[:24].ljust(24, b" ")
    host = os.uname().nodename.encode()[:23].ljust(24, b" ")
    return struct.pack(">q", int(time.time())) + user + host


def append(path, hash_key, store_key, key, value, plain):
    value = value.encode()
    if plain:
        payload = value
    else:
        n = len(value)
        total = ((n + 31) & ~127) + 128
        head = os.urandom(8) + struct.pack(">I", n)
        padding = os.urandom(total - 32 - n)
        sha = hashlib.sha1(head + value + padding).digest()
        payload = triple_encrypt(store_key, head + sha + value + padding)
    dh = key.encode().ljust(64, b" ") + environment() + bytes([0, 1 if plain else 0, 0]) + bytes(9)
    dh += record_hmac(hash_key, dh, payload)
    record = b"VystQwdlData" + struct.pack(">IB", 176 + len(payload), 1) + bytes(7) + dh + payload
    with open(path, "ab") as f:
        f.write(record)


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    hash_key, store_key = bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4])
    if cmd == "verify":
        verify(path, hash_key, store_key)
    elif cmd == "append":
        append(path, hash_key, store_key, sys.argv[5], sys.argv[6], sys.argv[7] == "1")
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
