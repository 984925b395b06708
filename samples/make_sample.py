#!/usr/bin/env python3
"""Rebuilds samples/marrowfen.bin: a small made-up cartridge image with a
packed dialogue script at offset 0x2000, the way game data is usually found;
and samples/marrowfen-text.bin with its table samples/marrowfen.tbl: the
game's dialogue as most games keep it, in a text encoding of its own (dual
characters, control codes, end tokens) behind a pointer table, packed at
offset 0x1000, with a pointer to that stream at 0x0100 and free space from
0x3000 to its end.

    python3 samples/make_sample.py build/vokt

The filler is deterministic, so the image comes out the same every time.
"""
import os
import subprocess
import sys
import tempfile

OFFSET = 0x2000
IMAGE_SIZE = 0x6000

LINES = [
    "ELDER: The marsh has been quiet since the lanterns went out.",
    "ELDER: Take the reed boat north, past the drowned chapel.",
    "HERO: Is the ferryman still there?",
    "ELDER: He waits. He always waits. Bring him the brass token.",
    "FERRYMAN: A token, a toll. The fen keeps what it is given.",
    "HERO: I have the token. Take me across.",
    "FERRYMAN: Across, then. Mind the water. It remembers faces.",
    "SHOPKEEPER: Lamp oil, rope, dried eel. What will it be?",
    "HERO: Lamp oil, please.",
    "SHOPKEEPER: Lamp oil it is. Don't let the fen take your light.",
]


def filler(n, seed):
    x = seed
    out = bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


TEXT_OFFSET = 0x1000
TEXT_IMAGE_SIZE = 0x4000
TEXT_FREE = 0x3000

# The table: letters and signs as themselves, common pairs in one byte.
TABLE = [("20", " "), ("21", "!"), ("27", "'"), ("2C", ","), ("2E", "."), ("3F", "?")]
TABLE += [("%02X" % c, chr(c)) for c in range(0x41, 0x5B)]
TABLE += [("%02X" % c, chr(c)) for c in range(0x61, 0x7B)]
TABLE += [("80", "th"), ("81", "he"), ("82", "e "), ("83", "in"), ("84", "er"),
          ("85", "an"), ("86", " the "), ("87", "ou"), ("F0", "<wait>"), ("F1", "<hero>")]

DIALOGUE = [
    "The marsh has been quiet<br>since the lanterns went out.<end>",
    "Take the reed boat north.<end>",
    "Is the ferryman still there?<end>",
    "He waits. He always waits.<wait><br>Bring him the brass token.<end>",
    "A token, a toll.<wait> The fen keeps<br>what it is given.<end>",
    "I have the token, <hero>.<end>",
    "Across, then. Mind the water.<end>",
    "Lamp oil, rope, dried eel?<end>",
]


def table_text():
    lines = ["%s=%s" % (k, t) for k, t in TABLE] + ["*FE", "/FF"]
    return "\n".join(lines) + "\n"


def encode_greedy(text):
    """The game's own encoder: the longest entry at each point."""
    entries = [(t, bytes.fromhex(k)) for k, t in TABLE] + [("<br>", b"\xFE"), ("<end>", b"\xFF")]
    out = bytearray()
    at = 0
    while at < len(text):
        text_of, key = max((e for e in entries if text.startswith(e[0], at)),
                           key=lambda e: len(e[0]))
        out += key
        at += len(text_of)
    return bytes(out)


def pack(vokt, plain):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "block.bin")
        with open(path, "wb") as f:
            f.write(plain)
        subprocess.run([vokt, path], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(tmp, "block.cmp.bin"), "rb") as f:
            return f.read()


def text_sample(vokt, here):
    strings = [encode_greedy(s) for s in DIALOGUE]
    table = bytearray()
    body = bytearray()
    for s in strings:
        offset = 2 * len(strings) + len(body)
        table += bytes([offset & 0xFF, offset >> 8])
        body += s
    packed = pack(vokt, bytes(table + body))
    image = bytearray(b"MARROWFEN TEXT  " + filler(TEXT_OFFSET - 16, 13))
    image[0x100:0x102] = bytes([TEXT_OFFSET & 0xFF, TEXT_OFFSET >> 8])
    image += packed
    image += filler(TEXT_FREE - len(image), 17)
    image += b"\xFF" * (TEXT_IMAGE_SIZE - TEXT_FREE)
    with open(os.path.join(here, "marrowfen-text.bin"), "wb") as f:
        f.write(image)
    with open(os.path.join(here, "marrowfen.tbl"), "w", encoding="utf-8", newline="\n") as f:
        f.write(table_text())
    print(f"text stream of {len(packed)} bytes ({len(table) + len(body)} unpacked) at 0x{TEXT_OFFSET:X}")


def main():
    vokt = sys.argv[1] if len(sys.argv) > 1 else "build/vokt"
    script = ("\r\n".join(LINES * 4) + "\r\n").encode("ascii")
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "script.bin")
        with open(plain, "wb") as f:
            f.write(script)
        subprocess.run([vokt, plain], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(tmp, "script.cmp.bin"), "rb") as f:
            packed = f.read()
    image = bytearray(b"MARROWFEN  (U)  " + filler(OFFSET - 16, 7))
    image += packed
    image += filler(IMAGE_SIZE - len(image), 11)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "marrowfen.bin"), "wb") as f:
        f.write(image)
    print(f"stream of {len(packed)} bytes ({len(script)} unpacked) at 0x{OFFSET:X}")
    text_sample(vokt, here)


if __name__ == "__main__":
    main()
