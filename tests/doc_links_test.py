#!/usr/bin/env python3
"""Checks that every link of the README and the pages in docs/ leads somewhere:
a relative link to a file that exists and, with a #fragment, to a heading of
that file (or of the page itself), as GitHub names a heading's anchor.

  doc_links_test.py REPOSITORY
"""

import re
import sys
from pathlib import Path

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*```")
CODE_SPAN = re.compile(r"`[^`]*`")
EXTERNAL = ("http://", "https://", "mailto:")


def prose_lines(path):
    """The lines of a Markdown file outside fenced blocks, without code spans."""
    inside = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield line


def anchor(heading):
    """GitHub's anchor of a heading: lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    for line in prose_lines(path):
        heading = HEADING.match(line)
        if heading:
            name = anchor(heading.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            found.add(name if count == 0 else "%s-%d" % (name, count))
    return found


def broken_links(page):
    for line in prose_lines(page):
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            if target.startswith(EXTERNAL):
                continue
            file_part, _, fragment = target.partition("#")
            linked = (page.parent / file_part).resolve() if file_part else page
            if not linked.exists():
                yield "%s: %s: no such file" % (page.name, target)
            elif fragment and (linked.suffix != ".md" or fragment not in anchors(linked)):
                yield "%s: %s: no such heading" % (page.name, target)


def main():
    root = Path(sys.argv[1])
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    problems = [problem for page in pages for problem in broken_links(page)]
    for problem in problems:
        print(problem)
    links = sum(len(LINK.findall(CODE_SPAN.sub("", line))) for page in pages for line in prose_lines(page))
    print("%d pages, %d links, %d broken" % (len(pages), links, len(problems)))
    sys.exit(1 if problems or not links else 0)


if __name__ == "__main__":
    main()
