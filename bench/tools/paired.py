#!/usr/bin/env python3
"""Paired runs for the benchmark scripts: each round runs every contender of a case once, in
an order that rotates from round to round, so that a change of the machine's load falls on
all of them alike. Reports per contender the median wall time and the median processor time
(user + system of the whole process, from wait4: a busy machine disturbs it far less than the
wall clock), and for each contender after the first the median of its per-round ratios to
the first; where contenders "A ..." and "B ..." (two commits) both ran, also B's to A's.

  paired.py --rounds N [--warmup K]
            --case NAME [--clean PATH] [--stdout-file PATH]
                --run LABEL 'COMMAND ARGS'  --run LABEL 'COMMAND ARGS' ...
            [--case ...]

COMMAND is split as a shell would split it but run without a shell (a shell's own start
would be measured too). --clean PATH is removed before every run (outputs are written anew,
never replaced); --stdout-file sends standard output there (else to /dev/null). A command
whose standard output is a line "wall_ms=X cpu_ms=Y" (bench/window_map_time) reports its
own times, which are taken instead. A failing command ends the script with its status."""
import os, re, shlex, shutil, statistics, subprocess, sys, tempfile, time


def parse(argv):
    opts = {"rounds": 5, "warmup": 1}
    cases, i = [], 0
    while i < len(argv):
        a = argv[i]
        if a in ("--rounds", "--warmup"):
            opts[a[2:]] = int(argv[i + 1]); i += 2
        elif a == "--case":
            cases.append({"name": argv[i + 1], "clean": None, "stdout": None, "runs": []}); i += 2
        elif a == "--clean":
            cases[-1]["clean"] = argv[i + 1]; i += 2
        elif a == "--stdout-file":
            cases[-1]["stdout"] = argv[i + 1]; i += 2
        elif a == "--run":
            cases[-1]["runs"].append((argv[i + 1], shlex.split(argv[i + 2]))); i += 3
        else:
            sys.exit(f"paired.py: unknown argument {a}")
    return opts, cases


def remove(path):
    if path and os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


REPORTED = re.compile(rb"wall_ms=([0-9.]+) cpu_ms=([0-9.]+)")


def run_once(case, cmd):
    """Wall and CPU milliseconds of one run."""
    remove(case["clean"])
    remove(case["stdout"])
    sink = open(case["stdout"], "wb") if case["stdout"] else subprocess.PIPE
    start = time.perf_counter()
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen(cmd, stdout=sink, stderr=errors)
    out = b""
    if sink is subprocess.PIPE:
        out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = (time.perf_counter() - start) * 1e3
    if sink is not subprocess.PIPE:
        sink.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        errors.seek(0)
        sys.stderr.write(errors.read().decode(errors="replace")[-2000:])
        sys.exit(f"FAIL: {' '.join(cmd)} exited with {code}")
    errors.close()
    reported = REPORTED.search(out)
    if reported:
        return float(reported.group(1)), float(reported.group(2))
    return wall, (usage.ru_utime + usage.ru_stime) * 1e3


def main():
    opts, cases = parse(sys.argv[1:])
    load = os.getloadavg()[0]
    print(f"{opts['rounds']} paired rounds per case; load average {load:.2f} on {os.cpu_count()} processors")
    for case in cases:
        runs = case["runs"]
        times = {label: [] for label, _ in runs}
        for r in range(opts["warmup"] + opts["rounds"]):
            k = r % len(runs)
            for label, cmd in runs[k:] + runs[:k]:
                t = run_once(case, cmd)
                if r >= opts["warmup"]:
                    times[label].append(t)
        remove(case["clean"])
        remove(case["stdout"])
        print(f"{case['name']}:")
        base = runs[0][0]
        for label, _ in runs:
            wall = statistics.median(t[0] for t in times[label])
            cpu = statistics.median(t[1] for t in times[label])
            line = f"  {label:<22} wall {wall:9.1f} ms   cpu {cpu:9.1f} ms"
            if label != base:
                rw = statistics.median(a[0] / b[0] for a, b in zip(times[label], times[base]) if b[0] > 0)
                rc = statistics.median(a[1] / b[1] for a, b in zip(times[label], times[base]) if b[1] > 0)
                line += f"   /{base}: wall {rw:5.2f}x  cpu {rc:5.2f}x"
            print(line, flush=True)
        # compare_commits.sh names the two commits' contenders "A ..." and "B ...".
        for label, _ in runs:
            other = "A" + label[1:]
            if label.startswith("B") and label[1:2] in ("", " ") and other in times:
                rw = statistics.median(a[0] / b[0] for a, b in zip(times[label], times[other]) if b[0] > 0)
                rc = statistics.median(a[1] / b[1] for a, b in zip(times[label], times[other]) if b[1] > 0)
                print(f"  {label + ' / ' + other:<22} wall {rw:5.2f}x  cpu {rc:5.2f}x", flush=True)


if __name__ == "__main__":
    main()
