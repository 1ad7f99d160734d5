#!/usr/bin/env python3
"""Build step: turns a Markdown document of ours into a man page.

cmark-gfm renders the Markdown as roff; this script gives it what a man
page needs around that: the title line and a NAME section, headings one
level up (the document's title becomes the NAME), tables as tagged
paragraphs (tbl tables wider than a terminal are cut), links to files of
the source tree without their targets, and a SEE ALSO section.

usage: markdown_man.py CMARK INPUT.md OUTPUT NAME SECTION VERSION SUMMARY SEE_ALSO
"""
import re
import subprocess
import sys


def fail(message):
    sys.stderr.write(f"markdown_man.py: {message}\n")
    sys.exit(1)


def prepare(markdown):
    out = []
    in_fence = False
    dropped_title = False
    for line in markdown.split("\n"):
        if line.startswith("```"):
            in_fence = not in_fence
        if not in_fence and line.startswith("#"):
            if line.startswith("# ") and not dropped_title:
                dropped_title = True
                continue
            line = line[1:]
        if not in_fence:
            # [text](file) of the source tree: the text alone.
            line = re.sub(r"\[([^\]]+)\]\((?![a-z]+://)[^)]*\)", r"\1", line)
        out.append(line)
    return "\n".join(out)


def tagged_paragraphs(header, rows):
    """A table as .TP entries: the first cell is the tag, the column called
    Meaning (else the second) the paragraph, the others follow it named."""
    body = header.index("Meaning") if "Meaning" in header else 1
    out = []
    for cells in rows:
        text = cells[body]
        for k in range(1, len(header)):
            if k != body:
                text += f". \\fI{header[k]}\\fP: {cells[k]}"
        out += [".TP", cells[0], text]
    return out


def finish(roff):
    lines = roff.split("\n")
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == ".TS":
            # .TS, tab(@);, the format line, the header row, the data rows, .TE
            end = lines.index(".TE", i)
            if lines[i + 1] != "tab(@);":
                fail(f"unexpected table layout: {lines[i + 1]}")
            header = lines[i + 3].split("@")
            rows = [r.split("@") for r in lines[i + 4:end]]
            for r in rows:
                if len(r) != len(header):
                    fail(f"a table cell holds the separator @: {'@'.join(r)}")
            out += tagged_paragraphs(header, rows)
            i = end + 1
            continue
        if line == ".SH" and i + 1 < len(lines):
            out += [".SH", lines[i + 1].upper()]
            i += 2
            continue
        out.append(line)
        i += 1
    # A table's escaped pipe keeps its backslash, which roff reads as a
    # thin space; nothing else of cmark's writes \|.
    return "\n".join(out).replace("\\|", "|")


def main():
    if len(sys.argv) != 9:
        fail(__doc__.strip().splitlines()[-1])
    cmark, source, output, name, section, version, summary, see_also = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        markdown = prepare(f.read())
    roff = subprocess.run([cmark, "--to", "man", "--extension", "table", "--width", "0"],
                          input=markdown, capture_output=True, text=True, check=True).stdout
    head = (f'.\\" Generated from {source.rsplit("/", 1)[-1]} by markdown_man.py: edit that instead.\n'
            f'.TH {name.upper()} {section} "" "folio {version}" "File Formats"\n'
            f".SH NAME\n{name} \\- {summary}\n.SH DESCRIPTION\n")
    tail = "\n.SH SEE ALSO\n" + ",\n".join(f".BR {p.replace('(', ' (')}" for p in see_also.split(",")) + "\n"
    with open(output, "w", encoding="utf-8") as f:
        f.write(head + finish(roff).rstrip("\n") + tail)


if __name__ == "__main__":
    main()
