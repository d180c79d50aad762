"""The stub size check on small made-up images: it passes within the limit with the
payload's section on a page, and fails past the limit, off a page, or without the payload."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_stub_size.py")
STREAMS = [bytes([0x78, 0x9C]) + bytes([i]) * (50 + i) for i in range(7)]


def image(section_offset, with_payload=True):
    """An MZ/PE image of one section at section_offset holding the seven streams."""
    payload = b"".join(STREAMS) if with_payload else b"\0" * sum(map(len, STREAMS))
    head = bytearray(0x200)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x40)
    head[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", head, 0x44, 0x14C, 1, 0, 0, 0, 0, 0x102)  # no optional header
    struct.pack_into("<8sIIIIIIHHI", head, 0x58, b".rdata", len(payload), 0x1000,
                     len(payload), section_offset, 0, 0, 0, 0, 0x40000040)
    body = bytes(head) + b"\0" * (section_offset - len(head)) + payload
    return body + b"\0" * (-len(body) % 0x1000)


class StubSize(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        for i, s in enumerate(STREAMS):
            with open(os.path.join(self.tmp.name, f"stream{i}.z"), "wb") as f:
                f.write(s)

    def tearDown(self):
        self.tmp.cleanup()

    def run_check(self, data, limit):
        exe = os.path.join(self.tmp.name, "setup.exe")
        with open(exe, "wb") as f:
            f.write(data)
        return subprocess.run([sys.executable, CHECK, exe, self.tmp.name, str(limit)],
                              capture_output=True, text=True)

    def test_cases(self):
        on_page = image(0x1000)
        stub = len(on_page) - sum(map(len, STREAMS))
        cases = [
            ("within the limit, on a page", on_page, stub, True, f"stub {stub} bytes"),
            ("one byte past the limit", on_page, stub - 1, False, "1 over"),
            ("section off a page", image(0x1200), 1 << 20, False, "not on a 4096-byte page"),
            ("no payload in the image", image(0x1000, with_payload=False), 1 << 20, False,
             "not in the image"),
        ]
        for label, data, limit, passes, text in cases:
            with self.subTest(label):
                r = self.run_check(data, limit)
                self.assertEqual(r.returncode == 0, passes, r.stdout + r.stderr)
                self.assertIn(text, r.stdout)


if __name__ == "__main__":
    unittest.main()
