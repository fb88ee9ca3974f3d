#!/usr/bin/env python3
"""Counts bare numeric literals in the Direct-mode protocol code.

    scripts/wire_literals.py [--show] [FILE ...]

Prints, per file and in total, the numeric literals other than 0 and 1 per
1,000 code lines, and the share of literal writes (Write...( / Put...( calls
with a numeric literal argument, 0 and 1 included) that carry a comment on their line or on the line
just above. --show also prints each counted line. Without FILE arguments it reads src/oracle/direct/*.cpp.

Left out of the count: comments, string and character literals, preprocessor
lines, constant declarations (constexpr, const and static const lines, enum
bodies) and constant tables (a const array's brace initializer). A report,
not a gate: it always exits 0.
"""

import glob
import os
import re
import sys

NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F']+|\d[\d']*(?:\.\d*)?(?:[eE][+-]?\d+)?)[uUlLfF]*(?![\w.])")
WRITE_CALL = re.compile(r"\b(?:Write|Put)\w*\s*(?:<[^<>()]*>)?\s*\(")
CONST_LINE = re.compile(r"^\s*(?:static\s+|inline\s+)*(?:constexpr|const)\b")
ENUM_OPEN = re.compile(r"\benum\b")


def split_code_and_comments(text):
    """Returns per line (code without comments and literals, has_comment)."""
    code, comment = [], []
    line_code, line_comment = [], False
    i, n = 0, len(text)
    state = None  # None, 'line', 'block', '"', "'"
    while i < n:
        c = text[i]
        nxt = text[i + 1] if i + 1 < n else ""
        if c == "\n":
            code.append("".join(line_code))
            comment.append(line_comment)
            line_code, line_comment = [], state == "block"
            if state == "line":
                state = None
            i += 1
            continue
        if state == "line" or state == "block":
            line_comment = True
            if state == "block" and c == "*" and nxt == "/":
                state = None
                i += 2
                continue
            i += 1
            continue
        if state in ('"', "'"):
            if c == "\\":
                i += 2
                continue
            if c == state:
                state = None
                line_code.append(c)
            i += 1
            continue
        if c == "/" and nxt == "/":
            state = "line"
            line_comment = True
            i += 2
            continue
        if c == "/" and nxt == "*":
            state = "block"
            line_comment = True
            i += 2
            continue
        if c == 'R' and nxt == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end_delim = text.index("(", i + 2)
            delim = ")" + text[i + 2:end_delim] + '"'
            close = text.index(delim, end_delim)
            # keep the line structure of the raw string
            line_code.append('R""')
            for ch in text[i:close + len(delim)]:
                if ch == "\n":
                    code.append("".join(line_code))
                    comment.append(line_comment)
                    line_code, line_comment = [], False
            i = close + len(delim)
            continue
        if c in ('"', "'"):
            # a digit separator (1'000) is no character literal
            if c == "'" and i > 0 and text[i - 1].isalnum() and nxt.isalnum():
                line_code.append(c)
                i += 1
                continue
            state = c
            line_code.append(c)
            i += 1
            continue
        line_code.append(c)
        i += 1
    code.append("".join(line_code))
    comment.append(line_comment)
    return code, comment


def is_constant(line):
    """A const or constexpr declaration with an initializer (not a function)."""
    if not CONST_LINE.match(line):
        return False
    equals, paren = line.find("="), line.find("(")
    return equals >= 0 and (paren < 0 or equals < paren)


def literal_value(token):
    t = token.replace("'", "")
    try:
        return int(t, 16) if t[:2].lower() == "0x" else float(t)
    except ValueError:
        return None


def count_file(path, show=False):
    with open(path, encoding="utf-8", errors="replace") as f:
        code, comment = split_code_and_comments(f.read())
    code_lines = literals = writes = commented_writes = 0
    skip_depth = None  # brace depth below which lines are constant declarations
    depth = 0
    for index, line in enumerate(code):
        stripped = line.strip()
        if not stripped:
            continue
        if stripped.startswith("#"):
            continue
        code_lines += 1
        exempt = skip_depth is not None
        if not exempt and (is_constant(line) or ENUM_OPEN.search(line)):
            exempt = True
            opened = line.count("{") - line.count("}")
            if opened > 0 or (ENUM_OPEN.search(line) and "{" not in line and ";" not in line):
                skip_depth = depth
        depth += line.count("{") - line.count("}")
        if skip_depth is not None and depth <= skip_depth and "}" in line:
            skip_depth = None
        if exempt:
            continue
        found = [t for t in NUMBER.findall(line) if literal_value(t) not in (0, 1)]
        literals += len(found)
        if found and show:
            print(f"{os.path.basename(path)}:{index + 1}: {line.strip()}")
        call = WRITE_CALL.search(line)
        if call and NUMBER.search(line, call.end()):
            writes += 1
            above = index > 0 and comment[index - 1] and not code[index - 1].strip()
            if comment[index] or above:
                commented_writes += 1
            elif show:
                print(f"{os.path.basename(path)}:{index + 1}: uncommented write: {line.strip()}")
    return code_lines, literals, writes, commented_writes


def per_thousand(count, lines):
    return 1000.0 * count / lines if lines else 0.0


def main(argv):
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    show = "--show" in argv
    args = [a for a in argv[1:] if a != "--show"]
    files = args or sorted(glob.glob(os.path.join(root, "src/oracle/direct/*.cpp")))
    total = [0, 0, 0, 0]
    rows = []
    for path in files:
        counts = count_file(path, show)
        total = [a + b for a, b in zip(total, counts)]
        rows.append((os.path.basename(path), counts))
    width = max([len(name) for name, _ in rows] + [5])
    print(f"{'file':<{width}} {'lines':>6} {'literals':>8} {'per 1000':>8} {'writes':>6} {'commented':>9}")
    for name, (lines, lits, writes, commented) in rows + [("total", total)]:
        share = f"{100.0 * commented / writes:.0f}%" if writes else "-"
        print(f"{name:<{width}} {lines:>6} {lits:>8} {per_thousand(lits, lines):>8.1f} {writes:>6} {share:>9}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
