#!/usr/bin/env python3
"""The manual and the shell completions against the program itself.

Every command that `folio --help` lists and every option of every
command's --help must be in folio(1) and in both completions, and each
command's --version prints the one version; bash's
completion is run for real (with bash-completion's helpers) in a folder of
files of each kind, and must offer the right files for each argument.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def run(*argv):
    return subprocess.run(argv, capture_output=True, text=True, check=True).stdout


def commands():
    usage = run(ARGS.folio, "--help")
    found = re.findall(r"^\s*(?:usage: )?folio ([a-z][a-z-]*)\b", usage, re.M)
    return sorted(set(found))


def own_help():
    """folio --help up to its commands' sections: its usage lines, what it
    does, and its own options."""
    return re.split(r"^folio [a-z-]+:$", run(ARGS.folio, "--help"), maxsplit=1, flags=re.M)[0]


def option_block(text):
    """The option lines of a help text: its last paragraph."""
    return text.rstrip("\n").split("\n\n")[-1] + "\n"


def options(command):
    """The options that a command's --help names; for folio itself, those of
    its own usage line and of its list of options (its usage names the
    commands' options too)."""
    if command:
        text = run(ARGS.folio, command, "--help")
    else:
        text = own_help()
        lines = text.split("\n")
        text = "\n".join([lines[0]] + re.findall(r"^\s+--?[a-z][a-z0-9-]*", text, re.M))
    return sorted(set(re.findall(r"(?<![\w-])(--?[a-z][a-z0-9-]*)", text)))


class Help(unittest.TestCase):
    def test_folio_help_lists_every_command_as_its_own_help_does(self):
        text = run(ARGS.folio, "--help")
        for command in commands():
            own = run(ARGS.folio, command, "--help")
            section = re.search(rf"^folio {command}:\n(.*?)(?=\n\n|\Z)", text, re.M | re.S)
            self.assertIsNotNone(section, f"folio --help has no section for {command}")
            self.assertIn(option_block(own), section.group(1) + "\n", f"the options of {command}")
            usage = [line.replace("usage: ", "").strip() for line in own.split("\n\n")[0].split("\n")]
            for line in usage:
                self.assertIn(line, [l.replace("usage: ", "").strip() for l in text.split("\n")],
                              f"the usage of {command}")


def bash_complete(line, cwd):
    """The words bash's completion of folio offers at the end of `line`."""
    script = f"""
source {shlex.quote(ARGS.bash_completion_lib)}
source {shlex.quote(ARGS.bash)}
COMP_LINE={shlex.quote(line)}
COMP_POINT=${{#COMP_LINE}}
read -ra COMP_WORDS <<< "$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$(( ${{#COMP_WORDS[@]}} - 1 ))
_folio folio "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    out = subprocess.run(["bash", "-c", script], cwd=cwd, capture_output=True, text=True, check=True)
    return sorted(w for w in out.stdout.split("\n") if w)


class Coverage(unittest.TestCase):
    def setUp(self):
        self.commands = commands()
        self.assertIn("play", self.commands)
        with open(ARGS.man) as f:
            self.man = f.read().replace("\\-", "-")
        with open(ARGS.zsh) as f:
            self.zsh = f.read()
        with open(ARGS.bash) as f:
            self.bash = f.read()

    def test_every_command_and_option_is_in_the_manual(self):
        for command in self.commands:
            self.assertRegex(self.man, rf"\.SS folio {command}\b", f"folio(1) has no section for {command}")
        for command in [None] + self.commands:
            for option in options(command):
                self.assertRegex(self.man, rf"(?<![\w-]){re.escape(option)}(?![\w-])",
                                 f"folio(1) lacks {option} of {command or 'folio'}")

    def test_every_command_and_option_is_completed(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(bash_complete("folio zz", d), [])
            offered = bash_complete("folio ", d)
            for command in self.commands:
                self.assertIn(command, offered, "bash does not complete the command")
            for command in [None] + self.commands:
                line = "folio " + (command + " " if command else "") + "-"
                got = bash_complete(line, d)
                self.assertEqual(sorted((set(options(command)) | {"--help"}) - {"-h"}), sorted(set(got) - {"-h"}),
                                 f"bash completion of `{line}`")
        for command in self.commands:
            self.assertRegex(self.zsh, rf"'{command}:", f"zsh does not complete the command {command}")
            block = re.search(rf"^\s*{command}\)\n(.*?);;", self.zsh, re.M | re.S)
            self.assertIsNotNone(block, f"zsh has no arguments for {command}")
            for option in set(options(command)) - {"-h", "--help", "--version"}:
                self.assertIn(f"{option}[", block.group(1), f"zsh does not complete {option} of {command}")
        zsh = subprocess.run(["zsh", "-n", ARGS.zsh], capture_output=True, text=True)
        self.assertEqual(zsh.returncode, 0, zsh.stderr)


class Version(unittest.TestCase):
    def test_every_command_prints_the_one_version(self):
        for command in [None] + commands():
            argv = [ARGS.folio] + ([command] if command else []) + ["--version"]
            self.assertEqual(run(*argv), ARGS.version_line + "\n", " ".join(argv[1:]))


class Files(unittest.TestCase):
    """Each argument is offered files of its kind, and folders to reach them."""

    def test_files_of_the_right_kind(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ["guide.fol", "old.EXE", "notes.txt", "readme.md", "tar.info.gz"]:
                open(os.path.join(d, name), "w").close()
            os.mkdir(os.path.join(d, "docs"))
            program = os.path.join(d, "tour")
            open(program, "w").close()
            os.chmod(program, 0o755)
            cases = [
                ("folio ", ["build", "check", "docs/", "export", "guide.fol", "import", "notes.txt", "old.EXE", "play",
                            "readme.md", "tar.info.gz", "tour", "unbuild"]),
                ("folio --mono ", ["build", "check", "docs/", "export", "guide.fol", "import", "notes.txt", "old.EXE",
                                   "play", "readme.md", "tar.info.gz", "tour", "unbuild"]),
                ("folio --watch ", ["build", "check", "docs/", "export", "guide.fol", "import", "notes.txt", "old.EXE",
                                    "play", "readme.md", "tar.info.gz", "tour", "unbuild"]),
                ("folio guide.fol ", []),
                ("folio play ", ["docs/", "guide.fol", "notes.txt", "old.EXE", "readme.md", "tar.info.gz", "tour"]),
                ("folio play --keys ", []),
                ("folio play --keys-file ", ["docs/", "guide.fol", "notes.txt", "old.EXE", "readme.md", "tar.info.gz",
                                             "tour"]),
                ("folio build ", ["docs/", "notes.txt", "readme.md", "tar.info.gz"]),
                ("folio build notes.txt -o ", ["docs/", "guide.fol", "notes.txt", "old.EXE", "readme.md", "tar.info.gz",
                                               "tour"]),
                ("folio import ", ["docs/", "readme.md", "tar.info.gz"]),
                ("folio unbuild ", ["docs/", "guide.fol", "old.EXE", "tour"]),
                ("folio check ", ["docs/", "guide.fol", "notes.txt", "old.EXE", "tour"]),
                ("folio export --html ", ["docs/", "guide.fol", "notes.txt", "old.EXE", "readme.md", "tar.info.gz",
                                          "tour"]),
            ]
            for line, want in cases:
                got = sorted(set(w.rstrip("/") + ("/" if os.path.isdir(os.path.join(d, w)) else "")
                                 for w in bash_complete(line, d)))
                self.assertEqual(sorted(want), got, f"bash completion of `{line}`")


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--folio", required=True)
    p.add_argument("--man", required=True)
    p.add_argument("--bash", required=True)
    p.add_argument("--zsh", required=True)
    p.add_argument("--version-line", required=True)
    p.add_argument("--bash-completion-lib", default="/usr/share/bash-completion/bash_completion")
    ARGS, rest = p.parse_known_args()
    for name in ["folio", "man", "bash", "zsh", "bash_completion_lib"]:
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
