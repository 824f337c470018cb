"""Common Encryption ("cenc": AES-128 in counter mode over whole samples) for fragmented MP4
audio, as a music service's packager protects its catalogue, so the tests can play protected
music under ClearKey. ffmpeg 5.1 cannot do it: it writes the sample encryption data of the first
fragment only.

protect_init() turns an initialisation segment's "mp4a" entry into an "enca" one that names the
scheme and the key id, and adds a ClearKey "pssh"; protect_segment() encrypts each fragment's
samples and adds the per-sample IVs ("senc", with "saiz" and "saio" pointing at them)."""
import os
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

CLEARKEY_SYSTEM_ID = bytes.fromhex("1077efecc0b24d02ace33c1e52e2fb4b")
IV_SIZE = 8
CONTAINERS = {"moov", "trak", "mdia", "minf", "stbl"}

# tfhd and trun flags this reads.
TFHD_BASE_DATA_OFFSET = 0x000001
TFHD_DEFAULT_SIZE = 0x000010
TFHD_DEFAULT_BASE_IS_MOOF = 0x020000
TRUN_DATA_OFFSET = 0x001
TRUN_FIRST_FLAGS = 0x004
TRUN_DURATION = 0x100
TRUN_SIZE = 0x200
TRUN_FLAGS = 0x400
TRUN_CTO = 0x800


def boxes(data):
    """(type, payload) of each box in `data`, in order."""
    at = 0
    while at < len(data):
        size, kind = struct.unpack_from(">I4s", data, at)
        header = 8
        if size == 1:
            size, header = struct.unpack_from(">Q", data, at + 8)[0], 16
        elif size == 0:
            size = len(data) - at
        if size < header or at + size > len(data):
            raise ValueError(f"a {kind!r} box runs past its parent")
        yield kind.decode("latin-1"), data[at + header:at + size]
        at += size


def box(kind, *parts):
    payload = b"".join(parts)
    return struct.pack(">I4s", 8 + len(payload), kind.encode("latin-1")) + payload


def full_box(kind, version, flags, *parts):
    return box(kind, struct.pack(">I", version << 24 | flags), *parts)


def version_flags(payload):
    word = struct.unpack_from(">I", payload)[0]
    return word >> 24, word & 0xFFFFFF


# --- the initialisation segment ------------------------------------------------------------------

def protect_init(data, kid):
    return b"".join(_protect_init_box(kind, payload, kid) for kind, payload in boxes(data))


def _protect_init_box(kind, payload, kid):
    if kind in CONTAINERS:
        inner = b"".join(_protect_init_box(k, p, kid) for k, p in boxes(payload))
        if kind == "moov":
            # Version 1 names the key, so a page of its own can answer the "encrypted" event.
            inner += full_box("pssh", 1, 0, CLEARKEY_SYSTEM_ID, struct.pack(">I", 1), kid,
                              struct.pack(">I", 0))
        return box(kind, inner)
    if kind == "stsd":
        entries = [_protect_sample_entry(k, p, kid) for k, p in boxes(payload[8:])]
        return box(kind, payload[:8], *entries)
    return box(kind, payload)


def _protect_sample_entry(kind, payload, kid):
    if kind != "mp4a":
        raise ValueError(f"only AAC tracks are protected here, not {kind!r}")
    scheme = box("sinf",
                 box("frma", b"mp4a"),
                 full_box("schm", 0, 0, b"cenc", struct.pack(">I", 0x10000)),
                 box("schi", full_box("tenc", 0, 0, bytes([0, 0, 1, IV_SIZE]), kid)))
    return box("enca", payload, scheme)


# --- the media segments --------------------------------------------------------------------------

def protect_segment(data, key):
    """The segment with each fragment's samples encrypted under `key`. A segment index ("sidx")
    would count the old fragment sizes; the players read the manifest's template, so it goes."""
    out = []
    items = list(boxes(data))
    for n, (kind, payload) in enumerate(items):
        if kind == "sidx":
            continue
        if kind == "mdat":
            continue  # written with its fragment
        if kind != "moof":
            out.append(box(kind, payload))
            continue
        if n + 1 >= len(items) or items[n + 1][0] != "mdat":
            raise ValueError("a fragment without its media data")
        out.append(_protect_fragment(payload, items[n + 1][1], key))
    return b"".join(out)


def _sample_sizes(tfhd, trun):
    _, tf_flags = version_flags(tfhd)
    if tf_flags & TFHD_BASE_DATA_OFFSET or not tf_flags & TFHD_DEFAULT_BASE_IS_MOOF:
        raise ValueError("fragments must count their data from their own moof")
    at = 8  # version, flags, track id
    default_size = None
    for flag, width in ((TFHD_BASE_DATA_OFFSET, 8), (0x2, 4), (0x8, 4), (TFHD_DEFAULT_SIZE, 4)):
        if tf_flags & flag:
            if flag == TFHD_DEFAULT_SIZE:
                default_size = struct.unpack_from(">I", tfhd, at)[0]
            at += width
    _, tr_flags = version_flags(trun)
    count = struct.unpack_from(">I", trun, 4)[0]
    if not tr_flags & TRUN_DATA_OFFSET:
        raise ValueError("a run without its data offset")
    data_offset = struct.unpack_from(">i", trun, 8)[0]
    at = 12 + (4 if tr_flags & TRUN_FIRST_FLAGS else 0)
    sizes = []
    for _ in range(count):
        for flag in (TRUN_DURATION, TRUN_SIZE, TRUN_FLAGS, TRUN_CTO):
            if tr_flags & flag:
                if flag == TRUN_SIZE:
                    sizes.append(struct.unpack_from(">I", trun, at)[0])
                at += 4
        if not tr_flags & TRUN_SIZE:
            sizes.append(default_size)
    if None in sizes:
        raise ValueError("a sample without a size")
    return data_offset, sizes


def _encrypt(key, iv, sample):
    encryptor = Cipher(algorithms.AES(key), modes.CTR(iv + bytes(16 - IV_SIZE))).encryptor()
    return encryptor.update(sample) + encryptor.finalize()


def _protect_fragment(moof, mdat, key):
    parts = dict(boxes(moof))
    traf = list(boxes(parts["traf"]))
    kinds = [k for k, _ in traf]
    if list(parts) != ["mfhd", "traf"] or kinds != ["tfhd", "tfdt", "trun"]:
        raise ValueError(f"an unexpected fragment layout: {list(parts)} {kinds}")
    tfhd, tfdt, trun = (p for _, p in traf)
    data_offset, sizes = _sample_sizes(tfhd, trun)

    # The media data starts right after the moof and the mdat's own header.
    start = data_offset - (8 + len(moof)) - 8
    ivs = [os.urandom(IV_SIZE) for _ in sizes]
    encrypted, at = bytearray(mdat[:start]), start
    for iv, size in zip(ivs, sizes):
        encrypted += _encrypt(key, iv, mdat[at:at + size])
        at += size
    encrypted += mdat[at:]

    count = struct.pack(">I", len(sizes))
    saiz = full_box("saiz", 0, 0, bytes([IV_SIZE]), count)
    senc = full_box("senc", 0, 0, count, *ivs)
    grown = len(saiz) + len(full_box("saio", 0, 0, bytes(8))) + len(senc)
    trun = trun[:8] + struct.pack(">i", data_offset + grown) + trun[12:]
    mfhd = box("mfhd", parts["mfhd"])
    before_senc = [box("tfhd", tfhd), box("tfdt", tfdt), box("trun", trun), saiz]
    # saio counts from the moof: its header, mfhd, the traf's header, the boxes before senc,
    # saio itself, and senc's own header, version and count.
    first_iv = 8 + len(mfhd) + 8 + sum(map(len, before_senc)) + 20 + 16
    saio = full_box("saio", 0, 0, struct.pack(">II", 1, first_iv))
    return box("moof", mfhd, box("traf", *before_senc, saio, senc)) + box("mdat", bytes(encrypted))
