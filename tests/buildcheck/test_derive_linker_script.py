"""The derivation of setup.exe's linker script from the installed linker's own:
the changes come out where the diff puts them, and a default of another shape is
refused with the line that differs."""
import os
import sys
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "derive_linker_script.py")
sys.path.insert(0, os.path.dirname(TOOL))
import derive_linker_script  # noqa: E402

BASE = ["a\n", "b\n", "c\n", "d\n"]
# Inserts a header, replaces b, drops d, appends e.
PATCH = ["@@ -0,0 +1 @@\n", "+head\n",
         "@@ -2 +3 @@\n", "-b\n", "+B\n",
         "@@ -4 +4,0 @@\n", "-d\n",
         "@@ -4,0 +5 @@\n", "+e\n"]


class Derive(unittest.TestCase):
    def test_changes_land_where_the_diff_says(self):
        self.assertEqual(["head\n", "a\n", "B\n", "c\n", "e\n"], derive_linker_script.apply(BASE, PATCH))

    def test_a_default_of_another_shape_is_refused(self):
        for base in (["a\n", "x\n", "c\n", "d\n"], ["a\n"]):
            with self.subTest(base=base):
                with self.assertRaises(ValueError) as refused:
                    derive_linker_script.apply(base, PATCH)
                self.assertIn("line 2", str(refused.exception))


if __name__ == "__main__":
    unittest.main()
