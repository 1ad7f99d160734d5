#!/usr/bin/env python3
"""How many of a text's words folio import keeps, and in what order.

For every Markdown and Info text of a corpus, compares the words of a
reference with the words of the document that `folio import` writes:

- Markdown: the reference is `cmark-gfm --to plaintext` of the same file.
- Info: the manual's own text (with its sub-files) without the indirect and
  tag tables (and the editor's local variables), the node header lines,
  the markers for readers and the `* Menu:` lines; "*note" as
  "see" and index entries without their "(line N)", as the document shows
  them.

The document's words are those of its pages' text rows: the body rows of
the title page and the section pages (not the page titles nor the
navigation row, which the import adds; not the contents) and the rows of
the note pages that windows show. A row that
ends with the continuation mark goes on in the next row.

"kept" is the share of the reference's words, counted with repetition, that
the document holds; "order" is the longest common subsequence of the two
word lists over the reference's length. Words are runs of letters and
digits, compared without case and accents (the document is in code page
437, where many letters become their plain forms).

    python3 bench/import_words.py [--folio build/folio] [--worst 5] [PATH...]

Without PATH, the corpus is /usr/share/doc/**/*.md(.gz) and
/usr/share/info/*.info*. Prints one line per file and the worst five of
each kind by each figure.
"""

import argparse
import difflib
import glob
import gzip
import os
import re
import subprocess
import sys
import unicodedata

CONTINUATION = "\u2193"  # the mark that ends a row whose line goes on below
WORD = re.compile(r"[^\W_]+")


def words_of(text):
    text = unicodedata.normalize("NFKD", text)
    text = "".join(c for c in text if not unicodedata.combining(c))
    return [w.casefold() for w in WORD.findall(text)]


def read_maybe_gzip(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return data


def markdown_reference(path):
    data = read_maybe_gzip(path)
    out = subprocess.run(
        ["cmark-gfm", "--to", "plaintext", "-e", "footnotes", "-e", "table", "-e", "strikethrough",
         "-e", "autolink", "-e", "tasklist"],
        input=data, capture_output=True, check=True)
    return out.stdout.decode("utf-8", "replace")


def info_subfiles(path, text):
    """The manual's text followed by its sub-files' nodes."""
    m = re.search(r"\x1f\nIndirect:\n(.*?)\x1f", text, re.S)
    if not m:
        return text
    folder = os.path.dirname(path)
    parts = [text]
    for line in m.group(1).splitlines():
        name = line.split(":", 1)[0]
        for candidate in (os.path.join(folder, name), os.path.join(folder, name + ".gz")):
            if os.path.exists(candidate):
                sub = read_maybe_gzip(candidate).decode("utf-8", "replace")
                # A sub-file opens with a copy of the manual's preamble.
                parts.append(sub[sub.find("\x1f"):] if "\x1f" in sub else sub)
                break
    return "\n".join(parts)


def info_reference(path):
    text = info_subfiles(path, read_maybe_gzip(path).decode("utf-8", "replace"))
    kept = []
    for segment in text.split("\x1f"):
        body = segment.lstrip("\n\f")
        if body.startswith(("Indirect:", "Tag Table:", "End Tag Table", "Local Variables:")):
            continue
        lines = body.split("\n")
        if lines and ("Node:" in lines[0] or lines[0].startswith("File:")):
            lines = lines[1:]
        kept.extend(line for line in lines if not line.startswith("* Menu:"))
    # Markers for readers ("\0\b[index\0\b]") are not text.
    text = re.sub("\0\b\\[.*?\0\b\\]", "", "\n".join(kept))
    # As the reader shows them: "*note" reads "see", and an index entry's
    # "(line N)" only chooses the page.
    text = re.sub(r"\*([Nn])ote(?=[ \n])", lambda m: "See" if m.group(1) == "N" else "see", text)
    return re.sub(r"^(\* .*?)\s*\(line +\d+\)[ \t]*$", r"\1", text, flags=re.M)


def document_text(folio, path):
    """The rows of text that a reader of the imported document sees."""
    out = subprocess.run([folio, "import", path, "-o", "-"], capture_output=True)
    if out.returncode != 0:
        return None, out.stderr.decode("utf-8", "replace").strip().splitlines()[-1:]
    source = out.stdout.decode("utf-8", "replace")
    start = None
    pages = []  # (name, unlinked, rows)
    for line in source.split("\n"):
        if line.startswith("start ") and start is None:
            start = line.split()[1]
        elif line.startswith("page "):
            fields = line.split()
            pages.append((fields[1], "unlinked" in fields[2:], []))
        elif line.startswith("window ") or line.startswith("program "):
            pages.append(("", True, None))
        elif line.startswith("|") and pages and pages[-1][2] is not None:
            pages[-1][2].append(line[1:])
    rows = []
    for name, unlinked, page_rows in pages:
        if page_rows is None:
            continue
        if unlinked:
            rows.extend(page_rows[1:])
            continue
        body = page_rows[1:24]
        if len(page_rows) == 25 and page_rows[24].strip() == "Page de titre":
            continue  # a contents page
        rows.extend(body)
    # Rows that go on below are one line.
    joined = []
    carry = None
    for row in rows:
        if carry is not None:
            # The next row goes on after its indent, a quote's bar or code's.
            row = carry + re.sub(r"^[\s\u2502\u258c]*", "", row)
            carry = None
        stripped = row.rstrip()
        if stripped.endswith(CONTINUATION):
            carry = stripped[:-1]
            continue
        joined.append(row)
    if carry is not None:
        joined.append(carry)
    return "\n".join(joined), None


def _lcs_core(a, b):
    # Bit-parallel: one big-integer step per word of a.
    if not a or not b:
        return 0
    masks = {}
    for j, w in enumerate(b):
        masks[w] = masks.get(w, 0) | (1 << j)
    full = (1 << len(b)) - 1
    v = full
    for w in a:
        m = masks.get(w)
        if m is None:
            continue
        u = v & m
        v = ((v + u) | (v - u)) & full
    return len(b) - bin(v).count("1")


def lcs(a, b):
    """The longest common subsequence of two word lists (its length)."""
    n = 0
    while n < len(a) and n < len(b) and a[n] == b[n]:
        n += 1
    a, b = a[n:], b[n:]
    while a and b and a[-1] == b[-1]:
        a, b = a[:-1], b[:-1]
        n += 1
    return n + _lcs_core(a, b)


def print_missing(ref, doc, limit):
    matcher = difflib.SequenceMatcher(None, ref, doc, autojunk=False)
    for op, i1, i2, j1, j2 in matcher.get_opcodes():
        if op in ("delete", "replace") and limit > 0:
            limit -= 1
            print(f"    lacks {' '.join(ref[i1:i2][:20])!r} after {' '.join(ref[max(0, i1 - 6):i1])!r}"
                  f" (document: {' '.join(doc[j1:j2][:12])!r})")


def kept_share(reference, document):
    counts = {}
    for w in document:
        counts[w] = counts.get(w, 0) + 1
    kept = 0
    for w in reference:
        c = counts.get(w, 0)
        if c > 0:
            counts[w] = c - 1
            kept += 1
    return kept


def corpus():
    files = sorted(glob.glob("/usr/share/doc/**/*.md", recursive=True) +
                   glob.glob("/usr/share/doc/**/*.md.gz", recursive=True))
    for path in sorted(glob.glob("/usr/share/info/*.info*")):
        # Sub-files come with their manual; the manuals of the Info readers
        # themselves are left out.
        if re.search(r"\.info-\d+(\.gz)?$", path) or os.path.basename(path).startswith(("info.", "info-stnd.")):
            continue
        files.append(path)
    return files


def kind_of(path):
    return "info" if re.search(r"\.info(-\d+)?(\.gz)?$", path) else "markdown"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folio", default="build/folio")
    parser.add_argument("--worst", type=int, default=5)
    parser.add_argument("--missing", type=int, default=0,
                        help="also print up to N runs of reference words that the document lacks")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    results = {"markdown": [], "info": []}
    for path in args.paths or corpus():
        kind = kind_of(path)
        try:
            ref_text = info_reference(path) if kind == "info" else markdown_reference(path)
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"{path}: no reference: {e}", file=sys.stderr)
            continue
        doc_text, error = document_text(args.folio, path)
        if doc_text is None:
            print(f"{path}: import failed: {' '.join(error)}")
            results[kind].append((path, 0, 0.0, 0.0))
            continue
        ref, doc = words_of(ref_text), words_of(doc_text)
        if not ref:
            continue
        kept = kept_share(ref, doc) / len(ref)
        order = lcs(ref, doc) / len(ref)
        results[kind].append((path, len(ref), kept, order))
        if args.missing:
            print_missing(ref, doc, args.missing)
        print(f"{kind:8} {len(ref):7} words  kept {100 * kept:6.2f} %  order {100 * order:6.2f} %  {path}",
              flush=True)
    for kind, rows in results.items():
        if not rows:
            continue
        words = sum(r[1] for r in rows)
        kept = sum(r[1] * r[2] for r in rows) / max(words, 1)
        order = sum(r[1] * r[3] for r in rows) / max(words, 1)
        below = sum(1 for r in rows if r[2] < 0.995 or r[3] < 0.97)
        print(f"\n{kind}: {len(rows)} files, {words} words; kept {100 * kept:.2f} %, order {100 * order:.2f} % "
              f"of all words; {below} files below 99.5 % kept or 97 % order")
        for label, index in (("kept", 2), ("order", 3)):
            print(f"  worst {args.worst} by {label}:")
            for path, n, k, o in sorted(rows, key=lambda r: r[index])[:args.worst]:
                print(f"    kept {100 * k:6.2f} %  order {100 * o:6.2f} %  {n:7} words  {path}")


if __name__ == "__main__":
    main()
