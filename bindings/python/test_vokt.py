"""Tests of vokt.py against the shared library that VOKT_LIBRARY names.

    VOKT_LIBRARY=build/libvokt.so.1 python3 -m unittest discover -s bindings/python
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import vokt

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
EXAMPLE_PLAIN = b"ABCDABCDXYXYXYABCD"
EXAMPLE_STREAM = bytes.fromhex("00 12 00 08 41 42 43 44 58 59 08 23 06 86")


def random_bytes(n, seed, alphabet=256):
    rng = random.Random(seed)
    return bytes(rng.randrange(alphabet) for _ in range(n))


def quorvane_program():
    """quorvane beside the library under test, or the one VOKT_QUORVANE names."""
    named = os.environ.get("VOKT_QUORVANE")
    if named:
        return named
    folder = os.path.dirname(os.path.abspath(os.environ.get("VOKT_LIBRARY", "")))
    return os.path.join(folder, "quorvane.exe" if sys.platform == "win32" else "quorvane")


class AgreesWithQuorvane(unittest.TestCase):
    """The module's scan, description and patches are quorvane's: each test
    runs the program on the same files and compares."""

    @classmethod
    def setUpClass(cls):
        cls.program = quorvane_program()
        if not os.path.exists(cls.program):
            raise AssertionError("no quorvane at %s: set VOKT_QUORVANE" % cls.program)
        cls.folder = tempfile.mkdtemp()
        cls.image_path = os.path.join(ROOT, "samples", "marrowfen.bin")
        with open(cls.image_path, "rb") as f:
            cls.image = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def run_quorvane(self, *args):
        done = subprocess.run([self.program, *args], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_scan_lists_what_quorvane_lists(self):
        import json
        listed = json.loads(self.run_quorvane("scan", self.image_path, "--json", "--min-size", "8"))
        expected = listed["images"][0]["streams"]
        self.assertTrue(expected)
        for piece in (len(self.image), 1000):
            with self.subTest(piece=piece):
                found = vokt.scan(self.image, min_size=8, piece=piece)
                self.assertEqual(
                    [(s["offset"], s["packed_size"], s["unpacked_size"], s["tokens"],
                      s["confidence"], s["outer"]) for s in found],
                    [(s["offset"], s["packed_size"], s["unpacked_size"], s["tokens"],
                      s["confidence"], s.get("inside")) for s in expected])
        with open(self.image_path, "rb") as f:
            self.assertEqual(vokt.scan(f, min_size=8), vokt.scan(self.image, min_size=8))

    def test_the_default_smallest_size_is_quorvane_scans(self):
        import re
        help_text = self.run_quorvane("scan", "--help").decode()
        self.assertEqual(vokt.SCAN_MIN_SIZE, int(re.search(r"\(default (\d+)\)", help_text).group(1)))
        self.assertEqual(vokt.scan(self.image), vokt.scan(self.image, min_size=vokt.SCAN_MIN_SIZE))

    def test_describe_says_what_info_says(self):
        import json
        info = json.loads(self.run_quorvane("info", self.image_path, "2000", "--json", "--tokens"))
        described = vokt.describe(self.image[0x2000:])
        walked = vokt.walk(self.image[0x2000:])
        for mine, theirs in (("consumed", "packed_size"), ("unpacked_size", "unpacked_size"),
                             ("literal_area", "literal_area"), ("bit_stream_bytes", "bit_stream"),
                             ("literal_runs", "literal_runs"), ("matches", "matches"),
                             ("match_bytes", "match_bytes"), ("greedy_exact", "greedy_exact"),
                             ("greedy_size", "greedy_size"), ("smallest_size", "smallest_size")):
            with self.subTest(figure=theirs):
                self.assertEqual(described[mine], info[theirs])
        self.assertEqual(described["literal_length_field"], info["header"]["literal_length_field"])
        self.assertEqual(walked["tokens"], info["tokens"])
        with self.assertRaises(vokt.VoktError) as caught:
            vokt.describe(self.image[0x2000:0x2000 + 40])
        self.assertIs(caught.exception.status, vokt.Status.CUT_SHORT)

    def test_insert_plans_are_quorvanes(self):
        import json
        script, _ = vokt.unpack(self.image[0x2000:0x2000 + 65535])
        longer = script + bytes(b + 97 for b in random_bytes(60, 9, 26))
        path = os.path.join(self.folder, "longer.txt")
        with open(path, "wb") as f:
            f.write(longer)
        greedy = vokt.packed_size(vokt.pack(longer))
        smallest = vokt.packed_size(vokt.pack(longer, smallest=True))
        for mode in ("greedy", "smallest", "auto"):
            for room in (greedy + 5, greedy, (greedy + smallest) // 2, smallest, smallest - 2):
                with self.subTest(mode=mode, room=room):
                    done = subprocess.run([self.program, "insert", self.image_path, "2000", path,
                                           "--dry-run", "--json", "--mode", mode, "--room",
                                           str(room), "--fill", "0"], capture_output=True)
                    report = json.loads(done.stdout)
                    plan = vokt.plan_insert(longer, room, mode, filling=True)
                    self.assertEqual(plan["fits"], done.returncode == 0)
                    self.assertEqual(plan["fits"], report["fits"])
                    self.assertEqual(plan["mode"], report["mode"])
                    self.assertEqual(len(plan["stream"]), report["stream"])
                    self.assertEqual(plan["over"], report["over"])
                    if plan["fits"]:
                        self.assertEqual(plan["stream_bytes"], report["stream_bytes_written"])
                        self.assertEqual(plan["stream_bytes"] + plan["after"], room)
                        self.assertEqual(plan["span"], room)
                    self.assertEqual(plan["smallest_needed"], report.get("smallest_stream"))
        with self.assertRaises(vokt.VoktError):
            vokt.plan_insert(longer, 400, "fastest")

    def test_patches_are_quorvanes_byte_for_byte(self):
        import json
        edited = bytearray(self.image)
        edited[5000:5022] = b"a new line of dialogue"
        edited += b"and more at the end"
        edited_path = os.path.join(self.folder, "edited.bin")
        with open(edited_path, "wb") as f:
            f.write(edited)
        for kind in ("ips", "bps"):
            with self.subTest(format=kind):
                path = os.path.join(self.folder, "q." + kind)
                self.run_quorvane("-q", "patch", "create", self.image_path, edited_path, "-o", path,
                                  "-f")
                with open(path, "rb") as f:
                    made = f.read()
                patch = vokt.patch_create(self.image, edited, kind)
                self.assertEqual(patch, made)
                out = os.path.join(self.folder, "out." + kind)
                self.run_quorvane("-q", "patch", "apply", self.image_path, path, "-o", out, "-f")
                with open(out, "rb") as f:
                    self.assertEqual(vokt.patch_apply(self.image, patch), f.read())
                listed = json.loads(self.run_quorvane("patch", "info", path, "--json"))
                info = vokt.patch_info(patch)
                entries = listed["records" if kind == "ips" else "actions"]
                self.assertEqual([(e["at"], e["length"]) for e in info["entries"]],
                                 [(e["offset" if kind == "ips" else "at"], e["length"])
                                  for e in entries])
                if kind == "ips":
                    self.assertEqual(info["reach"], listed["reach"])
                else:
                    self.assertEqual(info["target_size"], listed["target_size"])
                    self.assertEqual("0x%08X" % info["target_crc32"], listed["target_crc32"])
        with self.assertRaises(vokt.VoktError) as caught:
            vokt.patch_apply(self.image[:-1], vokt.patch_create(self.image, edited, "bps"))
        self.assertIs(caught.exception.status, vokt.Status.WRONG_SOURCE)
        self.assertIn("original does not match", str(caught.exception))


class RoundTrip(unittest.TestCase):
    def test_packs_and_unpacks_in_both_modes(self):
        inputs = [EXAMPLE_PLAIN, b"a", random_bytes(3000, 1, 4),
                  random_bytes(vokt.MAX_UNPACKED_SIZE, 2, 2)]
        for data in inputs:
            for smallest in (False, True):
                with self.subTest(size=len(data), smallest=smallest):
                    packed = vokt.pack(data, smallest=smallest)
                    self.assertIsInstance(packed, bytes)
                    out, consumed = vokt.unpack(packed + b"\xff\x00 what follows")
                    self.assertEqual(out, data)
                    self.assertIn(consumed, (len(packed) - 1, len(packed)))
                    self.assertEqual(vokt.packed_size(packed + b"\xff\xff"), consumed)
                    self.assertEqual(vokt.unpacked_size(packed), len(data))

    def test_greedy_gives_the_classic_stream(self):
        self.assertEqual(vokt.pack(EXAMPLE_PLAIN), EXAMPLE_STREAM)
        self.assertEqual(vokt.unpack(EXAMPLE_STREAM), (EXAMPLE_PLAIN, len(EXAMPLE_STREAM)))

    def test_takes_any_bytes_like_input(self):
        for data in (bytearray(EXAMPLE_PLAIN), memoryview(EXAMPLE_PLAIN)):
            with self.subTest(kind=type(data).__name__):
                self.assertEqual(vokt.pack(data), EXAMPLE_STREAM)
        image = bytearray(b"\x00" * 7) + EXAMPLE_STREAM
        self.assertEqual(vokt.unpack(memoryview(image)[7:]), (EXAMPLE_PLAIN, 14))


    def test_a_stream_that_writes_past_its_header_unpacks(self):
        # The output position wraps past 65535 and the stream ends at 63492
        # bytes where its header says 41776; its 3 literals are bytes of its
        # bit stream, which the format's own count adds up to 17.
        stream = bytes.fromhex("a3 30 00 02 6e 55 55 55 45 45 45 55 55 55")
        self.assertEqual(vokt.unpacked_size(stream), 41776)
        self.assertEqual(vokt.unpack(stream + b"\xff\xff"), (b"\x55" * 63492, len(stream)))
        self.assertEqual(vokt.packed_size(stream), len(stream))


class Failures(unittest.TestCase):
    def assertStatus(self, status, call, *args):
        with self.assertRaises(vokt.VoktError) as caught:
            call(*args)
        self.assertIs(caught.exception.status, status)
        self.assertTrue(str(caught.exception))
        return caught.exception

    def test_each_failure_raises_with_its_status(self):
        endless = b"\xff\xff\x00\x02" + bytes(65536)
        cases = [
            (vokt.Status.EMPTY_INPUT, vokt.pack, b""),
            (vokt.Status.INPUT_TOO_LARGE, vokt.pack, b"A" * (vokt.MAX_UNPACKED_SIZE + 1)),
            (vokt.Status.STREAM_TOO_LONG, vokt.pack, random_bytes(vokt.MAX_UNPACKED_SIZE, 3)),
            (vokt.Status.CUT_SHORT, vokt.unpack, EXAMPLE_STREAM[:-2]),
            (vokt.Status.CUT_SHORT, vokt.unpack, EXAMPLE_STREAM[:3]),
            (vokt.Status.CUT_SHORT, vokt.unpack, b""),
            (vokt.Status.CUT_SHORT, vokt.packed_size, EXAMPLE_STREAM[:-2]),
            (vokt.Status.ENDLESS, vokt.unpack, endless),
            (vokt.Status.ENDLESS, vokt.packed_size, endless),
            (vokt.Status.SOURCE_TOO_SHORT, vokt.unpacked_size, EXAMPLE_STREAM[:3]),
        ]
        for status, call, data in cases:
            with self.subTest(status=status.name, call=call.__name__, size=len(data)):
                self.assertStatus(status, call, data)

    def test_the_message_is_the_librarys(self):
        e = self.assertStatus(vokt.Status.EMPTY_INPUT, vokt.pack, b"")
        self.assertEqual(str(e), e.text)
        self.assertIn("65535", e.text)
        self.assertIsInstance(e, Exception)


class Statuses(unittest.TestCase):
    def test_are_those_of_the_c_header(self):
        # Every VOKT_ name of vokt.h's enum, with its number, and no other.
        with open(os.path.join(ROOT, "codec", "include", "vokt.h"), encoding="utf-8") as f:
            header = f.read()
        body = re.search(r"enum vokt_status \{(.*?)\};", header, re.S).group(1)
        body = re.sub(r"/\*.*?\*/", "", body, flags=re.S)
        in_header = {name: int(number)
                     for name, number in re.findall(r"VOKT_([A-Z_]+)\s*=\s*(\d+)", body)}
        self.assertGreaterEqual(len(in_header), 10)
        self.assertEqual({s.name: s.value for s in vokt.Status}, in_header)

    def test_each_has_the_librarys_text(self):
        for status in vokt.Status:
            with self.subTest(status=status.name):
                text = vokt._lib.vokt_status_text(status).decode("ascii")
                self.assertNotEqual(text, vokt._lib.vokt_status_text(-1).decode("ascii"))


class Packers(unittest.TestCase):
    INPUTS = [random_bytes(vokt.MAX_UNPACKED_SIZE, 4, 3), EXAMPLE_PLAIN, random_bytes(4096, 5, 6),
              b"a", random_bytes(20000, 6, 2)]

    def test_a_packer_gives_the_streams_of_pack(self):
        with vokt.Packer() as packer:
            for data in self.INPUTS + self.INPUTS[::-1]:
                for smallest in (False, True):
                    with self.subTest(size=len(data), smallest=smallest):
                        self.assertEqual(packer.pack(data, smallest=smallest),
                                         vokt.pack(data, smallest=smallest))
            # A refusal leaves it usable.
            self.assertRaises(vokt.VoktError, packer.pack, b"")
            self.assertEqual(packer.pack(EXAMPLE_PLAIN), EXAMPLE_STREAM)

    def test_a_closed_packer_packs_no_more(self):
        packer = vokt.Packer()
        packer.close()
        packer.close()  # twice is harmless
        self.assertRaises(ValueError, packer.pack, EXAMPLE_PLAIN)
        with vokt.Packer() as packer:
            pass
        self.assertRaises(ValueError, packer.pack, EXAMPLE_PLAIN)

    def test_threads_pack_at_once(self):
        expected = [vokt.pack(data) for data in self.INPUTS]
        faults = []

        def work(shift):
            for i in range(len(self.INPUTS)):
                k = (i + shift) % len(self.INPUTS)
                if vokt.pack(self.INPUTS[k]) != expected[k]:
                    faults.append((shift, k))

        threads = [threading.Thread(target=work, args=(t,)) for t in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(faults, [])


class Version(unittest.TestCase):
    def test_is_the_projects(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            project = re.search(r"project\(vokt VERSION (\d+\.\d+\.\d+)", f.read()).group(1)
        self.assertEqual(vokt.version(), project)


@unittest.skipUnless(sys.platform.startswith("linux"), "library names of Linux")
class Loading(unittest.TestCase):
    """Which library `import vokt` loads, in a fresh interpreter each time."""

    def setUp(self):
        self.library = os.path.realpath(os.environ["VOKT_LIBRARY"])
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.module_dir = os.path.join(self.dir, "module")
        os.mkdir(self.module_dir)
        shutil.copy(os.path.join(HERE, "vokt.py"), self.module_dir)

    def run_import(self, **env):
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("VOKT_LIBRARY", "LD_LIBRARY_PATH")}
        environment["PYTHONPATH"] = self.module_dir
        environment.update(env)
        return subprocess.run(
            [sys.executable, "-c", "import vokt; print(vokt._lib._name)"],
            cwd=self.dir, env=environment, capture_output=True, text=True)

    def test_the_environment_comes_first(self):
        beside = os.path.join(self.module_dir, "libvokt.so.1")
        with open(beside, "wb") as f:
            f.write(b"not a library")
        r = self.run_import(VOKT_LIBRARY=self.library)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), self.library)

    def test_a_named_library_that_is_missing_is_an_error(self):
        elsewhere = os.path.join(self.dir, "lib")
        os.mkdir(elsewhere)
        shutil.copy(self.library, os.path.join(elsewhere, "libvokt.so.1"))
        r = self.run_import(VOKT_LIBRARY=os.path.join(self.dir, "missing.so"),
                            LD_LIBRARY_PATH=elsewhere)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("OSError", r.stderr)
        self.assertIn("missing.so", r.stderr)

    def test_then_the_library_beside_the_module(self):
        beside = os.path.join(self.module_dir, "libvokt.so.1")
        shutil.copy(self.library, beside)
        r = self.run_import()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), beside)

    def test_then_the_system_loader(self):
        elsewhere = os.path.join(self.dir, "lib")
        os.mkdir(elsewhere)
        shutil.copy(self.library, os.path.join(elsewhere, "libvokt.so.1"))
        r = self.run_import(LD_LIBRARY_PATH=elsewhere)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), "libvokt.so.1")

    def test_no_library_anywhere_says_where_it_looked(self):
        r = self.run_import()
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("VOKT_LIBRARY", r.stderr)
        self.assertIn("libvokt.so.1", r.stderr)


if __name__ == "__main__":
    unittest.main()
