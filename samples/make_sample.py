#!/usr/bin/env python3
"""Rebuilds samples/marrowfen.bin: a small made-up cartridge image with a
packed dialogue script at offset 0x2000, the way game data is usually found.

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


if __name__ == "__main__":
    main()
