#!/usr/bin/env python3
"""Reads an upgrade file on its own and checks it: mark, header digest,
sections and their MD5s, the CRC block and every resource block's CRC-16,
and the two version records' CRC-32. Prints what it found as key=value lines;
exits 0 when the file is sound, 1 (with the reason) when it is not.

usage: check_upgrade_file.py FILE KEY_HEX
"""
import hashlib
import struct
import sys
import zlib

from station_rc4 import rc4

BLOCK = 4096
HEADER_SIZE = 0x3000
# name, header offset of length/offset/MD5, longest allowed
SECTIONS = [("dsp", 36, 0x400000), ("fpga", 64, 0x400000), ("arm", 104, 0x20000),
            ("arm_data", 132, 0x20000), ("resources", 172, 0x400000)]


class Refused(Exception):
    pass


def decipher(key, data):
    whole = len(data) - len(data) % BLOCK
    return b"".join(rc4(key, data[o:o + BLOCK]) for o in range(0, whole, BLOCK)) + data[whole:]


def crc16_modbus(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def text(field):
    return field.split(b"\0", 1)[0].decode("ascii", "replace")


def version_record(name, data):
    if len(data) < 224:
        raise Refused(f"{name} record: short")
    if data[:7] != b"Kestom\0":
        raise Refused(f"{name} record: magic")
    if zlib.crc32(data[:220]) != struct.unpack_from("<I", data, 220)[0]:
        raise Refused(f"{name} record: CRC-32")
    return text(data[16:32])


def check(data, key):
    found = {}
    if len(data) < 16 + HEADER_SIZE or data[:13] != b"UPGRADE FILE\0":
        raise Refused("mark")
    header = decipher(key, data[16:16 + HEADER_SIZE])
    length, flag = struct.unpack_from("<II", header, 20)
    if flag != 1 or not 16 <= length <= HEADER_SIZE:
        raise Refused("header flag or length")
    if hashlib.md5(header[16:length]).digest() != header[:16]:
        raise Refused("header MD5")
    found["dsp_version"] = struct.unpack_from("<I", header, 32)[0]
    found["fpga_version"] = struct.unpack_from("<I", header, 60)[0]
    found["arm_version"] = text(header[88:104])
    found["resource_version"] = text(header[156:172])

    sections = {}
    total = length
    for name, at, limit in SECTIONS:
        size, offset = struct.unpack_from("<II", header, at)
        total += size
        if size > limit or offset + size > len(data):
            raise Refused(f"{name} section bounds")
        sections[name] = decipher(key, data[offset:offset + size])
        found[f"{name}_length"] = size
        if name != "resources" and hashlib.md5(sections[name]).digest() != header[at + 8:at + 24]:
            raise Refused(f"{name} MD5")
    if total > len(data):
        raise Refused("sections longer than the file")

    resources = sections["resources"]
    table = [struct.unpack_from("<II", header, 196 + 8 * i) for i in range(1024)]

    def block(entry):
        offset = table[entry][1]
        if offset + BLOCK > len(resources):
            raise Refused(f"resource block {entry} outside the resources")
        return resources[offset:offset + BLOCK]

    crc_block = block(1022)
    if hashlib.md5(crc_block).digest() != header[180:196]:
        raise Refused("CRC block MD5")
    crcs = struct.unpack_from("<1024H", crc_block)
    in_use = [i for i in range(1024) if table[i][0] == 1]
    for i in range(1022):
        expected = crc16_modbus(block(i)) if i in in_use else 0xFFFF
        if crcs[i] != expected:
            raise Refused(f"resource {i} CRC-16")
    found["resources_in_use"] = ",".join(map(str, in_use))

    found["arm_record_version"] = version_record("ARM", sections["arm_data"])
    if 1023 in in_use:
        found["resource_record_version"] = version_record("resource", block(1023))
    return found


def main():
    data = open(sys.argv[1], "rb").read()
    key = bytes.fromhex(sys.argv[2])
    try:
        found = check(data, key)
    except Refused as reason:
        print(f"refused={reason}")
        return 1
    for name, value in found.items():
        print(f"{name}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
