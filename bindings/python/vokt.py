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
           "version", "MAX_UNPACKED_SIZE", "MAX_PACKED_SIZE", "UNPACK_ROOM"]

MAX_UNPACKED_SIZE = 65535
MAX_PACKED_SIZE = 65535
# A destination of this many bytes holds what any bytes unpack to.
UNPACK_ROOM = 65536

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
    ):
        f = getattr(lib, name)
        f.restype = restype
        f.argtypes = argtypes
    return lib


_lib = _bind(_load())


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
