#!/usr/bin/env python3
"""Errors of the interface code generator: each broken package gives one clear
message naming the file and line, exit status 1 and no traceback."""

import os
import subprocess
import sys
import tempfile

GEN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "hidl_gen.py")

HEAD = "package t.p@1.0;\n"

# (what, IFoo.hal text, expected message after "hidl_gen: error: <dir>/")
CASES = [
    ("file ends inside an argument list",
     HEAD + "interface IFoo {\n    m(int32_t x, int64_t",
     "IFoo.hal:3: unexpected end of file, expected an argument name"),
    ("file ends after a method",
     HEAD + "interface IFoo {\n    m();\n",
     "IFoo.hal:4: unexpected end of file, expected '}'"),
    ("file ends after the interface keyword",
     HEAD + "\ninterface",
     "IFoo.hal:3: unexpected end of file, expected an interface name"),
    ("file ends inside an enum",
     HEAD + "enum E : uint8_t {\n    A = 1,\n    B =",
     "IFoo.hal:4: unexpected end of file, expected an enum value"),
    ("duplicate method name",
     HEAD + "interface IFoo {\n    m();\n    n(int32_t a);\n    m(int32_t b);\n};\n",
     "IFoo.hal:5: method m of IFoo is declared twice"),
    ("method named like a base operation",
     HEAD + "interface IFoo {\n    ping();\n};\n",
     "IFoo.hal:3: method ping of IFoo is declared twice"),
    ("duplicate type name",
     HEAD + "enum E : uint8_t { A = 1 };\nenum E : uint8_t { B = 2 };\ninterface IFoo {};\n",
     "IFoo.hal:3: E is declared twice"),
    ("unknown type",
     HEAD + "interface IFoo {\n\n    m(Missing x);\n};\n",
     "IFoo.hal:4: unknown type Missing in t.p@1.0"),
    ("oneway method with results",
     HEAD + "interface IFoo {\n    oneway m() generates (int32_t r);\n};\n",
     "IFoo.hal:3: oneway m cannot have results"),
    ("missing semicolon",
     HEAD + "interface IFoo {\n    m()\n};\n",
     "IFoo.hal:4: expected ';', got '}'"),
    ("unreadable text",
     HEAD + "interface IFoo {\n    m(int32_t x) # ;\n};\n",
     "IFoo.hal:3: cannot read near '# ;\\n};\\n'"),
]


def run_case(what, text, expected):
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "src")
        os.makedirs(src)
        with open(os.path.join(src, "IFoo.hal"), "w", encoding="utf-8") as fh:
            fh.write(text)
        hashes = os.path.join(d, "hashes.txt")
        open(hashes, "w").close()
        r = subprocess.run([sys.executable, GEN, "--package", "t.p@1.0", "--units", "IFoo",
                            "--search", src, "--hashes", hashes, "--out", os.path.join(d, "out")],
                           capture_output=True, text=True)
        want = "hidl_gen: error: %s/%s\n" % (src, expected)
        if r.returncode == 1 and r.stderr == want:
            return True
        print("FAIL %s:\n  status %d\n  expected: %r\n  got:      %r"
              % (what, r.returncode, want, r.stderr))
        return False


def main():
    failed = [c[0] for c in CASES if not run_case(*c)]
    print("%d of %d cases passed" % (len(CASES) - len(failed), len(CASES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
