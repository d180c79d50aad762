"""The payload packer: stream format, exact lengths, file times, sizes,
stream checksums, order, determinism, the errors for a folder that is not a product build,
and the manifest that tells the build when to pack again."""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zlib

PACKER = os.environ.get("VELTO_PACKER") or os.path.join(
    os.path.dirname(__file__), "..", "..", "tools", "pack_payload.py")
NAMES_FILE = os.path.join(os.path.dirname(__file__), "..", "..", "install", "payload", "names.txt")
NAMES = [n.strip() for n in open(NAMES_FILE, encoding="utf-8") if n.strip()]


def make_product(folder):
    for i, name in enumerate(NAMES):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write((name.encode() + b" ") * (100 * (i + 1)) + os.urandom(0) + bytes(range(256)))
        # 2017-09-19 05:06:41 UTC plus i seconds and 1234567 ns
        os.utime(path, ns=(0, (1505797601 + i) * 10**9 + 1234567))


def pack(src, out):
    return subprocess.run([sys.executable, PACKER, "--input", src, "--output", out],
                          capture_output=True, text=True)


class Packer(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.tmp.name, "product")
        os.mkdir(self.src)
        make_product(self.src)

    def tearDown(self):
        self.tmp.cleanup()

    def test_streams_lengths_times_sizes_checksums_and_order(self):
        out = os.path.join(self.tmp.name, "out")
        self.assertEqual(0, pack(self.src, out).returncode)
        table = open(os.path.join(out, "payload_table.cpp")).read()
        rows = re.findall(r'\{"([^"]+)", velto_stream(\d), (\d+)u, \{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u\}, '
                          r'(\d+)u, 0x([0-9A-F]{8})u\}', table)
        self.assertEqual(NAMES, [r[0] for r in rows])
        for i, (name, index, length, low, high, size, check) in enumerate(rows):
            self.assertEqual(str(i), index)
            stream = open(os.path.join(out, f"stream{i}.z"), "rb").read()
            self.assertEqual(b"\x78\x9c", stream[:2], name)
            self.assertEqual(len(stream), int(length), name)
            data = open(os.path.join(self.src, name), "rb").read()
            self.assertEqual(data, zlib.decompress(stream), name)
            self.assertEqual(len(data), int(size), name)
            # The checksum covers the compressed bytes, so that a damaged
            # stream is found without expanding it.
            self.assertEqual(zlib.adler32(stream), int(check, 16), name)
            filetime = (int(high, 16) << 32) | int(low, 16)
            # 100 ns units since 1601; the 1234567 ns part keeps its 100 ns digits.
            self.assertEqual(116444736000000000 + (1505797601 + i) * 10**7 + 12345, filetime, name)
        asm = open(os.path.join(out, "payload_streams.S")).read()
        for i in range(7):
            self.assertIn(f"_velto_stream{i}:", asm)

    def test_same_inputs_give_the_same_bytes(self):
        outs = [os.path.join(self.tmp.name, f"out{k}") for k in range(2)]
        for out in outs:
            self.assertEqual(0, pack(self.src, out).returncode)
        for name in ["payload_table.cpp"] + [f"stream{i}.z" for i in range(7)]:
            a, b = (open(os.path.join(o, name), "rb").read() for o in outs)
            self.assertEqual(a, b, name)

    def test_folder_that_is_not_a_product_build(self):
        os.remove(os.path.join(self.src, "vttoast.dll"))
        result = pack(self.src, os.path.join(self.tmp.name, "out"))
        self.assertNotEqual(0, result.returncode)
        self.assertIn("vttoast.dll", result.stderr)

        make_product(self.src)
        open(os.path.join(self.src, "readme.txt"), "w").close()
        result = pack(self.src, os.path.join(self.tmp.name, "out"))
        self.assertNotEqual(0, result.returncode)
        self.assertIn("readme.txt", result.stderr)

        result = pack(os.path.join(self.tmp.name, "nowhere"), os.path.join(self.tmp.name, "out"))
        self.assertNotEqual(0, result.returncode)
        self.assertIn("does not exist", result.stderr)

    def test_manifest_is_rewritten_exactly_when_a_file_differs(self):
        manifest = os.path.join(self.tmp.name, "gen", "manifest.txt")
        chm = os.path.join(self.src, "velto.chm")

        def write():
            return subprocess.run([sys.executable, PACKER, "--input", self.src, "--manifest", manifest],
                                  capture_output=True, text=True)

        def keeping_time(change):
            def run():
                t = os.stat(chm).st_mtime_ns
                with open(chm, "r+b") as f:
                    change(f)
                os.utime(chm, ns=(0, t))
            return run

        def older():
            os.utime(chm, ns=(0, os.stat(chm).st_mtime_ns - 10**9))

        self.assertEqual(0, write().returncode)
        # (what, change, rewritten): each change after the one before it.
        rows = [("nothing", lambda: None, False),
                ("other bytes, same size and time", keeping_time(lambda f: f.write(b"X")), True),
                ("an older time", older, True),
                ("one byte more, same time", keeping_time(lambda f: (f.seek(0, 2), f.write(b"!"))), True)]
        for what, change, rewritten in rows:
            before = open(manifest).read()
            os.utime(manifest, ns=(0, 10**9))  # a rewrite gives it another time
            change()
            self.assertEqual(0, write().returncode, what)
            self.assertEqual(rewritten, os.stat(manifest).st_mtime_ns != 10**9, what)
            self.assertEqual(rewritten, open(manifest).read() != before, what)

        os.remove(os.path.join(self.src, "vtcmd.exe"))
        result = write()
        self.assertNotEqual(0, result.returncode)
        self.assertIn("vtcmd.exe", result.stderr)

if __name__ == "__main__":
    unittest.main()
