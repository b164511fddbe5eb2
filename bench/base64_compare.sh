#!/usr/bin/env bash
# Whole-process MIME Base64 speed: our b64tool against coreutils (`base64 -w 76`,
# `base64 -d`) and against `cat` writing the same output bytes, the floor for any tool that
# reads its input and writes its output. Input and outputs live on /dev/shm, so the disk is
# never measured; each output is removed before its run (a replaced file would be flushed
# first). Runs are paired: each round runs the contenders of a case back to back in a
# rotating order, and the ratios are medians of the per-round ratios. Wall time and CPU time
# (user + system, from wait4) are both reported: on a shared machine the wall time also
# counts waiting for a core, the CPU time does not. Every output is checked; peak RSS
# comes from /usr/bin/time.
# Usage: bench/base64_compare.sh [rounds]   (default 11; SIZE_MIB=256 sets the file size,
#        CODESHIFT_SIMD=scalar|avx2|avx512 lowers the codec's instruction set, BEFORE=path
#        adds another b64tool, say one built from an earlier commit, to every case)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-11}"
size_mib="${SIZE_MIB:-256}"

command -v base64 >/dev/null || { echo "coreutils base64 not found" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time (package time) not found" >&2; exit 1; }
cmake --preset release >/dev/null
if ! log="$(cmake --build --preset release -j 2 --target b64tool 2>&1)"; then
  echo "$log" >&2; exit 1
fi
tool="$PWD/build/release/bench/b64tool"

work="$(mktemp -d /dev/shm/b64compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT
head -c "${size_mib}M" /dev/urandom > "$work/in.bin"
base64 -w 76 "$work/in.bin" > "$work/lf.txt"   # coreutils: LF breaks and a final LF
"$tool" -e "$work/in.bin" "$work/crlf.txt"     # ours: CR LF breaks, none at the end
# coreutils' text is ours with LF for CR LF and a final LF.
cmp -s <(tr -d '\r' < "$work/crlf.txt"; echo) "$work/lf.txt" || { echo "FAIL: encoded texts differ" >&2; exit 1; }

python3 - "$work" "$tool" "$rounds" "$size_mib" "${BEFORE:-}" <<'EOF'
import filecmp, os, statistics, subprocess, sys, time

work, tool, rounds, size_mib, before = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
out = os.path.join(work, "out")
f = lambda name: os.path.join(work, name)

rss_file = f("rss")

def run(cmd):
    """Runs cmd with standard output to a fresh `out`; returns wall s, CPU s, peak RSS KiB.
    /usr/bin/time reports the RSS: a child of this process would count the interpreter's
    pages from before its exec."""
    if os.path.exists(out):
        os.unlink(out)
    with open(out, "wb") as sink:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd, stdout=sink)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"FAIL: {' '.join(cmd)} exited with {status}")
    with open(rss_file) as rss:
        return wall, usage.ru_utime + usage.ru_stime, int(rss.read().split()[-1])

# name: [(label, command, expected output or None)]
cases = {
    "encode": [("b64tool -e", [tool, "-e", f("in.bin"), "-"], f("crlf.txt")),
               ("base64 -w 76", ["base64", "-w", "76", f("in.bin")], f("lf.txt")),
               ("cat (same output)", ["cat", f("crlf.txt")], f("crlf.txt"))],
    "decode LF text": [("b64tool -d", [tool, "-d", f("lf.txt"), "-"], f("in.bin")),
                       ("base64 -d", ["base64", "-d", f("lf.txt")], f("in.bin")),
                       ("cat (same output)", ["cat", f("in.bin")], f("in.bin"))],
    "decode CR LF text": [("b64tool -d", [tool, "-d", f("crlf.txt"), "-"], f("in.bin")),
                          ("cat (same output)", ["cat", f("in.bin")], f("in.bin"))],
}
if before:
    for name, flag, source, expected in (("encode", "-e", "in.bin", "crlf.txt"),
                                         ("decode LF text", "-d", "lf.txt", "in.bin"),
                                         ("decode CR LF text", "-d", "crlf.txt", "in.bin")):
        cases[name].append((f"before {flag}", [before, flag, f(source), "-"], f(expected)))
goals = {"encode": 1.2, "decode LF text": 1.5, "decode CR LF text": 1.5}

print(f"file: {size_mib} MiB random bytes; {rounds} paired rounds (+1 warm-up); outputs on /dev/shm; "
      f"codec level: {os.environ.get('CODESHIFT_SIMD', 'detected')}; load average {os.getloadavg()[0]:.1f}")
for name, runs in cases.items():
    results = {label: [] for label, _, _ in runs}
    for r in range(rounds + 1):
        for k in range(len(runs)):
            label, cmd, expected = runs[(r + k) % len(runs)]
            measured = run(cmd)
            if not filecmp.cmp(out, expected, shallow=False):
                sys.exit(f"FAIL: output of {label} differs from {os.path.basename(expected)}")
            if r > 0:
                results[label].append(measured)
    print(f"\n{name}:")
    print(f"  {'run':<20} {'wall ms':>9} {'CPU ms':>8} {'peak RSS MiB':>13}   (medians)")
    for label, values in results.items():
        print(f"  {label:<20} {statistics.median(v[0] for v in values) * 1000:9.1f} "
              f"{statistics.median(v[1] for v in values) * 1000:8.1f} {max(v[2] for v in values) / 1024:13.1f}")
    ours = results[runs[0][0]]
    for label, values in list(results.items())[1:]:
        wall = statistics.median(a[0] / b[0] for a, b in zip(ours, values))
        cpu = statistics.median(a[1] / b[1] for a, b in zip(ours, values))
        goal = f"   (goal <= {goals[name]})" if label.startswith("cat") else ""
        print(f"  ours / {label:<20} wall {wall:.2f}  CPU {cpu:.2f}{goal}")
print("\nall outputs checked: encoded text as expected, decoded bytes equal the input")
EOF
