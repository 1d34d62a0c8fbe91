#!/usr/bin/env python3
"""An independent peer for the command channel, written from the frame
layouts alone (struct, hashlib).

  machine_peer.py server   listens on an ephemeral loopback port, prints it,
                           expects the station's requests of SERVER_SCRIPT in
                           order, checks them and answers them.
  machine_peer.py client PORT
                           talks to a simulated machine on 127.0.0.1:PORT and
                           checks its replies.
Exits 0 when every check passed; prints what failed otherwise.
"""
import hashlib
import socket
import struct
import sys

MAGIC = 0x1ACFFC1D
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("connection closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def seal(rest):
    return hashlib.md5(rest).digest() + rest


def settings_body():
    return bytes((i * 5 + 1) % 256 for i in range(1160))


def list_block(entries):
    head = bytes(16) + struct.pack("<IIII", 128, 128 + 16 * len(entries), len(entries), 3) + bytes(96)
    body = b"".join(e.ljust(16, b"\0") for e in entries)
    return seal(head + body)


def check_list_block(block, entries, what):
    check(hashlib.md5(block[16:]).digest() == block[:16], what + ": digest")
    check(block[16:32] == bytes(16) and block[48:144] == bytes(96), what + ": zero fields")
    offset, size, count, version = struct.unpack_from("<IIII", block, 32)
    check((offset, size, count, version) == (128, len(block) - 16, len(entries), 3),
          what + ": head %r" % ((offset, size, count, version),))
    for i, entry in enumerate(entries):
        got = block[16 + offset + 16 * i:16 + offset + 16 * (i + 1)]
        check(got == entry.ljust(16, b"\0"), what + ": entry %d is %r" % (i, got))


# ---- server: the station's requests and this peer's answers -------------

LIST_IN = [b"SN0001", "中文号".encode("gbk")]
LIST_OUT = [b"PY123", "冠字".encode("gbk"), b"ABCDEFGHIJKLMNO"]


def answer(code, payload):
    """Checks one request; returns (status, reply data)."""
    if code == 0x0708:
        check(len(payload) == 1176, "0x0708 length %d" % len(payload))
        check(payload[16:] == settings_body(), "0x0708 body")
        check(hashlib.md5(payload[16:]).digest() == payload[:16], "0x0708 digest")
        return 0, b""
    if code == 0x0707:
        check(payload == b"", "0x0707 carries nothing")
        return 0, seal(settings_body())
    if code == 0x070B:
        check_list_block(payload, LIST_IN, "0x070B")
        return 0, b""
    if code == 0x070C:
        return 0, list_block(LIST_OUT)
    if code == 0x0922:
        image = payload[16:]
        check(image == bytes(range(256)) * 3, "0x0922 image")
        check(hashlib.md5(image).digest() == payload[:16], "0x0922 digest")
        return 0x105, b""  # the station keeps the low byte: 5
    if code == 0x0312:
        if payload:
            check(len(payload) == 16580, "0x0312 length %d" % len(payload))
            check(struct.unpack_from("<I", payload, 0)[0] == 4096, "0x0312 first word")
            check(struct.unpack_from("<i", payload, 16576)[0] == 7, "0x0312 selector")
            return 0, b""
        return 0, bytes(range(100))
    if code == 0x0704:
        check(struct.unpack("<6H", payload) == (2027, 1, 2, 3, 4, 5), "0x0704 %r" % (payload,))
        return 0, b""
    failures.append("unexpected code 0x%04X" % code)
    return 0xFFFFFFFF, b""


SERVER_SCRIPT = [0x0708, 0x0707, 0x070B, 0x070C, 0x0922, 0x0312, 0x0312, 0x0704]


def serve():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(30)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    conn.settimeout(30)
    expected_sequence = 2
    for code in SERVER_SCRIPT:
        head = recv_exact(conn, 16)
        magic, length, sequence, got_code, word_a, word_b = struct.unpack("<IIHHHH", head)
        check(magic == MAGIC, "magic %08X" % magic)
        check(sequence == expected_sequence, "sequence %d, expected %d" % (sequence, expected_sequence))
        check((word_a, word_b) == (0, 0), "words A and B")
        check(got_code == code, "code 0x%04X, expected 0x%04X" % (got_code, code))
        expected_sequence += 1
        status, data = answer(got_code, recv_exact(conn, length))
        conn.sendall(struct.pack("<IIHHHHI", MAGIC, len(data), sequence, got_code, 0, 0, status) + data)
    conn.close()


# ---- client: the simulated machine's answers ------------------------------

class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sequence = 100

    def request(self, code, payload=b""):
        self.sequence += 1
        self.sock.sendall(struct.pack("<IIHHHH", MAGIC, len(payload), self.sequence, code, 0, 0) + payload)
        magic, length, sequence, got_code, _, _, status = struct.unpack("<IIHHHHI", recv_exact(self.sock, 20))
        check(magic == MAGIC, "reply magic %08X" % magic)
        check((sequence, got_code) == (self.sequence, code), "reply echoes 0x%04X" % code)
        return status, recv_exact(self.sock, length)


def query(port):
    c = Client(port)
    status, block = c.request(0x0707)
    check(status == 0 and len(block) == 1176, "0x0707 reply of %d bytes" % len(block))
    check(hashlib.md5(block[16:]).digest() == block[:16], "0x0707 digest")

    check(c.request(0x0708, seal(settings_body())) == (0, b""), "0x0708 sealed")
    status, block = c.request(0x0707)
    check(block[16:] == settings_body(), "0x0707 gives back what 0x0708 stored")
    check(c.request(0x0708, bytes(16) + settings_body())[0] == 1, "0x0708 wrong digest is status 1")
    check(c.request(0x0708, seal(settings_body()[:-4]))[0] == 2, "0x0708 wrong length is status 2")

    check(c.request(0x070B, list_block(LIST_OUT)) == (0, b""), "0x070B")
    status, block = c.request(0x070C)
    check_list_block(block, LIST_OUT, "0x070C")

    status, state = c.request(0x0F01)
    check(len(state) == 620 and struct.unpack_from("<II", state, 516) == (0, 1050), "0x0F01 potentiometer head")
    status, net = c.request(0x0503)
    check(len(net) == 192 and net[8:12] == bytes([127, 0, 0, 1]), "0x0503 machine address")
    status, serial = c.request(0x0703)
    check(len(serial) == 12, "0x0703 is 12 bytes")
    status, versions = c.request(0x0925)
    check(len(versions) == 16, "0x0925 is four words")
    image = bytes(range(200))
    check(c.request(0x0923, hashlib.md5(image).digest() + image)[0] == 0, "0x0923 accepted")
    check(c.request(0x0923, bytes(16) + image)[0] == 1, "0x0923 wrong digest refused")
    check(c.request(0x1234)[0] == 0xFFFFFFFF, "unknown code")


def main():
    if sys.argv[1:2] == ["server"]:
        serve()
    elif sys.argv[1:2] == ["client"] and len(sys.argv) == 3:
        query(int(sys.argv[2]))
    else:
        print(__doc__)
        return 2
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
