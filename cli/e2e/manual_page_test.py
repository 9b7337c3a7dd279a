#!/usr/bin/env python3
"""The manual page against the program's own help.

Usage: manual_page_test.py PROGRAM PAGE

Every command named in the general help (and help and version), every alias, and every flag of
each command's help has its place in the page: a command its own subsection under COMMANDS, a
flag an entry (.TP) of that subsection or of GLOBAL FLAGS. Every flag the general help names
appears somewhere.
groff reports no warning and man renders the page.
"""
import os
import re
import subprocess
import sys

FLAG = re.compile(r"(?<![\w-])(--?[a-z][a-z-]*)")


def run(*argv, env=None):
    return subprocess.run(argv, capture_output=True, text=True, env=env)


def plain(roff):
    """The roff source with escapes that only change fonts or glyphs undone."""
    roff = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", roff)
    for escape, text in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\&", ""), ("\\ ", " ")):
        roff = roff.replace(escape, text)
    return roff


def terms(page):
    """The tagged-paragraph terms (the line after each .TP) of GLOBAL FLAGS, and of each command's
    .SS subsection under COMMANDS by command name."""
    global_terms, commands = "", {}
    title, sub, after_tp = None, None, False
    for line in plain(page).splitlines():
        if line.startswith(".SH "):
            title, sub = line[4:].strip('"'), None
        elif line.startswith(".SS ") and title == "COMMANDS":
            sub = line[4:].strip('"').split(", ")
            for name in sub:
                commands[name] = ""
        elif after_tp:
            if title == "GLOBAL FLAGS":
                global_terms += line + "\n"
            for name in sub or ():
                commands[name] += line + "\n"
        after_tp = line.startswith(".TP")
    return global_terms, commands


def command_help(program, name):
    """(usage names, flags) from `PROGRAM help NAME`, or None when NAME is no command."""
    out = run(program, "help", name)
    if out.returncode != 0:
        return None
    text = out.stdout
    names = {re.match(r"Usage: brindlekeep (\S+)", text).group(1)}
    also = re.search(r"^Also: (.*)$", text, re.M)
    if also:
        names.update(also.group(1).split(", "))
    flags_block = text.split("\nFlags:\n", 1)[1].split("\n\n", 1)[0]
    flags = set()
    for line in flags_block.splitlines():
        label = re.split(r"\s{2,}", line.strip())[0]
        flags.update(FLAG.findall(label))
    return names, flags


def main():
    program, page_path = sys.argv[1], sys.argv[2]
    page = open(page_path, encoding="utf-8").read()
    failures = []

    warnings = run("groff", "-ww", "-man", "-Tutf8", page_path)
    if warnings.returncode != 0 or warnings.stderr:
        failures.append(f"groff -ww reports:\n{warnings.stderr}")
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat")
    rendered = run("man", "-l", page_path, env=env)
    if rendered.returncode != 0 or "brindlekeep - end-to-end encrypted secrets" not in rendered.stdout:
        failures.append(f"man -l does not render the page: {rendered.stderr}")

    general = run(program, "help").stdout
    global_terms, documented = terms(page)
    # Indented words that begin a line; those that are no command (prose) are dropped.
    candidates = set(re.findall(r"^  ([a-z]+)(?: |$)", general, re.M)) | {"help", "version"}
    helps = {c: command_help(program, c) for c in sorted(candidates)}
    helps = {c: h for c, h in helps.items() if h is not None}
    if not {"login", "secrets", "run", "help"} <= helps.keys():
        failures.append("the general help lists no commands the way this test reads them")

    seen = set()
    for command, (names, flags) in sorted(helps.items()):
        for name in names - seen:
            if name not in documented and not name.startswith("-"):
                failures.append(f"command {name} has no subsection under COMMANDS")
        seen |= names
        described = next((documented[n] for n in sorted(names) if n in documented), "") + global_terms
        for flag in sorted(flags):
            if not re.search(rf"(?<![\w-]){re.escape(flag)}(?![\w-])", described):
                failures.append(f"{command}: {flag} is described neither under it nor in GLOBAL FLAGS")

    text = plain(page)
    for flag in sorted(set(FLAG.findall(general))):
        if not re.search(rf"(?<![\w-]){re.escape(flag)}(?![\w-])", text):
            failures.append(f"{flag} of the general help is not in the page")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
