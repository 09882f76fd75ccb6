#!/usr/bin/env python3
"""Reads a help.qvx written by the build with a reader of its own, from the file's published layout
(header line, file list, the index parts and their record lines), and checks what the program
relies on: sizes and offsets agree, every part holds the records it announces, every record has
its fields, and every manual page a record names exists as a named destination of its PDF.

    read_help.py HELPDIR
"""
import os
import re
import subprocess
import sys

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
    return condition


def fields(line, count, closed=True):
    """The quoted fields of a record line: '"a","b",...'; None when malformed."""
    if not line.startswith('"'):
        return None
    body = line[1:]
    parts = body.split('","')
    if len(parts) != count:
        return None
    if closed:
        if not parts[-1].endswith('"'):
            return None
        parts[-1] = parts[-1][:-1]
    elif parts[-1].endswith('"'):
        parts[-1] = parts[-1][:-1]
    return parts


def destinations(pdf):
    out = subprocess.run(["pdfinfo", "-dests", pdf], capture_output=True, text=True, check=True).stdout
    return set(re.findall(r'"([^"]+)"\s*$', out, re.M))


def main(directory):
    path = os.path.join(directory, "help.qvx")
    data = open(path, "rb").read()
    header_end = data.index(b"\n") + 1
    header = data[:header_end].decode("ascii")
    check(len(header) - 1 >= 100, "the header line has fewer than 100 characters")
    m = re.match(r"(\S+)\s+(-?\d+)\s+(\d+)\s+(\d+)\s+(\d{1,2})-(\d{1,2})-(\d{1,2})\s+(\d{1,2}):(\d{1,2}):(\d{1,2})", header)
    if not check(m, "header not in the form: word number size lines d-m-y h:m:s"):
        return
    size, lines = int(m.group(3)), int(m.group(4))
    check(size == len(data), "header size %d, file size %d" % (size, len(data)))
    check(1 <= int(m.group(5)) <= 31 and 1 <= int(m.group(6)) <= 12, "invalid help date")

    at = header_end
    entries = []
    for _ in range(lines):
        end = data.index(b"\n", at) + 1
        words = data[at:end].decode("ascii").split()
        at = end
        entries.append(words)
    parts = [e for e in entries if e[0].startswith("_")]
    searches = [e for e in entries if not e[0].startswith("_")]
    check(entries[: len(parts)] == parts, "index parts do not come first")
    check(len(parts) >= 8, "fewer than 8 part lines")
    for e in parts:
        check(len(e) == 4, "part line %s is not: name offset length records" % e)
    for e in searches:
        check(len(e) == 3, "search line %s is not: name offset length" % e)

    contents = {}
    for e in parts + searches:
        name, offset, length = e[0], int(e[1]), int(e[2])
        if not check(offset >= 1 and offset + length <= len(data), "%s lies outside the file" % name):
            continue
        contents[name] = data[offset : offset + length]
    # The parts follow the file list and each other without gaps or overlaps.
    spans = sorted((int(e[1]), int(e[2])) for e in parts + searches)
    check(spans[0][0] == at, "the first part does not begin after the file list")
    for (o1, l1), (o2, _) in zip(spans, spans[1:]):
        check(o1 + l1 == o2, "parts at %d and %d overlap or leave a gap" % (o1, o2))

    def records(prefix):
        name = next((e[0] for e in parts if e[0].lower().startswith(prefix)), None)
        if not check(name is not None, "part %s missing" % prefix):
            return []
        text = contents.get(name, b"").decode("ascii")
        rows = text.split("\n")
        check(rows[-1] == "", "part %s does not end with a line end" % name)
        rows = rows[:-1]
        announced = int(next(e for e in parts if e[0] == name)[3])
        check(announced == len(rows), "part %s announces %d records, holds %d" % (name, announced, len(rows)))
        check(len(rows) > 0, "part %s is empty" % name)
        return rows

    manuals = []
    for row in records("_filelist."):
        f = fields(row, 8)
        if not check(f is not None, "manual record malformed: %s" % row):
            continue
        check(all(len(x) <= 349 for x in f), "manual field too long: %s" % row)
        pdf = os.path.join(directory, f[0])
        check(os.path.isfile(pdf), "manual %s missing" % f[0])
        check(os.path.getsize(pdf) == int(f[5]), "manual %s has another size than recorded" % f[0])
        check(re.fullmatch(r"\d{8}", f[6]) is not None, "creation date of %s is not eight digits" % f[0])
        check(int(f[7]) >= 1, "manual %s has no pages" % f[0])
        manuals.append((f[0], destinations(pdf)))

    def manual_page(index, dest, what):
        i = int(index)
        if check(0 <= i < len(manuals), "%s names manual %d of %d" % (what, i, len(manuals))):
            check(dest in manuals[i][1], "%s names %s, not a destination of %s" % (what, dest, manuals[i][0]))

    for row in records("_dir."):
        f = fields(row, 6)
        if check(f is not None, "contents record malformed: %s" % row):
            manual_page(f[1], f[2], "contents entry %s" % f[3])
    for prefix in ("_index.", "_indexs."):
        for row in records(prefix):
            f = fields(row, 6)
            if check(f is not None, "index record malformed: %s" % row):
                manual_page(f[5], f[3], "index entry %s" % f[0])
    for row in records("_links."):
        f = fields(row, 4)
        if check(f is not None and len(row) <= 1023, "link record malformed: %s" % row):
            manual_page(f[1], f[2], "link %s" % f[0])
    keys = set()
    for row in records("_error."):
        f = fields(row, 5, closed=False)
        if not check(f is not None and len(row) <= 1399, "message record malformed: %s" % row):
            continue
        key, manual, dest, text, mapping = f
        check(re.fullmatch(r"\.\.?[A-Z0-9_]+", key) is not None, "message key not in lookup form: %s" % key)
        check(key not in keys, "message key twice: %s" % key)
        keys.add(key)
        check(0 < len(text) <= 254 and len(key) <= 254, "message text or key too long: %s" % key)
        check(mapping == "" or re.fullmatch(r"\d(,\d){0,9}", mapping) is not None, "bad map of %s" % key)
        check(text.count("<") == text.count(">"), "unbalanced placeholder in %s" % key)
        manual_page(manual, dest, "message %s" % key)
    for key in ("..CBF_INVCOMM", ".CBF_INVCOMM", "..CBF_INVVAL", ".EMU_ERRDOWN"):
        check(key in keys, "no text for %s" % key)

    stems = [os.path.splitext(name)[0].lower() for name, _ in manuals]
    for e in searches:
        check(e[0].lower()[:-3] + "pdf" in [s + ".pdf" for s in stems], "search entry %s has no manual" % e[0])
        check(len(contents.get(e[0], b"").strip()) > 0, "search entry %s is empty" % e[0])


if __name__ == "__main__":
    main(sys.argv[1])
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        sys.exit(1)
    print("help.qvx: all checks passed")
