#!/usr/bin/env python3
"""Peak memory of kelvar-server for one huge protocol line.

Starts a fresh server per case, writes one line of SIZE bytes (default
50 MB) and one small request after it, waits for the answers, checks the
first answer, and reports the server's peak resident memory (VmHWM) as a
multiple of the line's size.

Every kind of huge member has a case: the whole line not JSON, a huge params
member of an unknown method (never decoded), the same in invalid UTF-8, a
newSession whose cwd is the huge text (decoded and kept by the session), a
huge method name answered -32601 (the name is quoted back), one without
id (no answer), and ones with an escape (decoded before they are quoted
back; an escape that quoting keeps needs a second copy), a huge string id and a huge object id with blanks (both
echoed), and a huge member name.

Target: peak at most 3x the line for every case. Prints one line per case,
"peak <case>: <ratio>x the line (target 3x)", with " OVER" when missed;
exits 3 when a case missed the target, 1 when the server broke.

    bench/server/line_memory.py [BUILD_DIR] [SIZE_MB]
"""
import os
import subprocess
import sys
import threading

TARGET = 3.0


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run_case(binary, line):
    """The server's peak RSS in bytes and its answers before the "done" one."""
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    answers = []

    def read():
        for out in proc.stdout:
            if b'"id":"done"' in out:
                return
            answers.append(out)

    reader = threading.Thread(target=read)
    reader.start()
    proc.stdin.write(line + b"\n")
    proc.stdin.write(b'{"id":"done","method":"newSession","params":{"sessionId":"x"}}\n')
    proc.stdin.flush()
    reader.join()
    peak = peak_kib(proc.pid)
    proc.stdin.close()
    proc.wait()
    return peak * 1024, answers


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    size = int(float(sys.argv[2]) * 1e6) if len(sys.argv) > 2 else 50_000_000
    binary = os.path.join(build, "bin", "kelvar-server")
    if not os.access(binary, os.X_OK):
        sys.exit(f"missing {binary}")
    text = b"a" * size
    bad = b"\xff" * size
    # (name, line, what the first answer starts with; None: no answer at all)
    cases = [
        ("invalid bytes (no JSON)", bad, b'{"id":null,"error":{"code":-32700'),
        ("unknown method, huge params", b'{"id":1,"method":"nope","params":{"x":"' + text + b'"}}',
         b'{"id":1,"error":{"code":-32601'),
        ("unknown method, huge invalid UTF-8 params", b'{"id":1,"method":"nope","params":{"x":"' + bad + b'"}}',
         b'{"id":1,"error":{"code":-32601'),
        ("newSession, huge cwd", b'{"id":1,"method":"newSession","params":{"sessionId":"s","cwd":"' + text + b'"}}',
         b'{"id":1,"result":{"sessionId":"s"}}'),
        ("huge method name", b'{"id":1,"method":"' + text + b'"}', b'{"id":1,"error":{"code":-32601'),
        ("huge method name, no id", b'{"method":"' + text + b'"}', None),
        ("huge method name with an escape", b'{"id":1,"method":"\\u0041' + text + b'"}',
         b'{"id":1,"error":{"code":-32601,"message":"unknown method: Aaaa'),
        ("huge method name with an escape kept", b'{"id":1,"method":"\\t' + text + b'"}',
         b'{"id":1,"error":{"code":-32601,"message":"unknown method: \\taaa'),
        ("huge string id", b'{"id":"' + text + b'","method":"newSession","params":{"sessionId":"s"}}',
         b'{"id":"aaaa'),
        ("huge object id with blanks", b'{"id": {"k": "' + text + b'" } ,"method":"newSession"}', b'{"id":{"k":"aaaa'),
        ("huge member name", b'{"id":1,"method":"newSession","' + text + b'":1}', b'{"id":1,"result":{"sessionId":'),
    ]
    base, _ = run_case(binary, b'{"id":0,"method":"newSession"}')
    print(f"line size {size / 1e6:.0f} MB; server at rest {base / 1e6:.1f} MB")
    over = False
    for name, line, expected in cases:
        peak, answers = run_case(binary, line)
        got = answers[0] if answers else None
        if (expected is None) != (got is None) or (got is not None and not got.startswith(expected)):
            shown = got[:60] if got is not None else "no answer"
            sys.exit(f"{name}: unexpected answer {shown!r}")
        ratio = peak / len(line)
        miss = ratio > TARGET
        over = over or miss
        print(f"peak {name}: {ratio:.2f}x the line (target {TARGET:g}x){' OVER' if miss else ''}")
    sys.exit(3 if over else 0)


if __name__ == "__main__":
    main()
