"""The Quorvane packed-stream codec, from Python.

A plain ctypes layer over the vokt shared library (libvokt.so.1, vokt.dll),
with nothing to build. The library is looked for in this order:

  1. the file that the environment variable VOKT_LIBRARY names;
  2. a library beside this module (as the Windows zip ships them);
  3. the library of the prefix this module was installed into (`cmake
     --install` writes the way there into the installed copy);
  4. wherever the system's loader finds it.

A library named by VOKT_LIBRARY or found in 2 or 3 that fails to load
is an error, not a reason to look further: a different library found
elsewhere would hide the problem.

    import vokt
    packed = vokt.pack(data)                  # bytes of one stream
    data, consumed = vokt.unpack(image[offset:])

    with vokt.Packer() as packer:             # many inputs: memory taken once
        streams = [packer.pack(piece) for piece in pieces]

A stream holds 1 to 65535 bytes and has no end marker; unpack tells how many
bytes of its input the stream took. Every failure raises VoktError, whose
`status` says which it is.
"""

import ctypes
import enum
import os
import sys
import threading

__all__ = ["Status", "VoktError", "Packer", "pack", "unpack", "packed_size", "unpacked_size",
           "version", "walk", "describe", "Scanner", "scan", "patch_create", "patch_apply",
           "patch_info", "plan_insert", "MAX_UNPACKED_SIZE", "MAX_PACKED_SIZE", "UNPACK_ROOM",
           "SCAN_MIN_SIZE"]

MAX_UNPACKED_SIZE = 65535
MAX_PACKED_SIZE = 65535
# A destination of this many bytes holds what any bytes unpack to.
UNPACK_ROOM = 65536
# No stream has more tokens than this.
MAX_TOKENS = 65535

# The shared library's major version: the ABI this module was written for.
_ABI = 1


class Status(enum.IntEnum):
    """The statuses of vokt.h, number for number."""
    OK = 0
    CUT_SHORT = 1
    ENDLESS = 2
    DESTINATION_TOO_SMALL = 3
    EMPTY_INPUT = 4
    INPUT_TOO_LARGE = 5
    STREAM_TOO_LONG = 6
    SOURCE_TOO_SHORT = 7
    OUT_OF_MEMORY = 8
    NULL_ARGUMENT = 64
    BROKEN_RULE = 65
    SIZE_MISMATCH = 66
    SCAN_FINISHED = 67
    NOT_A_PATCH = 80
    PATCH_TRUNCATED = 81
    PATCH_MALFORMED = 82
    PATCH_CHECKSUM = 83
    WRONG_SOURCE = 84
    TARGET_CHECKSUM = 85
    TARGET_TOO_LARGE = 86
    OUT_OF_REACH = 87
    BAD_ARGUMENT = 88


class VoktError(Exception):
    """A call the library refused; `status` is a Status (an int when the
    library is newer than this module and gave a status it does not know)."""

    def __init__(self, status, text):
        try:
            status = Status(status)
        except ValueError:
            pass
        super().__init__(text)
        self.status = status
        self.text = text


def _library_name():
    if sys.platform == "win32":
        return "vokt.dll"
    if sys.platform == "darwin":
        return "libvokt.%d.dylib" % _ABI
    return "libvokt.so.%d" % _ABI


# The way from this module's folder to the library's folder, relative; set in
# the copy that `cmake --install` puts under a prefix, None in the source tree.
_INSTALLED_LIBRARY_DIR = None


def _load():
    named = os.environ.get("VOKT_LIBRARY")
    if named:
        return ctypes.CDLL(named)
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [here]
    if _INSTALLED_LIBRARY_DIR is not None:
        folders.append(os.path.normpath(os.path.join(here, _INSTALLED_LIBRARY_DIR)))
    for folder in folders:
        candidate = os.path.join(folder, _library_name())
        if os.path.exists(candidate):
            return ctypes.CDLL(candidate)
    try:
        return ctypes.CDLL(_library_name())
    except OSError as e:
        raise OSError("vokt: the shared library %s is not installed, not beside %s, and "
                      "VOKT_LIBRARY does not name it (%s)" % (_library_name(), __file__, e))


_size = ctypes.c_size_t
_u64 = ctypes.c_uint64


class _Walk(ctypes.Structure):
    _fields_ = [(n, _size) for n in (
        "unpacked_size", "literal_area", "literal_bytes", "bit_stream_bytes", "consumed",
        "literal_runs", "matches", "match_bytes", "tokens")]


class _Token(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("position", _size), ("length", _size), ("source", _size)]


class _StreamInfo(ctypes.Structure):
    _fields_ = [("walk", _Walk), ("header_unpacked_size", _size), ("literal_length_field", _size),
                ("greedy_exact", ctypes.c_int), ("greedy_size", _size), ("smallest_size", _size)]


class _Found(ctypes.Structure):
    _fields_ = [("offset", _u64), ("packed_size", _size), ("unpacked_size", _size),
                ("tokens", _size), ("literal_size", _size), ("confidence", ctypes.c_int),
                ("level", ctypes.c_int), ("nested", ctypes.c_int), ("outer", _u64),
                ("cut_short", ctypes.c_int), ("missing", _size)]


class _Bytes(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", _size), ("owner", ctypes.c_void_p)]


class _Message(ctypes.Structure):
    _fields_ = [("text", ctypes.c_char * 512)]


class _PatchInfo(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("patch_size", _u64), ("entries", _u64),
                ("reach", _u64), ("has_truncation", ctypes.c_int), ("truncate_to", _u64),
                ("source_size", _u64), ("target_size", _u64), ("source_crc", ctypes.c_uint32),
                ("target_crc", ctypes.c_uint32), ("patch_crc", ctypes.c_uint32),
                ("patch_crc_matches", ctypes.c_int), ("metadata_at", _u64),
                ("metadata_size", _u64), ("actions", _u64 * 4), ("action_bytes", _u64 * 4)]


class _InsertPlan(ctypes.Structure):
    _fields_ = [(n, _size) for n in (
        "mode", "stream_size", "needed", "fits", "stream_bytes", "span", "after", "over",
        "smallest_known", "smallest_needed", "smallest_fits")]


_INSERT_MODES = ("greedy", "smallest", "auto")


class _PatchEntry(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("at", _u64), ("length", _u64), ("from_", _u64)]


_VISIT = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_PatchEntry))


def _bind(lib):
    size_p = ctypes.POINTER(ctypes.c_size_t)
    buf = ctypes.c_void_p
    for name, restype, argtypes in (
        ("vokt_pack_bound", ctypes.c_size_t, [ctypes.c_size_t]),
        ("vokt_pack", ctypes.c_int,
         [buf, ctypes.c_size_t, buf, ctypes.c_size_t, ctypes.c_int, size_p]),
        ("vokt_packer_new", ctypes.c_void_p, []),
        ("vokt_packer_pack", ctypes.c_int,
         [ctypes.c_void_p, buf, ctypes.c_size_t, buf, ctypes.c_size_t, ctypes.c_int, size_p]),
        ("vokt_packer_free", None, [ctypes.c_void_p]),
        ("vokt_unpack", ctypes.c_int,
         [buf, ctypes.c_size_t, buf, ctypes.c_size_t, size_p, size_p]),
        ("vokt_packed_size", ctypes.c_int, [buf, ctypes.c_size_t, size_p]),
        ("vokt_unpacked_size", ctypes.c_int, [buf, ctypes.c_size_t, size_p]),
        ("vokt_status_text", ctypes.c_char_p, [ctypes.c_int]),
        ("vokt_version", ctypes.c_char_p, []),
        ("vokt_walk_stream", ctypes.c_int,
         [buf, ctypes.c_size_t, ctypes.POINTER(_Walk), ctypes.POINTER(_Token), ctypes.c_size_t]),
        ("vokt_describe_stream", ctypes.c_int,
         [buf, ctypes.c_size_t, ctypes.POINTER(_StreamInfo)]),
        ("vokt_scanner_new", ctypes.c_void_p, [ctypes.c_size_t, ctypes.c_uint]),
        ("vokt_scanner_feed", ctypes.c_int, [ctypes.c_void_p, buf, ctypes.c_size_t]),
        ("vokt_scanner_finish", ctypes.c_int, [ctypes.c_void_p]),
        ("vokt_scanner_judged", ctypes.c_uint64, [ctypes.c_void_p]),
        ("vokt_scanner_min_size", ctypes.c_size_t, [ctypes.c_void_p]),
        ("vokt_scanner_streams", ctypes.c_int,
         [ctypes.c_void_p, ctypes.POINTER(_Found), ctypes.c_size_t, size_p]),
        ("vokt_scanner_free", None, [ctypes.c_void_p]),
        ("vokt_confidence_text", ctypes.c_char_p, [ctypes.c_int]),
        ("vokt_level_text", ctypes.c_char_p, [ctypes.c_int]),
        ("vokt_patch_create", ctypes.c_int,
         [buf, ctypes.c_size_t, buf, ctypes.c_size_t, ctypes.c_int, ctypes.c_char_p,
          ctypes.c_size_t, ctypes.POINTER(_Bytes), ctypes.POINTER(_Message)]),
        ("vokt_patch_apply", ctypes.c_int,
         [buf, ctypes.c_size_t, buf, ctypes.c_size_t, ctypes.c_uint64, ctypes.POINTER(_Bytes),
          ctypes.POINTER(ctypes.c_uint64), ctypes.POINTER(_Message)]),
        ("vokt_patch_describe", ctypes.c_int,
         [buf, ctypes.c_size_t, ctypes.POINTER(_PatchInfo), _VISIT, ctypes.c_void_p,
          ctypes.POINTER(_Message)]),
        ("vokt_bytes_free", None, [ctypes.POINTER(_Bytes)]),
        ("vokt_plan_insert", ctypes.c_int,
         [buf, ctypes.c_size_t, ctypes.c_int, ctypes.c_size_t, ctypes.c_int, buf, ctypes.c_size_t,
          ctypes.POINTER(_InsertPlan)]),
    ):
        f = getattr(lib, name)
        f.restype = restype
        f.argtypes = argtypes
    return lib


_lib = _bind(_load())


def _default_min_size():
    handle = _lib.vokt_scanner_new(0, 1)
    if not handle:
        raise MemoryError("no memory for a scanner")
    try:
        return _lib.vokt_scanner_min_size(handle)
    finally:
        _lib.vokt_scanner_free(handle)


# The smallest unpacked size a scan lists unless told otherwise: the
# library's own (VOKT_SCAN_MIN_SIZE), asked of it rather than copied.
SCAN_MIN_SIZE = _default_min_size()


def _bytes(data):
    # bytes are handed over as they are; anything else that holds bytes
    # (bytearray, memoryview, array) is copied once.
    return data if isinstance(data, bytes) else bytes(data)


def _check(status):
    if status != Status.OK:
        raise VoktError(status, _lib.vokt_status_text(status).decode("ascii", "replace"))


def version():
    """The version of the library loaded, "MAJOR.MINOR.PATCH"."""
    return _lib.vokt_version().decode("ascii")


class Packer:
    """A packer that keeps the library's working memory from one pack to the
    next, so that packing many inputs takes it once (vokt_packer_new).

    One thread at a time may use a Packer; give each thread its own. The
    memory goes back with close(), at the end of a `with` block, or when the
    Packer is collected.
    """

    def __init__(self):
        self._handle = _lib.vokt_packer_new()
        if not self._handle:
            raise MemoryError("vokt: no memory for a packer")

    def pack(self, data, smallest=False):
        """As vokt.pack."""
        if not self._handle:
            raise ValueError("vokt: the packer is closed")
        return _pack_with(self._handle, data, smallest)

    def close(self):
        """Frees the working memory; the packer cannot pack after that."""
        handle, self._handle = self._handle, None
        if handle:
            _lib.vokt_packer_free(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        # At interpreter exit the library may be gone before the packer.
        if getattr(self, "_handle", None) and _lib is not None:
            self.close()


def _pack_with(handle, data, smallest):
    src = _bytes(data)
    cap = _lib.vokt_pack_bound(len(src))
    # Past the largest input there is no bound; the library says why.
    dst = ctypes.create_string_buffer(cap) if cap else None
    written = ctypes.c_size_t()
    _check(_lib.vokt_packer_pack(handle, src, len(src), dst, cap, 1 if smallest else 0,
                                 ctypes.byref(written)))
    return dst.raw[:written.value]


# vokt.pack's packers, one per thread: ctypes lets go of the interpreter lock
# during a call, so threads really pack at once, each with its own memory.
_per_thread = threading.local()


def pack(data, smallest=False):
    """Packs data (1 to 65535 bytes) into one stream and returns its bytes.

    smallest=False gives the format's classic greedy packer, byte for byte
    the original tool's output; True the shortest stream the format allows.
    Each thread's calls share one Packer, so a loop of pack calls takes the
    library's working memory once.
    """
    packer = getattr(_per_thread, "packer", None)
    if packer is None:
        packer = _per_thread.packer = Packer()
    return packer.pack(data, smallest)


def unpacked_size(data):
    """The unpacked size the stream header at the start of data announces."""
    src = _bytes(data)
    size = ctypes.c_size_t()
    _check(_lib.vokt_unpacked_size(src, len(src), ctypes.byref(size)))
    return size.value


def unpack(data):
    """Unpacks the stream at the start of data. Returns (bytes, consumed):
    the unpacked bytes and the stream's length; what follows the stream in
    data is not read."""
    src = _bytes(data)
    # The header's size is only what a well-formed stream unpacks to; the
    # room that holds whatever any bytes decode to is the one to give.
    dst = ctypes.create_string_buffer(UNPACK_ROOM)
    written = ctypes.c_size_t()
    consumed = ctypes.c_size_t()
    _check(_lib.vokt_unpack(src, len(src), dst, UNPACK_ROOM, ctypes.byref(written),
                            ctypes.byref(consumed)))
    return dst.raw[:written.value], consumed.value


def packed_size(data):
    """The length of the stream at the start of data, found by decoding it."""
    src = _bytes(data)
    consumed = ctypes.c_size_t()
    _check(_lib.vokt_packed_size(src, len(src), ctypes.byref(consumed)))
    return consumed.value


def _fields(struct):
    return {name: getattr(struct, name) for name, _ in struct._fields_}


_TOKEN_KINDS = ("literal", "match")


def walk(data, tokens=True):
    """The stream at the start of data, token by token (vokt_walk_stream):
    a dict of its counts, and with tokens=True a list "tokens" of dicts
    {position, kind ("literal" or "match"), length, source}. Raises
    VoktError CUT_SHORT or BROKEN_RULE."""
    data = _bytes(data)
    w = _Walk()
    slots = (_Token * MAX_TOKENS)() if tokens else None
    _check(_lib.vokt_walk_stream(data, len(data), ctypes.byref(w), slots,
                                 MAX_TOKENS if tokens else 0))
    result = _fields(w)
    if tokens:
        result["tokens"] = [{"position": t.position, "kind": _TOKEN_KINDS[t.kind],
                             "length": t.length, "source": t.source}
                            for t in slots[:w.tokens]]
    return result


def describe(data):
    """What the stream at the start of data holds, as `quorvane info` says
    (vokt_describe_stream): its walk's counts, the header's two numbers,
    greedy_exact (whether the greedy packer writes these very bytes) and
    the sizes of the greedy and smallest streams of what it unpacks to.
    Raises VoktError when there is no clean stream there."""
    data = _bytes(data)
    info = _StreamInfo()
    _check(_lib.vokt_describe_stream(data, len(data), ctypes.byref(info)))
    result = _fields(info.walk)
    result.update(header_unpacked_size=info.header_unpacked_size,
                  literal_length_field=info.literal_length_field,
                  greedy_exact=bool(info.greedy_exact), greedy_size=info.greedy_size,
                  smallest_size=info.smallest_size)
    return result


def _found(f):
    return {"offset": f.offset, "packed_size": f.packed_size, "unpacked_size": f.unpacked_size,
            "tokens": f.tokens, "literal_size": f.literal_size,
            "repacks": _lib.vokt_confidence_text(f.confidence).decode("ascii"),
            "confidence": _lib.vokt_level_text(f.level).decode("ascii"),
            "nested": bool(f.nested), "outer": f.outer if f.nested else None,
            "cut_short": bool(f.cut_short), "missing": f.missing}


class Scanner:
    """A scan of one image fed in pieces of any size (vokt_scanner): feed()
    its bytes in order, finish(), then streams(). streams() during the scan
    gives those found so far. One thread at a time per Scanner."""

    def __init__(self, min_size=SCAN_MIN_SIZE, threads=0):
        self._handle = _lib.vokt_scanner_new(min_size, threads)
        if not self._handle:
            raise VoktError(Status.OUT_OF_MEMORY, "out of memory")

    def feed(self, data):
        data = _bytes(data)
        _check(_lib.vokt_scanner_feed(self._handle, data, len(data)))

    def finish(self):
        _check(_lib.vokt_scanner_finish(self._handle))

    @property
    def judged(self):
        """Offsets of the image judged so far."""
        return _lib.vokt_scanner_judged(self._handle)

    def streams(self):
        """The streams found, sorted by offset: dicts of offset, packed_size,
        unpacked_size, tokens, literal_size, repacks ("classic", "smallest"
        or "valid"), confidence ("high", "medium" or "low"), nested, outer,
        cut_short and missing."""
        count = ctypes.c_size_t()
        _check(_lib.vokt_scanner_streams(self._handle, None, 0, ctypes.byref(count)))
        found = (_Found * max(count.value, 1))()
        _check(_lib.vokt_scanner_streams(self._handle, found, count.value, ctypes.byref(count)))
        return [_found(f) for f in found[:count.value]]

    def close(self):
        if self._handle:
            _lib.vokt_scanner_free(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


def scan(image, min_size=SCAN_MIN_SIZE, threads=0, piece=1 << 22):
    """Every stream in image (bytes, or a binary file to read in pieces),
    as Scanner.streams() lists them."""
    with Scanner(min_size, threads) as scanner:
        if hasattr(image, "read"):
            while True:
                data = image.read(piece)
                if not data:
                    break
                scanner.feed(data)
        else:
            view = memoryview(_bytes(image))
            for at in range(0, len(view), piece):
                scanner.feed(view[at:at + piece])
        scanner.finish()
        return scanner.streams()


_FORMATS = {"ips": 0, "bps": 1}


def _take(out):
    try:
        return ctypes.string_at(out.data, out.size) if out.size else b""
    finally:
        _lib.vokt_bytes_free(ctypes.byref(out))


def _patch_check(status, message):
    if status != Status.OK:
        raise VoktError(status, message.text.decode("utf-8", "replace"))


def patch_create(source, target, format="bps", metadata=b""):
    """The patch ("ips" or "bps") that turns source into target, as bytes;
    metadata (bytes or str) goes into a BPS patch."""
    source, target = _bytes(source), _bytes(target)
    if isinstance(metadata, str):
        metadata = metadata.encode("utf-8")
    if format not in _FORMATS:
        raise ValueError("format must be 'ips' or 'bps'")
    out, message = _Bytes(), _Message()
    status = _lib.vokt_patch_create(source, len(source), target, len(target), _FORMATS[format],
                                    metadata, len(metadata), ctypes.byref(out),
                                    ctypes.byref(message))
    _patch_check(status, message)
    return _take(out)


def patch_apply(source, patch, max_target_size=0):
    """The image the patch makes of source, as bytes (an IPS truncation
    size past the records' end adds zeros)."""
    source, patch = _bytes(source), _bytes(patch)
    out, message = _Bytes(), _Message()
    status = _lib.vokt_patch_apply(source, len(source), patch, len(patch), max_target_size,
                                   ctypes.byref(out), None, ctypes.byref(message))
    _patch_check(status, message)
    return _take(out)


_IPS_KINDS = ("data", "run")
_BPS_KINDS = ("SourceRead", "TargetRead", "SourceCopy", "TargetCopy")


def patch_info(patch, entries=True):
    """What a patch holds (vokt_patch_describe): format ("IPS" or "BPS"),
    patch_size, and for IPS reach and truncate_to (None when there is
    none), for BPS source_size, target_size, the three CRC-32s,
    patch_crc32_matches and metadata (bytes). With entries=True, "entries"
    lists the records (kind "data" or "run", at, length, value for a run)
    or actions (kind, at, length, from)."""
    patch = _bytes(patch)
    info, message = _PatchInfo(), _Message()
    listed = []

    def visit(_context, entry):
        e = entry.contents
        listed.append((e.kind, e.at, e.length, e.from_))

    status = _lib.vokt_patch_describe(patch, len(patch), ctypes.byref(info),
                                      _VISIT(visit) if entries else _VISIT(), None,
                                      ctypes.byref(message))
    _patch_check(status, message)
    ips = info.format == 0
    result = {"format": "IPS" if ips else "BPS", "patch_size": info.patch_size,
              "count": info.entries}
    if ips:
        result["reach"] = info.reach
        result["truncate_to"] = info.truncate_to if info.has_truncation else None
    else:
        result.update(source_size=info.source_size, target_size=info.target_size,
                      source_crc32=info.source_crc, target_crc32=info.target_crc,
                      patch_crc32=info.patch_crc, patch_crc32_matches=bool(info.patch_crc_matches),
                      metadata=patch[info.metadata_at:info.metadata_at + info.metadata_size])
    if entries:
        if ips:
            result["entries"] = [dict({"kind": _IPS_KINDS[k], "at": at, "length": n},
                                      **({"value": v} if k == 1 else {}))
                                 for k, at, n, v in listed]
        else:
            result["entries"] = [{"kind": _BPS_KINDS[k], "at": at, "length": n, "from": f}
                                 for k, at, n, f in listed]
    return result


def plan_insert(data, room, mode="greedy", filling=False):
    """The plan of putting data into a room of `room` bytes (vokt_insert.h),
    as quorvane insert plans it: packed in `mode` ("greedy", "smallest", or
    "auto": greedy when that fits the room, else smallest), whether and how
    the stream goes in. Returns a dict: mode (the stream's), stream (its
    bytes), needed (the bytes of it a decoder reads), fits, stream_bytes (the
    bytes written into the room), span (those, or with filling the whole
    room), after, over, and for a greedy stream that does not fit,
    smallest_needed and smallest_fits (else None). Raises VoktError for
    bytes no stream can hold or a mode of no name.
    """
    if mode not in _INSERT_MODES:
        raise VoktError(Status.BAD_ARGUMENT, "mode %r is none of %s" % (mode, ", ".join(_INSERT_MODES)))
    src = _bytes(data)
    cap = _lib.vokt_pack_bound(len(src))
    stream = ctypes.create_string_buffer(cap) if cap else None
    plan = _InsertPlan()
    _check(_lib.vokt_plan_insert(src, len(src), _INSERT_MODES.index(mode), room,
                                 1 if filling else 0, stream, cap, ctypes.byref(plan)))
    known = plan.smallest_known == 1
    return {
        "mode": _INSERT_MODES[plan.mode], "stream": stream.raw[:plan.stream_size],
        "needed": plan.needed, "fits": plan.fits == 1, "stream_bytes": plan.stream_bytes,
        "span": plan.span, "after": plan.after, "over": plan.over,
        "smallest_needed": plan.smallest_needed if known else None,
        "smallest_fits": plan.smallest_fits == 1 if known else None,
    }
