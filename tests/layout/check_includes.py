#!/usr/bin/env python3
"""Checks the folders' include rules: each folder of the product includes only the folders it may use,
and no two folders include each other, directly or through others. Prints every offending include."""
import pathlib
import re
import sys

# Folder -> the folders (or single headers) its files may include besides its own.
ALLOWED = {
    "engine": [],
    "output": ["engine"],
    "driver": ["engine", "output"],
    "core": ["engine", "output", "driver", "editor/EditorModel.h"],
    "editor/kit": [],
    "editor": ["editor/kit"],
    "formats/vst2": ["core", "editor", "editor/kit", "driver", "output", "engine"],
    "formats/lv2": ["core", "editor", "editor/kit", "driver", "output", "engine"],
    "formats/clap": ["core", "editor", "editor/kit", "driver", "output", "engine"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(path):
    """The most specific folder of ALLOWED that holds `path` (relative to the top), or None."""
    best = None
    for folder in ALLOWED:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    edges = {folder: set() for folder in ALLOWED}
    for folder in ALLOWED:
        for source in sorted((top / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            relative = source.relative_to(top).as_posix()
            if folder_of(relative) != folder:
                continue  # a subfolder with rules of its own
            for included in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
                target = folder_of(included)
                if target is None:
                    faults.append(f"{relative}: includes {included}, outside the product's folders")
                    continue
                if target == folder:
                    continue
                edges[folder].add(target)
                if target not in ALLOWED[folder] and included not in ALLOWED[folder]:
                    faults.append(f"{relative}: {folder}/ may not include {included}")
    # No circle: every folder's includes reach back to it through no path.
    for start in edges:
        stack, seen = list(edges[start]), set()
        while stack:
            folder = stack.pop()
            if folder == start:
                faults.append(f"include circle through {start}/")
                break
            if folder not in seen:
                seen.add(folder)
                stack.extend(edges[folder])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
