#!/usr/bin/env python3
"""Writes QUORVEX's help database help.qvx and its manuals (PDF) from the text sources beside it.

    helpgen.py build --out DIR [--work DIR]   help.qvx, the manuals and their text extracts
    helpgen.py check --root SRC [--stamp F]   fails when the code raises a message identifier
                                              that messages.txt has no text for

The file layout is described in FORMAT.md beside this script.
"""
import argparse
import datetime
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MESSAGES = os.path.join(HERE, "messages.txt")
NOT_MESSAGES = os.path.join(HERE, "not-messages.txt")
MANUALS = os.path.join(HERE, "manuals")
FIELD_LIMIT = 254


def fail(text):
    sys.stderr.write("helpgen: %s\n" % text)
    sys.exit(1)


# ---- sources ----

def read_messages():
    """{KEY: (text, map)} from messages.txt; KEY is the identifier without hash signs, upper case."""
    messages = {}
    with open(MESSAGES, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            # " | " separates the fields, so that a text may hold the operators | and ||.
            parts = [p.strip() for p in line.split(" | ")]
            if len(parts) not in (2, 3) or not re.fullmatch(r"[A-Z0-9_]+", parts[0]):
                fail("%s:%d: expected 'KEY | text [| map]'" % (MESSAGES, number))
            key, text = parts[0], parts[1]
            mapping = parts[2] if len(parts) == 3 else ""
            if '"' in text or len(text) > FIELD_LIMIT or not text:
                fail("%s:%d: a text holds no double quote and 1 to %d characters" % (MESSAGES, number, FIELD_LIMIT))
            if mapping and not re.fullmatch(r"[0-9](,[0-9]){0,9}", mapping):
                fail("%s:%d: the map is up to ten insert numbers 0 to 9, separated by commas" % (MESSAGES, number))
            if key in messages:
                fail("%s:%d: %s has a text already" % (MESSAGES, number, key))
            messages[key] = (text, mapping)
    return messages


class Section:
    def __init__(self, level, dest, title, kind, anchors):
        self.level, self.dest, self.title, self.kind, self.anchors = level, dest, title, kind, anchors
        self.body = []


class Manual:
    def __init__(self, stem):
        self.stem = stem
        self.title = stem
        self.category = ""
        self.filter = ""
        self.sections = []


def read_manual(path):
    """A manual source: 'title:', 'category:', 'filter:' lines, then sections.

    A section starts with '=' (level 0) or '==' (level 1): '== dest | title | kind | anchor anchor'.
    kind is 'command', 'function' or 'topic'; the anchors are help anchors of command tables that
    link to this section. The lines after it are its text.
    """
    manual = Manual(os.path.splitext(os.path.basename(path))[0])
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            m = re.match(r"(=+)\s*(.*)$", line)
            if m:
                fields = [p.strip() for p in m.group(2).split("|")]
                if len(fields) < 3 or not re.fullmatch(r"[A-Za-z0-9_.]+", fields[0]):
                    fail("%s:%d: expected '= dest | title | kind [| anchors]'" % (path, number))
                anchors = fields[3].split() if len(fields) > 3 else []
                manual.sections.append(Section(len(m.group(1)) - 1, fields[0], fields[1], fields[2], anchors))
            elif not manual.sections and ":" in line:
                name, value = line.split(":", 1)
                setattr(manual, name.strip(), value.strip())
            elif manual.sections:
                manual.sections[-1].body.append(line)
            elif line.strip():
                fail("%s:%d: text before the first section" % (path, number))
    return manual


def message_manual(messages):
    manual = Manual("messages")
    manual.title = "Message Reference"
    manual.category = "Reference"
    top = Section(0, "messages", "Messages", "topic", [])
    top.body = ["Every error and warning of QUORVEX, by identifier.", ""]
    manual.sections.append(top)
    for key in sorted(messages):
        section = Section(1, "msg." + key, key.lower(), "message", [])
        section.body = [messages[key][0]]
        manual.sections.append(section)
    return manual


# ---- manuals: PostScript, PDF, text extract ----

PAGE_LINES = 56


def ps_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def manual_postscript(manual):
    """Pages of text with a named destination at each section; the number of pages."""
    pages = [[]]
    for section in manual.sections:
        if len(pages[-1]) + 3 > PAGE_LINES:
            pages.append([])
        pages[-1].append(("head", section))
        for line in section.body:
            if len(pages[-1]) >= PAGE_LINES:
                pages.append([])
            pages[-1].append(("text", line))
    out = ["%!PS-Adobe-3.0", "%%Pages: %d" % len(pages), "%%EndComments",
           "[ /Title %s /Author (QUORVEX) /DOCINFO pdfmark" % ps_string(manual.title)]
    for number, page in enumerate(pages, 1):
        out.append("%%%%Page: %d %d" % (number, number))
        y = 790
        out.append("/Helvetica-Bold findfont 14 scalefont setfont 50 %d moveto %s show" % (y, ps_string(manual.title)))
        y -= 26
        for kind, item in page:
            if kind == "head":
                y -= 4
                out.append("[ /Dest /%s /View [/XYZ null %d null] /DEST pdfmark" % (item.dest, y + 14))
                size = 12 if item.level == 0 else 11
                out.append("/Helvetica-Bold findfont %d scalefont setfont 50 %d moveto %s show" % (size, y, ps_string(item.title)))
            else:
                out.append("/Courier findfont 9 scalefont setfont 60 %d moveto %s show" % (y, ps_string(item)))
            y -= 13
        out.append("showpage")
    out.append("%%EOF")
    return "\n".join(out) + "\n", len(pages)


def make_manuals(manuals, work, out):
    """PostScript, then ps2pdf and pdftotext, several at once: {stem: (pages, pdf path, text)}."""
    results = {}
    jobs = []
    for manual in manuals:
        ps = os.path.join(work, manual.stem + ".ps")
        pdf = os.path.join(out, manual.stem + ".pdf")
        text, pages = manual_postscript(manual)
        with open(ps, "w", encoding="ascii") as f:
            f.write(text)
        try:
            jobs.append((manual, pages, pdf, subprocess.Popen(["ps2pdf", "-dSAFER", ps, pdf])))
        except FileNotFoundError:
            fail("ps2pdf is missing: scripts/install-deps installs ghostscript")
    extracts = []
    for manual, pages, pdf, job in jobs:
        if job.wait() != 0:
            fail("ps2pdf failed on %s" % manual.stem)
        txt = os.path.join(work, manual.stem + ".txt")
        try:
            extracts.append((manual, pages, pdf, txt, subprocess.Popen(["pdftotext", "-layout", pdf, txt])))
        except FileNotFoundError:
            fail("pdftotext is missing: scripts/install-deps installs poppler-utils")
    for manual, pages, pdf, txt, job in extracts:
        if job.wait() != 0:
            fail("pdftotext failed on %s" % manual.stem)
        with open(txt, encoding="utf-8", errors="replace") as f:
            results[manual.stem] = (pages, pdf, f.read())
    return results


# ---- help.qvx ----

def quoted(*fields):
    return ",".join('"%s"' % f for f in fields)


def lookup_key(anchor):
    """A help anchor of a command table as the help looks it up ("@(=)emu:sys.cpu;bdm*" -> EMU.SYS.CPU)."""
    if anchor.startswith("@(=)"):
        anchor = anchor[4:]
    anchor = anchor.split(";")[0].replace(":", ".").replace("-", ".")
    return anchor.upper()


def build(out, work):
    os.makedirs(out, exist_ok=True)
    os.makedirs(work, exist_ok=True)
    messages = read_messages()
    manuals = [read_manual(os.path.join(MANUALS, n)) for n in sorted(os.listdir(MANUALS)) if n.endswith(".txt")]
    manuals.append(message_manual(messages))
    made = make_manuals(manuals, work, out)
    now = datetime.datetime.now(datetime.timezone.utc)
    stamp = int(now.strftime("%Y%m%d"))

    filelist, toc, index, links, errors = [], [], [], [], []
    for m, manual in enumerate(manuals):
        pages, pdf, _ = made[manual.stem]
        filelist.append(quoted(manual.stem + ".pdf", manual.title, manual.category, manual.filter, 0,
                               os.path.getsize(pdf), stamp, pages))
        for number, section in enumerate(manual.sections):
            if section.kind == "message":
                continue
            toc.append(quoted(section.level, m, section.dest, section.title, manual.filter, number))
            if section.kind in ("command", "function"):
                index.append(quoted(section.title, section.body[0] if section.body else "", section.kind,
                                    section.dest, manual.filter, m))
            for anchor in section.anchors:
                links.append(quoted(lookup_key(anchor), m, section.dest, section.title))
    message_index = len(manuals) - 1
    for key in sorted(messages):
        text, mapping = messages[key]
        for hashes in (".", ".."):
            errors.append(quoted(hashes + key, message_index, "msg." + key, text, mapping))

    def part(lines):
        return "".join(line + "\n" for line in lines)

    parts = [
        ("_title.", part(["QUORVEX online help"])),
        ("_dir.", part(toc)),
        ("_index.", part(index)),
        ("_indexs.", part([line for line in index if '"command"' in line])),
        ("_filelist.", part(filelist)),
        ("_error.", part(errors)),
        ("_links.", part(links)),
        ("_build.", part(["helpgen 1 " + now.strftime("%Y-%m-%d")])),
    ]
    records = {name: data.count("\n") for name, data in parts}
    searches = [(manual.stem + ".txt", made[manual.stem][2].encode("utf-8")) for manual in manuals]
    blobs = [data.encode("ascii") for _, data in parts] + [data for _, data in searches]

    date = "%d-%d-%02d %02d:%02d:%02d" % (now.day, now.month, now.year % 100, now.hour, now.minute, now.second)
    # Offsets depend on the length of the lines that hold them: settle them by repeating.
    size = 0
    header = filelines = b""
    for _ in range(8):
        lines = len(parts) + len(searches)
        head = ("QVXHELP 1 %d %d %s" % (size, lines, date)).ljust(119) + "\n"
        at = len(head) + len(filelines)
        entries, offset = [], at
        for (name, _), blob in zip(parts, blobs):
            entries.append("%s %d %d %d\n" % (name, offset, len(blob), records[name]))
            offset += len(blob)
        for (name, _), blob in zip(searches, blobs[len(parts):]):
            entries.append("%s %d %d\n" % (name, offset, len(blob)))
            offset += len(blob)
        new_filelines = "".join(entries).encode("ascii")
        new_header = head.encode("ascii")
        if new_filelines == filelines and new_header == header and offset == size:
            break
        header, filelines, size = new_header, new_filelines, offset
    else:
        fail("the layout did not settle")
    data = header + filelines + b"".join(blobs)
    assert len(data) == size
    target = os.path.join(out, "help.qvx")
    with open(target + ".tmp", "wb") as f:
        f.write(data)
    os.replace(target + ".tmp", target)


# ---- the check of raised identifiers ----

# Identifiers in string literals ("##cbf_invval", "#emu_errdown", "@(=)##STDPAR_100"), and the
# numbered errors of the expression parser, whose identifiers "##PAR_nnn" are formatted from the code.
RAISED = re.compile(r'"(?:@\(=\))?(##?)([A-Za-z_][A-Za-z0-9_]*)"')
# A parser line raises a numbered error when it calls a raiser or a conversion that raises, or sets
# a variable that names the code to raise; every three-digit number on it is then a code.
PARSER_RAISING_LINE = re.compile(r'PAR_(?:Error|AddressError|Warning)\(|FailEntry\(|ToInteger\(|'
                                 r'\b(?:\w*Error|m[1-3])\s*=[^=]')
PARSER_CODE = re.compile(r'(?<![\w.#"])([1-4]\d\d)(?![\w."])')
SKIP_DIRS = {"tests", "bench", "fuzz", "testing", "build", ".git", "tools"}


def raised_identifiers(root):
    found = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            matches = [(m.start(), m.group(2).upper()) for m in RAISED.finditer(text)]
            if os.path.basename(folder) == "par" or "PAR_Error(" in text:
                at = 0
                for line in text.split("\n"):
                    if PARSER_RAISING_LINE.search(line.split("//")[0]):
                        code = line.split("//")[0]
                        matches += [(at + m.start(), "PAR_" + m.group(1)) for m in PARSER_CODE.finditer(code)]
                    at += len(line) + 1
            for at, key in matches:
                if key not in found:
                    found[key] = "%s:%d" % (os.path.relpath(path, root), text.count("\n", 0, at) + 1)
    return found


def check(root, stamp):
    messages = read_messages()
    with open(NOT_MESSAGES, encoding="ascii") as f:
        ignored = {l.strip().lstrip("#").upper() for l in f if l.strip() and not l.startswith("//")}
    missing = sorted((k, where) for k, where in raised_identifiers(root).items()
                     if k not in messages and k not in ignored)
    if missing:
        for key, where in missing:
            sys.stderr.write("%s: raises #%s, which has no text in tools/helpgen/messages.txt\n" % (where, key.lower()))
        fail("%d message identifiers without a text" % len(missing))
    if stamp:
        with open(stamp, "w") as f:
            f.write("ok\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build")
    b.add_argument("--out", required=True)
    b.add_argument("--work")
    c = sub.add_parser("check")
    c.add_argument("--root", required=True)
    c.add_argument("--stamp")
    args = parser.parse_args()
    if args.command == "build":
        build(args.out, args.work or os.path.join(args.out, "helpgen-work"))
    else:
        check(args.root, args.stamp)


if __name__ == "__main__":
    main()
