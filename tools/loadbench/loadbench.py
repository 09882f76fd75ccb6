#!/usr/bin/env python3
"""The load benchmark: builds (once, cached) a large 32-bit C++ program with debug information and
times, one after the other on the same machine state, qvx headless loading its symbols
(Data.LOAD.Elf /NoCODE), gdb's full read of its debug information (-readnow) and readelf's dump of
.debug_info and .debug_line; prints the times and their ratios.

Run by hand or by `make loadbench`; not part of the tests (the build of the program takes minutes)."""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# As the test corpus builds its programs: i386, no library, linked by ld.lld with main as entry.
COMPILE = ["clang++", "--target=i386-unknown-linux-gnu", "-g", "-O0", "-ffreestanding", "-fno-exceptions",
           "-fno-rtti", "-Wno-inconsistent-missing-override", "-c"]
LINK = ["clang++", "--target=i386-unknown-linux-gnu", "-static", "-ffreestanding", "-nostdlib",
        "-fuse-ld=lld", "-Wl,-e,main"]


def fail(text):
    print("loadbench: " + text, file=sys.stderr)
    sys.exit(2)


def tool_version(tool):
    try:
        return subprocess.run([tool, "--version"], capture_output=True, text=True).stdout
    except OSError:
        fail(tool + " is not installed: the benchmark program cannot be built")


def build_program(work, units, jobs):
    """The path of big.elf for these arguments; built only when no copy for the same generator,
    arguments and compiler exists in the work folder."""
    key = hashlib.sha256()
    with open(os.path.join(HERE, "genbig.py"), "rb") as f:
        key.update(f.read())
    key.update(repr((units, COMPILE, LINK)).encode())
    key.update(tool_version("clang++").encode())
    key.update(tool_version("ld.lld").encode())
    cached = os.path.join(work, "big-%s.elf" % key.hexdigest()[:16])
    if os.path.exists(cached):
        return cached
    src = os.path.join(work, "src")
    obj = os.path.join(work, "obj")
    os.makedirs(obj, exist_ok=True)
    print("loadbench: writing and building %d units (%d jobs); the result is kept in %s" % (units, jobs, work),
          flush=True)
    subprocess.run([sys.executable, os.path.join(HERE, "genbig.py"), "--units", str(units), src], check=True)
    sources = sorted(name for name in os.listdir(src) if name.endswith(".cpp"))
    sources = [name for name in sources if name == "main.cpp" or int(name[1:5]) < units]
    header = os.path.getmtime(os.path.join(src, "common.h"))

    def compile_one(name):
        source = os.path.join(src, name)
        target = os.path.join(obj, name[:-4] + ".o")
        if os.path.exists(target) and os.path.getmtime(target) > max(os.path.getmtime(source), header):
            return None
        run = subprocess.run(COMPILE + [source, "-o", target + ".tmp"], capture_output=True, text=True)
        if run.returncode != 0:
            return name + ": " + run.stderr
        os.replace(target + ".tmp", target)
        return None

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for done, error in enumerate(pool.map(compile_one, sources), 1):
            if error:
                fail("cannot compile " + error)
            if done % 100 == 0:
                print("loadbench: %d of %d units compiled" % (done, len(sources)), flush=True)
    objects = [os.path.join(obj, name[:-4] + ".o") for name in sources]
    run = subprocess.run(LINK + objects + ["-o", cached + ".tmp"], capture_output=True, text=True)
    if run.returncode != 0:
        fail("cannot link the benchmark program: " + run.stderr)
    os.replace(cached + ".tmp", cached)
    print("loadbench: built in %.0f s" % (time.monotonic() - started), flush=True)
    return cached


def timed(command, runs, cwd=None, env=None, check=None):
    """The best of runs wall-clock times of command, in seconds; check(stdout+stderr) must hold."""
    best = None
    for _ in range(runs):
        started = time.monotonic()
        run = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, errors="replace")
        took = time.monotonic() - started
        if run.returncode != 0 or (check and not check(run.stdout)):
            fail("%s failed (exit %d):\n%s" % (" ".join(command), run.returncode, run.stdout[-3000:]))
        best = took if best is None else min(best, took)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qvx", default=os.path.join(ROOT, "build/release/host/main/qvx"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build/loadbench"))
    parser.add_argument("--units", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=2, help="compiler runs side by side")
    parser.add_argument("--runs", type=int, default=3, help="runs of each reader; the best one counts")
    parser.add_argument("--build-only", action="store_true", help="only build (or find) the program")
    args = parser.parse_args()
    if args.build_only:
        print(build_program(os.path.abspath(args.work), args.units, args.jobs))
        return
    if not os.access(args.qvx, os.X_OK):
        fail(args.qvx + " is missing (make release builds it)")
    gdb = shutil.which("gdb-multiarch") or shutil.which("gdb")
    if not gdb:
        fail("neither gdb-multiarch nor gdb is installed")
    if not shutil.which("readelf"):
        fail("readelf is not installed")
    os.makedirs(args.work, exist_ok=True)
    elf = build_program(os.path.abspath(args.work), args.units, args.jobs)
    print("loadbench: %s, %.1f MB" % (elf, os.path.getsize(elf) / 1e6), flush=True)

    with tempfile.TemporaryDirectory(prefix="qvx-loadbench-") as scratch:
        with open(os.path.join(scratch, "config.qvx"), "w") as f:
            f.write("HBX=SIMulator\n")
        # The load proves itself: a function of the last unit has its symbol afterwards.
        with open(os.path.join(scratch, "load.kph"), "w") as f:
            f.write("Data.LOAD.Elf \"%s\" /NoCODE\nPRINT \"loaded \" sYmbol.EXIST(main)\nQUIT 0\n" % elf)
        with open(os.path.join(scratch, "empty.kph"), "w") as f:
            f.write("QUIT 0\n")
        env = {k: v for k, v in os.environ.items() if not k.startswith("QVX")}
        env.update(QVXSCREENOFF="1", QVXTMP=scratch, QVXSYS="")
        qvx_start = timed([args.qvx, "-s", "empty.kph"], args.runs, cwd=scratch, env=env)
        qvx = timed([args.qvx, "-s", "load.kph"], args.runs, cwd=scratch, env=env,
                    check=lambda out: "loaded TRUE" in out)
    gdb_time = timed([gdb, "-nx", "-batch", "-readnow", elf], args.runs)
    readelf = timed(["sh", "-c", 'readelf --debug-dump=info,line "$0" > /dev/null', elf], args.runs)

    load = qvx - qvx_start
    print()
    print("%-44s %8.3f s" % ("qvx Data.LOAD.Elf /NoCODE (whole run)", qvx))
    print("%-44s %8.3f s" % ("  of it start and end of qvx", qvx_start))
    print("%-44s %8.3f s" % ("  of it the load", load))
    print("%-44s %8.3f s" % (os.path.basename(gdb) + " -batch -readnow", gdb_time))
    print("%-44s %8.3f s" % ("readelf --debug-dump=info,line", readelf))
    print()
    print("qvx (whole run) / gdb -readnow   %6.2f" % (qvx / gdb_time))
    print("qvx (load)      / gdb -readnow   %6.2f" % (load / gdb_time))
    print("qvx (whole run) / readelf        %6.2f" % (qvx / readelf))
    print("qvx (load)      / readelf        %6.2f" % (load / readelf))
    print("goal (load faster than gdb's full read): %s" % ("met" if qvx < gdb_time else "NOT met"))


if __name__ == "__main__":
    main()
