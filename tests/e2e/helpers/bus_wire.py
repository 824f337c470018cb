"""A D-Bus method call written straight onto the bus socket, for the oversized calls that a
hostile peer can send: GDBus takes minutes to serialise an array of a million strings, while a
million copies of one marshalled element are one bytes multiplication.

    body = Body()
    body.int32(0)
    body.array(4, lambda e: e.string("label"), 1_000_000)
    reply = call(address, "org.example", "/Path", "org.example.Iface", "Method", "ias", body)
    reply.error  # the error name, or None for a method return
"""
import os
import socket
import struct


class Body:
    """Marshals values in little-endian D-Bus wire format."""

    def __init__(self):
        self.data = bytearray()

    def pad(self, alignment):
        self.data += bytes(-len(self.data) % alignment)

    def int32(self, value):
        self.pad(4)
        self.data += struct.pack("<i", value)

    def uint32(self, value):
        self.pad(4)
        self.data += struct.pack("<I", value)

    def string(self, text):
        self.pad(4)
        raw = text.encode()
        self.data += struct.pack("<I", len(raw)) + raw + b"\0"

    def signature(self, text):
        raw = text.encode()
        self.data += bytes([len(raw)]) + raw + b"\0"

    def variant(self, signature, write):
        self.signature(signature)
        write(self)

    def array(self, alignment, write_element, count):
        """`count` copies of the element `write_element` marshals; `alignment` is the element
        type's (4 for i and s, 8 for a struct)."""
        self.pad(4)
        length_at = len(self.data)
        self.data += bytes(4)
        self.pad(alignment)
        start = len(self.data)
        if count:
            one = Body()
            write_element(one)
            last = bytes(one.data)
            one.pad(alignment)
            self.data += bytes(one.data) * (count - 1) + last
        struct.pack_into("<I", self.data, length_at, len(self.data) - start)


class Reply:
    def __init__(self, kind, error, body):
        self.kind = kind  # 2: method return, 3: error
        self.error = error
        self.body = body

    def error_message(self):
        if self.error and len(self.body) >= 4:
            (length,) = struct.unpack_from("<I", self.body, 0)
            return self.body[4:4 + length].decode(errors="replace")
        return ""


def _connect(address):
    for part in address.split(";"):
        transport, _, params = part.partition(":")
        fields = dict(p.split("=", 1) for p in params.split(",") if "=" in p)
        if transport == "unix" and "path" in fields:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(fields["path"])
            return sock
        if transport == "unix" and "abstract" in fields:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect("\0" + fields["abstract"])
            return sock
    raise ValueError(f"no unix socket in {address}")


def _message(serial, fields, signature, body):
    head = Body()
    head.data += b"l\x01\x00\x01" + struct.pack("<II", len(body), serial)
    codes = {"path": (1, "o"), "interface": (2, "s"), "member": (3, "s"),
             "destination": (6, "s")}

    def write_fields(out):
        for key, value in fields.items():
            code, kind = codes[key]
            out.pad(8)
            out.data += bytes([code])
            out.signature(kind)
            out.string(value)
        if signature:
            out.pad(8)
            out.data += bytes([8])
            out.signature("g")
            out.signature(signature)

    head.pad(4)
    length_at = len(head.data)
    head.data += bytes(4)
    head.pad(8)
    start = len(head.data)
    write_fields(head)
    struct.pack_into("<I", head.data, length_at, len(head.data) - start)
    head.pad(8)
    return bytes(head.data) + body


class _Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def take(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(max(65536, count - len(self.buffer)))
            if not chunk:
                raise ConnectionError("the bus closed the connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:count], self.buffer[count:]
        return out

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the bus closed the connection")
            self.buffer += chunk
        out, _, self.buffer = self.buffer.partition(b"\r\n")
        return out.decode()

    def message(self):
        fixed = self.take(16)
        if fixed[0:1] != b"l":
            raise ValueError("big-endian messages are not read here")
        kind = fixed[1]
        body_length, _, fields_length = struct.unpack_from("<III", fixed, 4)
        fields = self.take(fields_length + (-(16 + fields_length) % 8))[:fields_length]
        body = self.take(body_length)
        return kind, _parse_fields(fields), body


def _parse_fields(data):
    out = {}
    at = 0
    while at < len(data):
        at += -at % 8
        code = data[at]
        sig_length = data[at + 1]
        kind = data[at + 2:at + 2 + sig_length].decode()
        at += 3 + sig_length
        if kind in ("s", "o"):
            at += -(at + 16) % 4
            (length,) = struct.unpack_from("<I", data, at)
            out[code] = data[at + 4:at + 4 + length].decode()
            at += 5 + length
        elif kind == "g":
            length = data[at]
            out[code] = data[at + 1:at + 1 + length].decode()
            at += 2 + length
        elif kind == "u":
            at += -(at + 16) % 4
            (out[code],) = struct.unpack_from("<I", data, at)
            at += 4
        else:
            raise ValueError(f"header field of type {kind}")
    return out


def call(address, destination, path, interface, member, signature, body, timeout=30):
    """Sends one method call on a fresh connection and returns its Reply."""
    sock = _connect(address)
    sock.settimeout(timeout)
    try:
        reader = _Reader(sock)
        sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
        if not reader.line().startswith("OK "):
            raise ConnectionError("the bus refused us")
        sock.sendall(b"BEGIN\r\n")
        sock.sendall(_message(1, {"path": "/org/freedesktop/DBus",
                                  "interface": "org.freedesktop.DBus", "member": "Hello",
                                  "destination": "org.freedesktop.DBus"}, "", b""))
        sock.sendall(_message(2, {"path": path, "interface": interface, "member": member,
                                  "destination": destination}, signature, bytes(body.data)))
        while True:
            kind, fields, data = reader.message()
            if kind in (2, 3) and fields.get(5) == 2:  # the reply to serial 2
                return Reply(kind, fields.get(4), data)
    except TimeoutError:
        raise TimeoutError(f"no answer to {member} within {timeout} s") from None
    finally:
        sock.close()
