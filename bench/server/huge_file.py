#!/usr/bin/env python3
"""What a huge workspace file costs kelvar-server's file tools.

Puts a sparse file of SIZE GiB (default 2) in a fresh workspace, starts the
server against a fake chat-completions model on 127.0.0.1 that asks for
file_read of it in one turn and file_edit of it in the next, and reports
the time of each turn (runTurn sent to turnComplete, two model calls
included) and the server's peak resident memory (VmHWM) over both.

Then writes a real file of GREP_GIB GiB (default 1) in which every line
matches, in a workspace of its own in a temporary folder (removed after),
and reports the peak resident memory of a fresh server over one turn in
which the model asks for file_grep over it.

Targets: each read or edit turn under 1 s, each peak under 100 MB. Prints
one line per figure, "<figure>: <value> (target <target>)", with " OVER"
when missed; exits 3 when a figure missed its target, 1 when the run broke.

    bench/server/huge_file.py [BUILD_DIR] [SIZE_GIB] [GREP_GIB]
"""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

from line_memory import peak_kib

CALLS = [
    ("file_read", {"path": "huge.bin"}),
    ("file_edit", {"path": "huge.bin", "old_str": "", "new_str": "x"}),
]
GREP_CALLS = [("file_grep", {"pattern": "needle"})]
GREP_LINE = b"a needle in every line of this file, so that every line matches\n"


class FakeModel(http.server.BaseHTTPRequestHandler):
    """Odd requests ask for the next tool call, even ones end the turn."""
    calls = CALLS
    requests = 0
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with FakeModel.lock:
            n = FakeModel.requests
            FakeModel.requests += 1
        if n % 2 == 0:
            name, args = FakeModel.calls[(n // 2) % len(FakeModel.calls)]
            call = {"index": 0, "id": f"call{n}", "type": "function",
                    "function": {"name": name, "arguments": json.dumps(args)}}
            chunks = [{"role": "assistant", "tool_calls": [call]}]
            finish = "tool_calls"
        else:
            chunks = [{"role": "assistant", "content": "done"}]
            finish = "stop"
        body = b""
        for delta in chunks + [{}]:
            choice = {"index": 0, "delta": delta}
            if not delta:
                choice["finish_reason"] = finish
            chunk = {"id": "c", "object": "chat.completion.chunk", "model": "m", "choices": [choice]}
            body += b"data: " + json.dumps(chunk).encode() + b"\n\n"
        body += b"data: [DONE]\n\n"
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def run_turns(binary, port, workspace, sessions, calls, label):
    """Starts a server, runs one turn per call, and gives for each turn its
    figure, its time and its first tool result event, and the server's peak
    RSS in MB."""
    with FakeModel.lock:
        FakeModel.calls = calls
        FakeModel.requests = 0
    server = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def send(request):
        server.stdin.write(json.dumps(request).encode() + b"\n")
        server.stdin.flush()

    def read_until(pred):
        for line in server.stdout:
            message = json.loads(line)
            if pred(message):
                return message
        sys.exit("kelvar-server ended its output early")

    send({"id": 1, "method": "initialize", "params": {
        "model": "m", "baseURL": f"http://127.0.0.1:{port}/v1", "apiKey": "k",
        "workspaceDir": workspace, "sessionRootDir": sessions, "userId": "bench"}})
    if "result" not in read_until(lambda m: m.get("id") == 1):
        sys.exit("initialize failed")
    send({"id": 2, "method": "newSession", "params": {"sessionId": "bench"}})
    read_until(lambda m: m.get("id") == 2)

    figures = []
    for i, (name, _) in enumerate(calls):
        start = time.monotonic()
        send({"id": f"t{i}", "method": "runTurn", "params": {"sessionId": "bench", "turnId": f"t{i}", "prompt": "go"}})
        results = []

        def done(m):
            if m.get("method") == "event" and m["params"]["event"].get("type") in ("tool_result", "tool_error"):
                results.append(m["params"]["event"])
            return m.get("method") == "turnComplete"

        complete = read_until(done)
        seconds = time.monotonic() - start
        if complete["params"]["status"] != "completed" or not results:
            sys.exit(f"{name} turn ended {complete['params']['status']} with {len(results)} tool results")
        figures.append((f"{name} of {label}, turn time", seconds, results[0]))
    peak = peak_kib(server.pid) / 1024
    server.stdin.close()
    server.wait()
    return figures, peak


def write_matching_lines(path, size):
    """A file of about `size` bytes of lines that all match."""
    block = GREP_LINE * ((1 << 20) // len(GREP_LINE))
    with open(path, "wb") as f:
        written = 0
        while written < size:
            f.write(block)
            written += len(block)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    size = int(float(sys.argv[2]) * (1 << 30)) if len(sys.argv) > 2 else 2 << 30
    grep_size = int(float(sys.argv[3]) * (1 << 30)) if len(sys.argv) > 3 else 1 << 30
    binary = os.path.join(build, "bin", "kelvar-server")
    if not os.access(binary, os.X_OK):
        sys.exit(f"missing {binary}")
    model = http.server.ThreadingHTTPServer(("127.0.0.1", 0), FakeModel)
    threading.Thread(target=model.serve_forever, daemon=True).start()

    figures = []
    with tempfile.TemporaryDirectory() as work:
        workspace = os.path.join(work, "workspace")
        os.mkdir(workspace)
        with open(os.path.join(workspace, "huge.bin"), "wb") as f:
            f.truncate(size)
        turns, peak = run_turns(binary, model.server_port, workspace, os.path.join(work, "sessions"), CALLS,
                                f"a {size / (1 << 30):g} GiB file")
        figures += [(figure, seconds, 1.0, "s") for figure, seconds, _ in turns]
        figures.append(("server peak RSS", peak, 100.0, "MB"))

    with tempfile.TemporaryDirectory() as work:
        workspace = os.path.join(work, "workspace")
        os.mkdir(workspace)
        write_matching_lines(os.path.join(workspace, "lines.txt"), grep_size)
        label = f"a {grep_size / (1 << 30):g} GiB file of matching lines"
        turns, peak = run_turns(binary, model.server_port, workspace, os.path.join(work, "sessions"), GREP_CALLS, label)
        answer = turns[0][2]
        if answer["type"] != "tool_result" or "more are not]" not in answer["data"].get("result", "")[:200]:
            sys.exit(f"file_grep did not answer with cut matches: {json.dumps(answer)[:300]}")
        figures.append((f"file_grep of {label}, server peak RSS", peak, 100.0, "MB"))
    model.shutdown()

    over = False
    for figure, value, target, unit in figures:
        miss = value >= target
        over = over or miss
        print(f"{figure}: {value:.2f} {unit} (target < {target:g} {unit}){' OVER' if miss else ''}")
    sys.exit(3 if over else 0)


if __name__ == "__main__":
    main()
