#!/usr/bin/env python3
"""Reads an .mp8 image file on its own: deciphers its 1080-byte header and
its pixel rows as two RC4 streams, checks the bitmap file header, rebuilds
the bitmap it stands for and compares that bitmap's pixel rows, as the file
stores them, with the expected rows. ImageMagick then opens the rebuilt
bitmap too and must see the same grey values.
Prints key=value lines; exits 0 when all agrees, 1 (with the reason) when not.

usage: check_mp8_file.py FILE KEY_HEX EXPECTED_ROWS_FILE
"""
import os
import struct
import subprocess
import sys
import tempfile

from station_rc4 import rc4

HEADER = 1080
PIXEL_OFFSET = 1078


def fail(reason):
    print("refused=" + reason)
    sys.exit(1)


def parse_bitmap(bmp):
    """The rows of an 8-bit bitmap as stored, with its geometry."""
    magic, size, _, offset = struct.unpack_from("<2sIII", bmp, 0)
    if magic != b"BM" or size != len(bmp) or offset != PIXEL_OFFSET:
        fail("file header %r %d %d" % (magic, size, offset))
    info_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", bmp, 14)
    if info_size != 40 or planes != 1 or bits != 8 or compression != 0 or width <= 0 or height == 0:
        fail("info header")
    for entry in range(256):
        if bmp[54 + 4 * entry:58 + 4 * entry] != bytes([entry, entry, entry, 0]):
            fail("colour table entry %d" % entry)
    stride = (width * 8 + 31) // 32 * 4
    rows = bmp[offset:]
    if len(rows) != stride * abs(height):
        fail("pixel bytes %d for %d rows of %d" % (len(rows), abs(height), stride))
    return width, height, stride, rows


def magick_grey(bmp_bytes):
    """The grey values ImageMagick sees, top row first, no padding."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "image.bmp")
        with open(path, "wb") as f:
            f.write(bmp_bytes)
        run = subprocess.run(["convert", path, "-depth", "8", "gray:-"], capture_output=True, timeout=120)
        if run.returncode != 0:
            fail("imagemagick: " + run.stderr.decode(errors="replace"))
        return run.stdout


def main():
    path, key_hex, expected_path = sys.argv[1:4]
    key = bytes.fromhex(key_hex)
    data = open(path, "rb").read()
    expected = open(expected_path, "rb").read()
    if len(data) < HEADER:
        fail("shorter than its header")
    header = rc4(key, data[:HEADER])
    pixels = rc4(key, data[HEADER:])
    if header[PIXEL_OFFSET:HEADER] != b"\0\0":
        fail("padding after the colour table")
    bmp = header[:PIXEL_OFFSET] + pixels
    width, height, stride, rows = parse_bitmap(bmp)
    print("width=%d" % width)
    print("height=%d" % height)
    print("file_size=%d" % len(data))
    if rows != expected:
        fail("pixel rows differ")

    # Bottom-up rows for a positive height: ImageMagick lists the last stored row first.
    stored = [rows[r * stride:r * stride + width] for r in range(abs(height))]
    top_first = stored[::-1] if height > 0 else stored
    if magick_grey(bmp) != b"".join(top_first):
        fail("imagemagick sees other pixels")
    print("pixels=identical")


if __name__ == "__main__":
    main()
