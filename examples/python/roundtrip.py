# Packs a text into one stream and unpacks it again, through vokt.py.
import vokt

text = b"ABCDABCDXYXYXYABCD, and ABCDABCD once more"
packed = vokt.pack(text)
unpacked, consumed = vokt.unpack(packed + b"bytes after the stream")
assert unpacked == text
print("vokt %s: %d bytes packed into %d and back" % (vokt.version(), len(text), consumed))

try:
    vokt.unpack(packed[:5])
except vokt.VoktError as e:
    print("cut short:", e.status.name, "-", e)
