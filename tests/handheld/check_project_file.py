#!/usr/bin/env python3
"""Recomputes a handheld project file (.ppf) from its program file, with the
standard library only, and says what differs: the file's length, magic,
code range, CodeCrc, CodeDigest, the programming-count block, the project
name, and that the code deciphered with the ISP code protect password is the
program's code. Exit status 0 when everything agrees.

  check_project_file.py PROJECT PROGRAM --device-type T [--info TEXT]
      [--id HEX24] [--count TEXT] [--count-password HEX]
      [--cipher-password TEXT] [--count-key TEXT]
"""

import argparse
import hashlib
import os
import struct
import sys
import zlib

HEADER = 0x3000
WINDOW = 0x80000
BASES = (0, 0x08000000, 0x20000000)
CIPHER_KEY_TEXT = b"kp.drumvolte.ux_ReedBanK"
COUNT_KEY_TEXT = "Pocklar count limit "

# --- SHA-1 compression (no padding), checked against hashlib ----------------


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


H0 = (0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0)


def compress(state, block):
    w = list(struct.unpack(">16I", block))
    for t in range(16, 80):
        w.append(rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1))
    a, b, c, d, e = state
    for t in range(80):
        if t < 20:
            f, k = (b & c) | (~b & d), 0x5A827999
        elif t < 40:
            f, k = b ^ c ^ d, 0x6ED9EBA1
        elif t < 60:
            f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
        else:
            f, k = b ^ c ^ d, 0xCA62C1D6
        a, b, c, d, e = (rol(a, 5) + (f & 0xFFFFFFFF) + e + k + w[t]) & 0xFFFFFFFF, a, rol(b, 30), c, d
    return tuple((x + y) & 0xFFFFFFFF for x, y in zip(state, (a, b, c, d, e)))


def words(state):
    """The five state words, least significant byte first."""
    return struct.pack("<5I", *state)


def compress_blocks(blocks):
    state = H0
    for block in blocks:
        state = compress(state, block)
    return words(state)


def sha1_with_own_compression(message):
    padded = message + b"\x80" + b"\x00" * ((55 - len(message)) % 64) + struct.pack(">Q", 8 * len(message))
    state = H0
    for i in range(0, len(padded), 64):
        state = compress(state, padded[i:i + 64])
    return struct.pack(">5I", *state)


def keyed_double_compress(key, block):
    block = bytearray(block)
    for pad in (0x36, 0x5C):
        padded = bytes(k ^ pad for k in key)
        block[0:20] = compress_blocks([padded, bytes(block)])
    return bytes(block)

# --- Skipjack decryption, checked against the published vector ------------------


F = bytes.fromhex(
    "a3d70983f848f6f4b321157899b1aff9"
    "e72d4d8ace4cca2e5295d91e4e384428"
    "0adf02a017f1606812b77ac3e9fa3d53"
    "96846bbaf2639a197caee5f5f7166aa2"
    "39b67b0fc193811beeb41aead0912fb8"
    "55b9da853f41bfe05a58805f660bd890"
    "35d5c0a733066569450094566d989b76"
    "97fcb2c2b0fedb20e1ebd6e4dd474a1d"
    "42ed9e6e493ccd4327d207d4dec76718"
    "89cb301f8dc68faac874dcc95d5c31a4"
    "7088612c9f0d2b8750825464267d0340"
    "344b1c73d1c4fd3bccfb7fabe63e5ba5"
    "ad04239c145122f02979717eff8c0ee2"
    "0cefbc72756f37a1ecd38e628b8610e8"
    "087711be924f24c532369dcff3a6bbac"
    "5e6ca9135725b5e3bda83a0105592a46")


def g_inverse(word, key, step):
    high, low = word >> 8, word & 0xFF
    for j in (3, 2, 1, 0):
        high, low = F[high ^ key[(4 * step + j) % 10]] ^ low, high
    return (high << 8) | low


def g_forward(word, key, step):
    high, low = word >> 8, word & 0xFF
    for j in range(4):
        high, low = low, F[low ^ key[(4 * step + j) % 10]] ^ high
    return (high << 8) | low


def skipjack_decrypt(block, key):
    w = list(struct.unpack(">4H", block))
    for step in range(31, -1, -1):
        counter = step + 1
        g = g_inverse(w[1], key, step)
        if (step // 8) % 2 == 0:  # rule A
            w = [g, w[2], w[3], w[0] ^ w[1] ^ counter]
        else:  # rule B
            w = [g, g ^ w[2] ^ counter, w[3], w[0]]
    return struct.pack(">4H", *w)


def skipjack_encrypt(block, key):
    w = list(struct.unpack(">4H", block))
    for step in range(32):
        counter = step + 1
        if (step // 8) % 2 == 0:
            g = g_forward(w[0], key, step)
            w = [g ^ w[3] ^ counter, g, w[1], w[2]]
        else:
            g = g_forward(w[0], key, step)
            w = [w[3], g, w[0] ^ w[1] ^ counter, w[2]]
    return struct.pack(">4H", *w)


def self_test():
    if sha1_with_own_compression(b"abc" * 50) != hashlib.sha1(b"abc" * 50).digest():
        sys.exit("own SHA-1 compression disagrees with hashlib")
    key = bytes.fromhex("00998877665544332211")
    plain, cipher = bytes.fromhex("33221100ddccbbaa"), bytes.fromhex("2587cae27a12d300")
    if skipjack_encrypt(plain, key) != cipher or skipjack_decrypt(cipher, key) != plain:
        sys.exit("own Skipjack disagrees with the published test vector")

# --- The project's rules ------------------------------------------------------------


def hex_pairs(text):
    return bytes(int(text[i:i + 2], 16) for i in range(0, len(text), 2))


def id_bytes(id_text):
    text = (id_text + "0" * 24)[:max(24, len(id_text))]
    text = "".join(c if c in "0123456789abcdefABCDEF" else "0" for c in text)
    return hex_pairs(text[:24])


def decipher(code, password, id_text):
    password = password[:20]
    if not password:
        return code
    mode = int(password[0]) if password[0].isdigit() else 0
    if mode > 3:
        return code
    p = bytearray(b"\xff" * 64)
    p[0:len(password)] = password.encode("latin-1")
    p[20:32] = bytes(12) if mode >= 2 else id_bytes(id_text)
    out = bytearray(code)
    if mode % 2 == 0:
        seed = zlib.crc32(bytes(p[0:32]))
        for w in range(len(code) // 4):
            stream = zlib.crc32(struct.pack("<II", 4 * w, seed))
            word = struct.unpack_from("<I", out, 4 * w)[0] ^ stream
            struct.pack_into("<I", out, 4 * w, word)
        return bytes(out)
    k = bytearray(64)
    k[0:12] = p[20:32]
    k[20:44] = CIPHER_KEY_TEXT
    p = keyed_double_compress(bytes(k), bytes(p))
    key = bytes(p[i] ^ p[i + 10] for i in range(10))
    for b in range(0, len(code) // 8 * 8, 8):
        out[b:b + 8] = skipjack_decrypt(bytes(out[b:b + 8]), key)
    return bytes(out)


def code_digest(code):
    blocks = [code[o:o + 64] for o in range(128, len(code), 64)] + [code[0:64], code[64:128]]
    return compress_blocks(blocks)


def count_limit(text):
    value = int("".join(c if c.isdigit() else "0" for c in (text or "0")))
    return 0xFFFFFFFF if value == 0 else value


def password_bytes(text):
    text = "".join(c if c in "0123456789abcdefABCDEF" else "f" for c in text)
    return hex_pairs((text + "f" * 40)[:40])


def count_block(limit, password_text, id_text, digest, key_text):
    k = bytes(key_text.encode("latin-1")[:20]) + id_bytes(id_text) + bytes(32)
    proof = keyed_double_compress(k, password_bytes(password_text) + b"\xff" * 44)[:20]
    code_proof = keyed_double_compress(k, proof + bytes(12) + digest + bytes(12))[:20]
    check = compress_blocks([struct.pack("<I", limit) + bytes(28) + proof + bytes(12)])
    return check, proof, code_proof


def load_hex(path, fill):
    records = {}
    upper = 0
    with open(path, "r", encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if not line.startswith(":"):
                continue
            raw = bytes.fromhex(line[1:])
            count, address, kind = raw[0], struct.unpack(">H", raw[1:3])[0], raw[3]
            data = raw[4:4 + count]
            if kind == 0:
                for i, byte in enumerate(data):
                    records[upper + address + i] = byte
            elif kind == 2:
                upper = struct.unpack(">H", data)[0] << 4
            elif kind == 4:
                upper = struct.unpack(">H", data)[0] << 16
    for base in BASES:
        inside = {a - base: v for a, v in records.items() if base <= a < base + WINDOW}
        if inside:
            image = bytearray([fill]) * (2 * WINDOW)
            for offset, value in inside.items():
                image[offset] = value
            return image, base, base + min(inside), base + max(inside)
    sys.exit("nothing of %s lies in a program window" % path)


def load_program(path, fill):
    if path.lower().endswith(".bin"):
        data = open(path, "rb").read()[:WINDOW]
        image = bytearray([fill]) * (2 * WINDOW)
        image[0:len(data)] = data
        return image, 0, 0, len(data) - 1
    return load_hex(path, fill)


def gbk_cut(text, limit):
    """The text in GBK, cut to at most limit bytes between whole characters."""
    out = b""
    for character in text:
        encoded = character.encode("gbk")
        if len(out) + len(encoded) > limit:
            break
        out += encoded
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("project")
    parser.add_argument("program")
    parser.add_argument("--device-type", required=True)
    parser.add_argument("--info", default="")
    parser.add_argument("--id", default="")
    parser.add_argument("--count", default="0")
    parser.add_argument("--count-password", default="")
    parser.add_argument("--cipher-password", default="")
    parser.add_argument("--count-key", default=COUNT_KEY_TEXT)
    args = parser.parse_args()
    self_test()

    problems = []

    def expect(what, got, wanted):
        if got != wanted:
            problems.append("%s: %r, expected %r" % (what, got, wanted))

    data = open(args.project, "rb").read()
    if len(data) < HEADER:
        sys.exit("shorter than a header")
    header, stored = data[:HEADER], data[HEADER:]
    start, length, crc, version = struct.unpack_from("<IIII", header, 16)
    expect("magic", header[0:8], b"Brimvopf")
    expect("file length", len(data), HEADER + length)
    expect("format version", version, 256)

    device = args.device_type[:16]
    image, base, first, last = load_program(args.program, 0 if device.startswith("STM8") else 0xFF)
    if args.program.lower().endswith(".bin"):
        shift = 0
        if device.startswith("STM32") and base < 0x100000:
            shift = 0x08000000
        elif device.startswith("STM8") and base < 0x400:
            shift = 0x8000
        base, first, last = base + shift, first + shift, last + shift
    first &= ~0x7F
    last |= 0x7F
    expect("CodeStart", start, first)
    expect("CodeLength", length, last - first + 1)
    plain = bytes(image[first - base:last + 1 - base])

    expect("CodeCrc", crc, zlib.crc32(stored))
    digest = code_digest(plain)
    expect("CodeDigest", header[96:116], digest)
    expect("deciphered code", decipher(stored, args.cipher_password, args.id) == plain, True)
    expect("DeviceType", header[144:160], gbk_cut(args.device_type, 16).ljust(16, b"\0"))

    limit = count_limit(args.count)
    check, proof, code_proof = count_block(limit, args.count_password, args.id, digest, args.count_key)
    expect("CountLimit", struct.unpack_from("<I", header, 384)[0], limit)
    expect("CountCheck", header[416:436], check)
    expect("PasswordProof", header[448:468], proof)
    expect("CodeProof", header[480:500], code_proof)

    name = gbk_cut("%08X" % crc + args.info + args.device_type + "_" + os.path.basename(args.program), 96)
    expect("NameHead", header[320:384], name[:64].ljust(64, b"\0"))
    expect("NameTail", header[160:192], name[64:96].ljust(32, b"\0"))
    expect("file name", os.path.basename(args.project), name.decode("gbk") + ".ppf")

    if problems:
        print("\n".join(problems))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
