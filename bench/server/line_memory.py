#!/usr/bin/env python3
"""Peak memory of kelvar-server for one huge protocol line.

Starts a fresh server per case, writes one line of SIZE bytes (default
50 MB) and one small request after it, waits for the answers, and reports
the server's peak resident memory (VmHWM) as a multiple of the line's size.

Cases: a line of invalid bytes (answered -32700), a valid request with a
huge params member of an unknown method (-32601, params never decoded), and
a valid newSession whose cwd is the huge text (decoded and kept by the
session), each also with the text made of invalid UTF-8 inside the string.

Target: peak at most 3x the line for every case.

    bench/server/line_memory.py [BUILD_DIR] [SIZE_MB]
"""
import os
import subprocess
import sys
import threading


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run_case(binary, line):
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    answers = []

    def read():
        for out in proc.stdout:
            answers.append(out)
            if b'"id":"done"' in out:
                return

    reader = threading.Thread(target=read)
    reader.start()
    proc.stdin.write(line + b"\n")
    proc.stdin.write(b'{"id":"done","method":"newSession","params":{"sessionId":"x"}}\n')
    proc.stdin.flush()
    reader.join()
    peak = peak_kib(proc.pid)
    proc.stdin.close()
    proc.wait()
    return peak * 1024, answers[0][:80]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    size = int(float(sys.argv[2]) * 1e6) if len(sys.argv) > 2 else 50_000_000
    binary = os.path.join(build, "bin", "kelvar-server")
    text = b"a" * size
    bad = b"\xff" * size
    cases = [
        ("invalid bytes (no JSON)", bad),
        ("unknown method, huge params", b'{"id":1,"method":"nope","params":{"x":"' + text + b'"}}'),
        ("unknown method, huge invalid UTF-8 params", b'{"id":1,"method":"nope","params":{"x":"' + bad + b'"}}'),
        ("newSession, huge cwd", b'{"id":1,"method":"newSession","params":{"sessionId":"s","cwd":"' + text + b'"}}'),
    ]
    _, idle = run_case(binary, b'{"id":0,"method":"newSession"}')
    base, _ = run_case(binary, b'{"id":0,"method":"newSession"}')
    print(f"line size {size / 1e6:.0f} MB; server at rest {base / 1e6:.1f} MB")
    worst = 0.0
    for name, line in cases:
        peak, answer = run_case(binary, line)
        ratio = peak / len(line)
        worst = max(worst, ratio)
        print(f"{name:45s} peak {peak / 1e6:7.1f} MB  = {ratio:4.2f}x the line   ({answer.decode(errors='replace').strip()})")
    print(f"worst {worst:.2f}x (target <= 3x)")


if __name__ == "__main__":
    main()
