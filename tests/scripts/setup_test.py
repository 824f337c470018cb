#!/usr/bin/python3
"""scripts/setup.sh as a user who is not root: it asks for root (through sudo) only for the
packages that are missing, and without sudo it says which command to run as root. The script
runs for real, with stand-ins for the system's dpkg-query, id and sudo first on its PATH."""
import os
import subprocess
import sys
import tempfile

SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "setup.sh")
INSTALL = "apt-get install -y -q --no-install-recommends"

CASES = [
    # name, missing packages, sudo present, exit code, sudo's command lines, in standard error
    ("nothing missing: no sudo asked", [], True, 0, [], ""),
    ("missing, with sudo: only those installed", ["xauth", "file"], True, 0,
     ["DEBIAN_FRONTEND=noninteractive apt-get update -q",
      f"DEBIAN_FRONTEND=noninteractive {INSTALL} xauth file"], "Installing with sudo: xauth file"),
    ("missing, without sudo: the command to run as root", ["file"], False, 1, [],
     f"Run as root:\n    apt-get update && {INSTALL} file\n"),
]


def shim(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/bash\n" + body + "\n")
    os.chmod(path, 0o755)


def run_case(missing, with_sudo):
    with tempfile.TemporaryDirectory() as folder:
        missing_file = os.path.join(folder, "missing")
        sudo_log = os.path.join(folder, "sudo.log")
        with open(missing_file, "w", encoding="utf-8") as f:
            f.write("".join(p + "\n" for p in missing))
        shim(folder, "id", "echo 1000")
        shim(folder, "grep", 'exec /usr/bin/grep "$@"')
        shim(folder, "dpkg-query",
             f'grep -qx -- "${{@: -1}}" {missing_file} && exit 1; printf "install ok installed"')
        if with_sudo:
            shim(folder, "sudo", f'echo "$*" >> {sudo_log}')
        done = subprocess.run(["/bin/bash", SETUP, "--with-tests"], env={"PATH": folder},
                              capture_output=True, text=True, timeout=60)
        calls = open(sudo_log, encoding="utf-8").read().splitlines() \
            if os.path.exists(sudo_log) else []
        return done.returncode, calls, done.stderr


def main():
    failed = 0
    for name, missing, with_sudo, code, calls, stderr in CASES:
        got_code, got_calls, got_stderr = run_case(missing, with_sudo)
        problems = []
        if got_code != code:
            problems.append(f"exit code {got_code}, expected {code}")
        if got_calls != calls:
            problems.append(f"sudo ran {got_calls}, expected {calls}")
        if stderr not in got_stderr or (not stderr and got_stderr):
            problems.append(f"standard error {got_stderr!r}, expected it to hold {stderr!r}")
        print(("not ok - " if problems else "ok - ") + name)
        for problem in problems:
            print("# " + problem)
        failed += bool(problems)
    print(f"{len(CASES) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
