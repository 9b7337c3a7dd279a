#!/usr/bin/env python3
"""Shell completion through real shells.

Usage: completion_test.py PROGRAM SOURCE_DIR

The files in SOURCE_DIR/completions are the program's own output; bash and fish complete
commands, flags and values from it as a user would see them; zsh reads and registers its script.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# PowerShell is not packaged for Debian: its script is checked by its exact text alone.
INSTALLED = {"bash": "brindlekeep.bash", "zsh": "_brindlekeep", "fish": "brindlekeep.fish",
             "powershell": "brindlekeep.ps1"}

# What `source <(brindlekeep completion bash)` offers for the words typed (the last is the one
# being completed); with "..." the offer must include these, otherwise be exactly these.
BASH_CASES = [
    (["ex"], {"export"}),
    (["s"], {"secrets", "set", "status"}),
    (["l"], {"login", "logout", "link", "ls"}),
    (["--"], {"--help", "--version"}),
    (["-"], {"--help", "--version", "-h"}),
    (["Get"], set()),
    (["export", "--fo"], {"--format"}),
    (["export", "--fa"], {"--fallback", "--fallback-max-age"}),
    (["export", "--format", ""], {"dotenv", "json", "shell", "powershell"}),
    (["export", "--format", "j"], {"json"}),
    (["export", "--format", "=", "s"], {"shell"}),
    (["export", "--format", "p"], {"powershell"}),  # --format=s with the default word breaks
    (["export", "--format", "="], {"dotenv", "json", "shell", "powershell"}),
    (["export", "--format=json", "--a"], {"--allow-dangerous"}),
    (["ls", "--r"], {"--reveal"}),
    (["secrets", "--env", "production", "--r"], {"--reveal"}),
    (["secrets", "--env", "--r"], set()),  # the value of --env, whatever it looks like
    (["secrets", "--reveal", "=", "true", "--r"], {"--reveal"}),
    (["get", "--r"], set()),  # get reads no --reveal
    (["get", "--project", ""], set()),  # project names are the server's
    (["completion", ""], {"bash", "zsh", "fish", "powershell"}),
    (["completion", "z"], {"zsh"}),
    (["completion", "bash", ""], set()),
    (["completion", "--reveal", ""], {"bash", "zsh", "fish", "powershell"}),
    (["help", "se"], {"secrets", "set"}),
    (["--help", "lo"], {"login", "logout"}),
    (["run", "--", "bas"], {"bash", "..."}),
    (["run", "--", "true", "--al"], set()),  # the program's arguments are not ours
    (["run", "--al"], {"--allow-dangerous"}),
    (["frobnicate", "--"], set()),
    # In a directory holding prod.env, prod.json and staging/ (FILES below).
    (["import", "pr"], {"prod.env", "prod.json"}),
    (["import", "--format", "json", "prod.j"], {"prod.json"}),
    (["import", "st"], {"staging"}),
    (["import", "prod.env", ""], set()),
    (["export", "--output", "prod.e"], {"prod.env"}),
]

FISH_CASES = [
    ("brindlekeep ex", {"export"}),
    ("brindlekeep export --format ", {"dotenv", "json", "shell", "powershell"}),
    ("brindlekeep export --format=", {"--format=dotenv", "--format=json", "--format=shell", "--format=powershell"}),
    ("brindlekeep completion ", {"bash", "zsh", "fish", "powershell"}),
    ("brindlekeep completion bash ", set()),
    ("brindlekeep help se", {"secrets", "set"}),
    ("brindlekeep ls --r", {"--reveal"}),
    ("brindlekeep get --r", set()),
    ("brindlekeep run -- bas", {"bash", "..."}),
    ("brindlekeep import prod.", {"prod.env", "prod.json"}),
    ("brindlekeep import prod.env ", set()),
]

# The directory the shells complete in.
FILES = ["prod.env", "prod.json", "staging/"]


WORK = tempfile.mkdtemp(prefix="completion-")


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, **kwargs)


def long_flags(program, command):
    """The long flags that `help COMMAND` lists."""
    text = run([program, "help", command]).stdout
    block = text.split("\nFlags:\n", 1)[1].split("\n\n", 1)[0]
    return {word.rstrip(",") for line in block.splitlines() for word in line.split() if word.startswith("--")}


def commands(program):
    """Every command name the general help lists."""
    names = set()
    for line in run([program, "help"]).stdout.splitlines():
        if line.startswith("  ") and not line.startswith("   "):
            word = line.split()[0].rstrip(",")
            if word.islower() and run([program, "help", word]).returncode == 0:
                names.add(word)
    return names


def bash_offer(program, words):
    script = (
        'source <("$0" completion bash) || exit 9\n'
        'COMP_WORDS=(brindlekeep "$@"); COMP_CWORD=$#\n'
        '_brindlekeep\n'
        'printf "%s\\n" "${COMPREPLY[@]}"\n'
    )
    out = run(["bash", "--norc", "--noprofile", "-c", script, program, *words], cwd=WORK)
    if out.returncode != 0 or out.stderr:
        return None, out.stderr
    return {line for line in out.stdout.splitlines() if line}, ""


def fish_offer(program, line):
    script = '$BK_PROGRAM completion fish | source; or exit 9; complete -C "$BK_LINE"'
    out = run(["fish", "--no-config", "-c", script], env=dict(os.environ, BK_PROGRAM=program, BK_LINE=line),
              cwd=WORK)
    if out.returncode != 0 or out.stderr:
        return None, out.stderr
    return {entry.split("\t")[0] for entry in out.stdout.splitlines() if entry}, ""


def judge(failures, label, offer, error, want):
    if offer is None:
        failures.append(f"{label}: the shell failed: {error}")
    elif "..." in want:
        if not want - {"..."} <= offer:
            failures.append(f"{label}: offered {sorted(offer)[:20]}, missing {sorted(want - {'...'} - offer)}")
    elif offer != want:
        failures.append(f"{label}: offered {sorted(offer)}, wanted {sorted(want)}")


def main():
    program, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    failures = []
    for name in FILES:
        path = os.path.join(WORK, name)
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            open(path, "w").close()

    for shell, name in INSTALLED.items():
        printed = run([program, "completion", shell])
        path = os.path.join(source, "completions", name)
        committed = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if printed.returncode != 0 or printed.stdout != committed:
            failures.append(f"completions/{name} is not what `completion {shell}` prints: run scripts/update-completions")

    for words, want in BASH_CASES:
        judge(failures, "bash: " + " ".join(words), *bash_offer(program, words), want)
    every = commands(program)
    for command in sorted(every):
        judge(failures, f"bash: {command} --", *bash_offer(program, [command, "--"]), long_flags(program, command))
    judge(failures, "bash: (nothing typed)", *bash_offer(program, [""]), every | {"help", "version", "rm"})

    for line, want in FISH_CASES:
        judge(failures, "fish: " + line, *fish_offer(program, line), want)

    zsh_script = run([program, "completion", "zsh"]).stdout
    syntax = run(["zsh", "-n"], input=zsh_script)
    if syntax.returncode != 0 or syntax.stderr:
        failures.append(f"zsh -n: {syntax.stderr}")
    loaded = run(["zsh", "-f", "-c",
                  'autoload -Uz compinit && compinit -u -D && source <("$0" completion zsh) && '
                  '[[ $_comps[brindlekeep] == _brindlekeep ]]', program])
    if loaded.returncode != 0 or loaded.stderr:
        failures.append(f"zsh does not register the completion: {loaded.stderr}")
    fish_syntax = run(["fish", "--no-config", "-n"], input=run([program, "completion", "fish"]).stdout)
    if fish_syntax.returncode != 0 or fish_syntax.stderr:
        failures.append(f"fish -n: {fish_syntax.stderr}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        status = main()
    finally:
        shutil.rmtree(WORK)
    sys.exit(status)
