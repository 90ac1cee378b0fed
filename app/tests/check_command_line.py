#!/usr/bin/env python3
"""The launcher's command line as people mistype it: a bad option or value
is named with what it wants, then the usage, status 2; --help prints the
usage on stdout, status 0. A frame shot that cannot be written, or whose
frame the run never reached, ends the run with status 1; one written ends
it with 0, a relative file taken from the folder the launcher was started
in.

The tables run against the optimised launcher (the `fast` build, as the
game's own tests do): a start of the sanitizer build's launcher costs
seconds of processor time. That launcher (--sanitized) takes a few of each:
an unknown option, a number it refuses, an option short of its values,
--help, a shot that cannot be written and one written.

usage: check_command_line.py NITROLANE SAMPLE_DATA WORK_FOLDER [--sanitized]
"""
import os
import shutil
import subprocess
import sys

USAGE = "usage: nitrolane "

# (arguments, what the line before the usage must say)
REFUSED = [
    (["--bogus"], "nitrolane: unknown option '--bogus'"),
    (["--headless", "-x"], "nitrolane: unknown option '-x'"),
    (["--frames", "abc"], "nitrolane: --frames wants the number of frames to run (a whole number from 1), not 'abc'"),
    (["--frames", "0"], "nitrolane: --frames wants the number of frames to run (a whole number from 1), not '0'"),
    (["--frames"], "nitrolane: --frames wants the number of frames to run (a whole number from 1), not nothing"),
    (["--laps", "0"], "nitrolane: --laps wants the number of laps of every race (a whole number from 1), not '0'"),
    (["--laps", "-3"], "nitrolane: --laps wants the number of laps of every race (a whole number from 1), not '-3'"),
    (["--touch", "30", "500"], "nitrolane: --touch wants N X Y: the frame to touch before (a whole number from 1) "
     "and the point in window pixels (whole numbers from 0)"),
    (["--touch", "30", "500", "--headless"], "nitrolane: --touch wants N X Y"),
    (["--shot", "70"], "nitrolane: --shot wants N FILE.png: the frame to write (a whole number from 1) and the PNG "
     "file to write it to"),
    (["--shot", "x", "menu.png"], "nitrolane: --shot wants N FILE.png"),
    (["--root"], "nitrolane: --root wants the root folder"),
]

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def run(program, args, cwd=None):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    done = subprocess.run([program] + args, env=env, capture_output=True, text=True, timeout=300, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def main(program, sample, work, sanitized=False):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    refused = [REFUSED[0], REFUSED[2], REFUSED[7]] if sanitized else REFUSED
    helps = [["--help"]] if sanitized else [["--help"], ["-h"], ["--headless", "--help"]]
    for args, said in refused:
        code, out, err = run(program, args)
        lines = err.splitlines()
        expect(code == 2 and len(lines) == 2 and lines[0].startswith(said) and lines[1].startswith(USAGE),
               "%s: status %d, said %r" % (" ".join(args), code, err))
    for args in helps:
        code, out, err = run(program, args)
        expect(code == 0 and out.startswith(USAGE) and err == "",
               "%s: status %d, printed %r and %r" % (" ".join(args), code, out, err))

    root = os.path.join(work, "root")
    shutil.copytree(sample, os.path.join(root, "app", "native", "data"), copy_function=os.link)
    here = os.path.join(work, "here")
    os.makedirs(here)
    # (shot frame, file as given, the file it lands in or None, status,
    # what the launcher must say)
    shots = [
        (3, "/nonexistent/dir/x.png", None, 1, "nitrolane: frame 3 not written to /nonexistent/dir/x.png"),
        (30, os.path.join(work, "late.png"), None, 1,
         "nitrolane: frame 30 not written to %s: the run ended after frame 5" % os.path.join(work, "late.png")),
        (3, os.path.join(work, "whole.png"), os.path.join(work, "whole.png"), 0,
         "nitrolane: frame 3 written to %s" % os.path.join(work, "whole.png")),
        (3, "relative.png", os.path.join(here, "relative.png"), 0,
         "nitrolane: frame 3 written to %s" % os.path.join(here, "relative.png")),
    ]
    if sanitized:
        shots = [shots[0], shots[2]]
    for frame, given, lands, status, said in shots:
        code, out, err = run(program, ["--headless", "--frames", "5", "--root", root, "--shot", str(frame), given],
                             cwd=here)
        expect(code == status and said in err.splitlines(),
               "--shot %d %s: status %d, said %r" % (frame, given, code, err))
        if lands:
            with open(lands, "rb") as picture:
                expect(picture.read(8) == PNG_SIGNATURE, "--shot %d %s: %s is no PNG" % (frame, given, lands))
    expect(sorted(os.listdir(here)) == ([] if sanitized else ["relative.png"]),
           "files in the launcher's folder: %s" % os.listdir(here))
    expect(not os.path.exists(os.path.join(root, "relative.png")), "the relative shot landed in the root")
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        return 1
    print("%d refused command lines, %d asking for help and %d shots checked" % (len(refused), len(helps), len(shots)))
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and sys.argv[4] != "--sanitized"):
        sys.exit(__doc__.rsplit("usage: ", 1)[1])
    sys.exit(main(*sys.argv[1:4], sanitized=len(sys.argv) == 5))
