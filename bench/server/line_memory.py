#!/usr/bin/env python3
"""Peak memory of kelvar-server for one huge protocol line, and for one huge answer.

Starts a fresh server per case, writes one line of SIZE MiB (default 50) and
one small request after it, waits for the answers, checks the first answer,
and reports the server's peak resident memory (VmHWM) above that of a server
at rest, as a multiple of the line's size.

Every kind of huge member has a case: the whole line not JSON, a huge params
member of an unknown method (never decoded), the same in invalid UTF-8, a
newSession whose cwd is the huge text (decoded and kept by the session), a
huge method name answered -32601 (the name is quoted back), one without
id (no answer), and ones with an escape (decoded before they are quoted
back; an escape that quoting keeps needs a second copy), a huge string id
and a huge object id with blanks (both echoed), a huge string id of an
unknown method (echoed beside the name the line holds), and a huge member
name. The huge method name comes again after an initialize that gives a
key, masked on its way out. A last case asks getHistory of a session whose
transcript holds SIZE MiB of text, and reports the peak as a multiple of
the transcript's size.

Reading a line costs a share of it beside the line while the line grows
(the floor: about 1.37 at 50 MiB, where the line's room doubles from 32 to
64 MiB); each case's target allows what it must hold beside the line and
no more: a line written back from where it lies adds nothing, a kept or
echoed copy adds one line. The history is held once as the answer and
once more masked (the initialize gives a key), beside what the records it
was read into left in the heap. An answer copied into a line of its own
once more misses its target. The targets are set for the default size:
the floor depends on how far a size lies below a power of two.

Prints one line per case, "peak <case>: <ratio>x the line above the server
at rest (target <target>x)", with " OVER" when missed; exits 3 when a case
missed its target, 1 when the server broke.

    bench/server/line_memory.py [BUILD_DIR] [SIZE_MIB]
"""
import json
import os
import subprocess
import sys
import tempfile
import threading

# The floor, the line and one more copy of it, and the history's answer.
LINE_ONLY = 1.45
ONE_COPY = 2.25
HISTORY = 2.5


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run_case(binary, lines):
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
    for line in lines:
        proc.stdin.write(line + b"\n")
    proc.stdin.write(b'{"id":"done","method":"newSession","params":{"sessionId":"x"}}\n')
    proc.stdin.flush()
    reader.join()
    peak = peak_kib(proc.pid)
    proc.stdin.close()
    proc.wait()
    return peak * 1024, answers


def history_case(binary, size, work):
    """getHistory of a session whose transcript holds about `size` bytes of
    text: the peak, the transcript's size and the history's answer."""
    sessions = os.path.join(work, "sessions")
    folder = os.path.join(sessions, "session", "big")
    os.makedirs(folder)
    os.mkdir(os.path.join(work, "workspace"))
    message = json.dumps({"role": "user", "parts": [{"type": "text", "data": {"text": "t" * (1 << 20)}}]})
    path = os.path.join(folder, "current.jsonl")
    with open(path, "w") as f:
        for _ in range(max(1, size >> 20)):
            f.write(message + "\n")
    initialize = {"id": "init", "method": "initialize", "params": {
        "model": "m", "baseURL": "http://127.0.0.1:9/v1", "apiKey": "bench-key-unused",
        "workspaceDir": os.path.join(work, "workspace"), "sessionRootDir": sessions}}
    history = {"id": "h", "method": "getHistory", "params": {"sessionId": "big"}}
    peak, answers = run_case(binary, [json.dumps(initialize).encode(), json.dumps(history).encode()])
    return peak, os.path.getsize(path), answers[1] if len(answers) > 1 else None


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    size = int(float(sys.argv[2]) * (1 << 20)) if len(sys.argv) > 2 else 50 << 20
    binary = os.path.join(build, "bin", "kelvar-server")
    if not os.access(binary, os.X_OK):
        sys.exit(f"missing {binary}")
    text = b"a" * size
    bad = b"\xff" * size
    # (name, line, what the first answer starts with (None: no answer at
    # all), target)
    cases = [
        ("invalid bytes (no JSON)", bad, b'{"id":null,"error":{"code":-32700', LINE_ONLY),
        ("unknown method, huge params", b'{"id":1,"method":"nope","params":{"x":"' + text + b'"}}',
         b'{"id":1,"error":{"code":-32601', LINE_ONLY),
        ("unknown method, huge invalid UTF-8 params", b'{"id":1,"method":"nope","params":{"x":"' + bad + b'"}}',
         b'{"id":1,"error":{"code":-32601', LINE_ONLY),
        ("newSession, huge cwd", b'{"id":1,"method":"newSession","params":{"sessionId":"s","cwd":"' + text + b'"}}',
         b'{"id":1,"result":{"sessionId":"s"}}', ONE_COPY),
        ("huge method name", b'{"id":1,"method":"' + text + b'"}', b'{"id":1,"error":{"code":-32601', LINE_ONLY),
        ("huge method name, no id", b'{"method":"' + text + b'"}', None, LINE_ONLY),
        ("huge method name with an escape", b'{"id":1,"method":"\\u0041' + text + b'"}',
         b'{"id":1,"error":{"code":-32601,"message":"unknown method: Aaaa', ONE_COPY),
        ("huge method name with an escape kept", b'{"id":1,"method":"\\t' + text + b'"}',
         b'{"id":1,"error":{"code":-32601,"message":"unknown method: \\taaa', ONE_COPY),
        ("huge string id", b'{"id":"' + text + b'","method":"newSession","params":{"sessionId":"s"}}',
         b'{"id":"aaaa', ONE_COPY),
        ("huge object id with blanks", b'{"id": {"k": "' + text + b'" } ,"method":"newSession"}', b'{"id":{"k":"aaaa',
         ONE_COPY),
        ("huge string id, unknown method", b'{"id":"' + text + b'","method":"nope"}', b'{"id":"aaaa', ONE_COPY),
        ("huge member name", b'{"id":1,"method":"newSession","' + text + b'":1}', b'{"id":1,"result":{"sessionId":',
         ONE_COPY),
    ]
    base, _ = run_case(binary, [b'{"id":0,"method":"newSession"}'])
    print(f"line size {size / (1 << 20):g} MiB; server at rest {base / 1e6:.1f} MB")
    over = False

    def report(name, peak, size, target):
        ratio = (peak - base) / size
        miss = ratio > target
        print(f"peak {name}: {ratio:.2f}x the line above the server at rest (target {target:g}x){' OVER' if miss else ''}")
        return miss

    for name, line, expected, target in cases:
        peak, answers = run_case(binary, [line])
        got = answers[0] if answers else None
        if (expected is None) != (got is None) or (got is not None and not got.startswith(expected)):
            shown = got[:60] if got is not None else "no answer"
            sys.exit(f"{name}: unexpected answer {shown!r}")
        over = report(name, peak, len(line), target) or over

    # A host gives a key, so every answer is masked: the masked answer is one
    # more copy, and a line in pieces is masked without joining them first.
    with tempfile.TemporaryDirectory() as work:
        initialize = {"id": "init", "method": "initialize", "params": {
            "model": "m", "baseURL": "http://127.0.0.1:9/v1", "apiKey": "bench-key-unused", "workspaceDir": work}}
        line = b'{"id":1,"method":"' + text + b'"}'
        peak, answers = run_case(binary, [json.dumps(initialize).encode(), line])
    if len(answers) < 2 or not answers[1].startswith(b'{"id":1,"error":{"code":-32601'):
        sys.exit(f"huge method name, a key given: unexpected answer {answers[1][:60] if len(answers) > 1 else 'none'!r}")
    over = report("huge method name, a key given", peak, len(line), ONE_COPY) or over

    with tempfile.TemporaryDirectory() as work:
        peak, transcript, answer = history_case(binary, size, work)
    if answer is None or not answer.startswith(b'{"id":"h","result":{"messages":[{'):
        sys.exit(f"getHistory: unexpected answer {answer[:60] if answer else 'none'!r}")
    over = report("getHistory of a large session", peak, transcript, HISTORY) or over
    sys.exit(3 if over else 0)


if __name__ == "__main__":
    main()
