#!/usr/bin/env python3
"""Writes unicode_tables.cpp, the character properties text/unicode.h answers from, out of the
Unicode Character Database: general category (UnicodeData.txt), White_Space (PropList.txt),
simple upper- and lower-case mappings (UnicodeData.txt), simple case folding (CaseFolding.txt,
statuses C and S) and the unconditional full upper-case mappings (SpecialCasing.txt).

    generate_unicode_tables.py [--ucd DIR] [--output FILE]   write the tables
    generate_unicode_tables.py [--ucd DIR] --check            fail if the checked-in file differs

DIR defaults to /usr/share/unicode (Debian's unicode-data package).

Every code point maps to one of a few hundred distinct property records (category, flags and
case mappings stored as differences, so that whole alphabets share a record). Two stages find it:
the code point's block of 128 picks a deduplicated row of record numbers, and the low seven bits
pick the record in that row.
"""
import argparse
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
OUTPUT = HERE / "unicode_tables.cpp"
SOURCES = ("UnicodeData.txt", "PropList.txt", "CaseFolding.txt", "SpecialCasing.txt")

CODE_POINTS = 0x110000
BLOCK_BITS = 7
BLOCK_SIZE = 1 << BLOCK_BITS

# The order of text::GeneralCategory.
CATEGORIES = ("Lu Ll Lt Lm Lo Mn Mc Me Nd Nl No Pc Pd Ps Pe Pi Pf Po Sm Sc Sk So "
              "Zs Zl Zp Cc Cf Cs Co Cn").split()

WHITE_SPACE = 1
SPECIAL_UPPER = 2


def data_lines(path):
    """The fields of each data line of a UCD file, comments and blank lines dropped."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def version_of(path):
    with open(path, encoding="utf-8") as f:
        m = re.match(r"# \w+-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not m:
        sys.exit(f"{path}: no version in its first line")
    return m.group(1)


def code_points(field):
    return [int(c, 16) for c in field.split()]


def read_ucd(ucd):
    versions = {version_of(ucd / name) for name in SOURCES[1:]}  # UnicodeData.txt has no header
    if len(versions) != 1:
        sys.exit(f"{ucd}: files of different Unicode versions: {sorted(versions)}")

    category = ["Cn"] * CODE_POINTS
    upper = list(range(CODE_POINTS))
    lower = list(range(CODE_POINTS))
    fold = list(range(CODE_POINTS))
    flags = [0] * CODE_POINTS
    special = {}

    first = None
    for f in data_lines(ucd / "UnicodeData.txt"):
        c = int(f[0], 16)
        if f[1].endswith(", First>"):
            first = c
            continue
        span = range(first, c + 1) if f[1].endswith(", Last>") else (c,)
        for x in span:
            category[x] = f[2]
            if f[12]:
                upper[x] = int(f[12], 16)
            if f[13]:
                lower[x] = int(f[13], 16)

    for f in data_lines(ucd / "PropList.txt"):
        if f[1] == "White_Space":
            lo, _, hi = f[0].partition("..")
            for x in range(int(lo, 16), int(hi or lo, 16) + 1):
                flags[x] |= WHITE_SPACE

    for f in data_lines(ucd / "CaseFolding.txt"):
        if f[1] in ("C", "S"):
            fold[int(f[0], 16)] = int(f[2], 16)

    # code; lower; title; upper; [condition list;] -- only the lines without conditions apply
    # everywhere.
    for f in data_lines(ucd / "SpecialCasing.txt"):
        if f[-1] == "":
            f.pop()
        if len(f) != 4:
            continue
        c = int(f[0], 16)
        mapped = code_points(f[3])
        if mapped != [upper[c]]:
            special[c] = mapped
            flags[c] |= SPECIAL_UPPER

    return versions.pop(), category, upper, lower, fold, flags, special


def c_array(type_, name, values, per_line):
    rows = [", ".join(str(v) for v in values[i:i + per_line]) for i in range(0, len(values), per_line)]
    body = ",\n".join("    " + row for row in rows)
    return f"constexpr {type_} {name}[{len(values)}] = {{\n{body},\n}};\n"


def smallest_unsigned(count):
    return "uint8_t" if count <= 0x100 else "uint16_t"


def generate(ucd):
    version, category, upper, lower, fold, flags, special = read_ucd(ucd)
    unknown = set(category) - set(CATEGORIES)
    if unknown:
        sys.exit(f"unknown general categories: {sorted(unknown)}")

    records = {}
    record_of = []
    for c in range(CODE_POINTS):
        record = (category[c], flags[c], upper[c] - c, lower[c] - c, fold[c] - c)
        record_of.append(records.setdefault(record, len(records)))
    # Code points beyond U+10FFFF are looked up as U+10FFFF: it must have no mappings.
    assert records and list(records)[record_of[CODE_POINTS - 1]] == ("Cn", 0, 0, 0, 0)

    rows = {}
    row_of_block = []
    for start in range(0, CODE_POINTS, BLOCK_SIZE):
        row = tuple(record_of[start:start + BLOCK_SIZE])
        row_of_block.append(rows.setdefault(row, len(rows)))

    longest = max(len(m) for m in special.values())
    assert longest <= 3, "kMaxFullUpperLength is 3"

    out = []
    out.append(f"""\
// Generated by generate_unicode_tables.py from the Unicode Character Database {version}
// ({", ".join(SOURCES)}); do not edit. To regenerate:
//   python3 cli/internal/text/generate_unicode_tables.py [--ucd DIR]
// with DIR the database (default /usr/share/unicode, Debian's unicode-data). The unicode_tables
// test fails when this file is not what the generator writes.
#include "text/unicode_tables.h"

#include <algorithm>

namespace bk::text::detail {{
namespace {{

using enum GeneralCategory;

// clang-format off
// {{category, flags, simple upper, simple lower and simple fold minus the code point}}
constexpr CharProperties kRecords[{len(records)}] = {{
""")
    for cat, flag, up, lo, fo in records:
        out.append(f"    {{{cat}, {flag}, {up}, {lo}, {fo}}},\n")
    out.append("};\n\n")
    out.append(f"// The row of record numbers of each block of {BLOCK_SIZE} code points.\n")
    out.append(c_array(smallest_unsigned(len(rows)), "kRowOfBlock", row_of_block, 24))
    out.append("\n// The rows, one after another.\n")
    out.append(c_array(smallest_unsigned(len(records)), "kRows", [r for row in rows for r in row], 32))
    out.append("\n// The mappings of the code points flagged kSpecialUpper, by code point.\n")
    out.append(f"constexpr SpecialUpper kSpecialUppers[{len(special)}] = {{\n")
    for c in sorted(special):
        mapped = ", ".join(f"0x{m:04X}" for m in special[c])
        out.append(f"    {{0x{c:04X}, {len(special[c])}, {{{mapped}}}}},\n")
    out.append("};\n")
    out.append(f"""\
// clang-format on

}}  // namespace

const char kUnicodeVersion[] = "{version}";

const CharProperties& charProperties(char32_t c) {{
  if (c >= 0x{CODE_POINTS:X}) c = 0x{CODE_POINTS - 1:X};
  return kRecords[kRows[kRowOfBlock[c >> {BLOCK_BITS}] * {BLOCK_SIZE} + (c & {BLOCK_SIZE - 1})]];
}}

const SpecialUpper& specialUpper(char32_t c) {{
  const auto* found = std::lower_bound(std::begin(kSpecialUppers), std::end(kSpecialUppers), c,
                                       [](const SpecialUpper& s, char32_t code) {{ return s.code < code; }});
  return *found;
}}

}}  // namespace bk::text::detail
""")
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ucd", type=pathlib.Path, default=pathlib.Path("/usr/share/unicode"))
    parser.add_argument("--output", type=pathlib.Path, default=OUTPUT)
    parser.add_argument("--check", action="store_true", help="compare with --output instead of writing it")
    args = parser.parse_args()

    text = generate(args.ucd)
    if args.check:
        current = args.output.read_text(encoding="utf-8") if args.output.exists() else ""
        if current != text:
            sys.exit(f"{args.output} is not what {pathlib.Path(__file__).name} writes from {args.ucd}: "
                     "regenerate it instead of editing it")
        return
    args.output.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
