"""The post-link step that moves the payload section to a page in the file, on small
made-up PE32 images: the data moves, the offsets and the checksum follow, a second run
changes nothing, and images it cannot handle are refused untouched."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "align_payload.py")
sys.path.insert(0, os.path.dirname(TOOL))
import align_payload  # noqa: E402

PE = 0x40
OPTIONAL = PE + 24
OPTIONAL_SIZE = 0xE0
TABLE = OPTIONAL + OPTIONAL_SIZE
CHECKSUM = OPTIONAL + 64
SECURITY = OPTIONAL + 96 + 8 * 4


def image(sections, payload_last=True, signed=False):
    """A PE32 image with 512-byte file alignment: .text and .rdata of the given
    sizes, then .payload (or .payload first and .rdata last)."""
    names = [b".text", b".payload", b".rdata"] if not payload_last else [b".text", b".rdata", b".payload"]
    sizes = dict(zip([b".text", b".rdata", b".payload"], sections))
    head = bytearray(0x400)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, PE)
    head[PE:PE + 4] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", head, PE + 4, 0x14C, len(names), 0, 0, 0, OPTIONAL_SIZE, 0x102)
    struct.pack_into("<H", head, OPTIONAL, 0x10B)
    if signed:
        struct.pack_into("<II", head, SECURITY, 0x9000, 0x100)
    body = bytearray(head)
    for i, name in enumerate(names):
        raw = bytes([0x41 + i]) * sizes[name] + b"\0" * (-sizes[name] % 0x200)
        struct.pack_into("<8sIIII", body, TABLE + 40 * i, name, sizes[name], 0x1000 * (i + 1), len(raw), len(body))
        body += raw
    struct.pack_into("<I", body, CHECKSUM, align_payload.checksum(bytes(body), CHECKSUM))
    return bytes(body)


def payload_row(data):
    count = struct.unpack_from("<H", data, PE + 6)[0]
    for i in range(count):
        name, size, _, raw_size, offset = struct.unpack_from("<8sIIII", data, TABLE + 40 * i)
        if name.rstrip(b"\0") == b".payload":
            return offset, raw_size, size


class AlignPayload(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.tmp.name, "setup.exe")

    def tearDown(self):
        self.tmp.cleanup()

    def run_tool(self, data):
        with open(self.path, "wb") as f:
            f.write(data)
        r = subprocess.run([sys.executable, TOOL, self.path], capture_output=True, text=True)
        with open(self.path, "rb") as f:
            return r, f.read()

    def test_moves_the_payload_to_the_next_page(self):
        # Headers 0x400 + .text 0x200 + .rdata 0x600: the payload starts at 0xC00.
        for label, sections in [("off a page", (0x1F0, 0x5F0, 0x1234)),
                                ("already on a page", (0x200, 0xA00, 0x1234))]:
            with self.subTest(label):
                before = image(sections)
                offset, raw_size, size = payload_row(before)
                r, after = self.run_tool(before)
                self.assertEqual(r.returncode, 0, r.stderr)
                moved, moved_raw, moved_size = payload_row(after)
                self.assertEqual(moved % 4096, 0)
                self.assertEqual((moved_raw, moved_size), (raw_size, size))
                self.assertEqual(after[moved:moved + raw_size], before[offset:offset + raw_size])
                self.assertEqual(after[offset:moved], bytes(moved - offset))
                self.assertEqual(len(after), moved + raw_size)
                # Everything before the payload but the two fields is unchanged.
                header = TABLE + 40 * 2
                self.assertEqual(after[:CHECKSUM], before[:CHECKSUM])
                self.assertEqual(after[CHECKSUM + 4:header + 20], before[CHECKSUM + 4:header + 20])
                self.assertEqual(after[header + 24:offset], before[header + 24:offset])
                self.assertEqual(struct.unpack_from("<I", after, CHECKSUM)[0],
                                 align_payload.checksum(after, CHECKSUM))
                r, again = self.run_tool(after)
                self.assertEqual((r.returncode, again), (0, after))

    def test_refuses_images_it_cannot_move(self):
        cases = [("payload not last", image((0x200, 0x600, 0x1234), payload_last=False), "last data"),
                 ("signed already", image((0x200, 0x600, 0x1234), signed=True), "signed"),
                 ("not an image", b"hello" * 100, "not an MZ image")]
        for label, data, text in cases:
            with self.subTest(label):
                r, after = self.run_tool(data)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(text, r.stderr)
                self.assertEqual(after, data)


if __name__ == "__main__":
    unittest.main()
