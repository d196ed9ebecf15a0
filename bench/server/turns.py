#!/usr/bin/env python3
"""CPU and memory of whole kelvar-server turns against a fake model on
127.0.0.1, per wire protocol (Responses, chat completions), beside the floor
of a standalone program.

The fake model (in this script) answers every streamed Responses request with
DELTAS `response.output_text.delta` events, each sent as its own chunk the way
a model streams them, then `response.completed`; a chat-completions request
with a first chunk naming the role, DELTAS content chunks, a chunk with the
finish reason, one with the usage, then `[DONE]`. A server process is
initialised, runs one turn on a warm-up session (loading the HTTP library,
opening the connection), then TURNS turns on one session whose history grows
as a host's would. Its CPU time (user + system, from the kernel's accounting
when it exits, with the small start-up process around it) is taken for
three workloads:

    A: TURNS turns x DELTAS deltas    B: TURNS turns x 0 deltas    C: no turns

  marginal CPU per event = (A - B) / (events of A - events of B)
  fixed CPU per turn     = (B - C - marginal x events of B) / TURNS

The standalone floor is event_floor (built beside this script with the
benchmarks): one socket read, one JSON parse and one line write per event on
the same fake model's stream of the same protocol, its CPU per event taken the same way (a long
stream minus an empty one). Peak RSS is the server's own over workload A
(its VmHWM as /usr/bin/time reports it).

Back to back, the events of a burst share socket reads and wake-ups on both
sides; with --pace-us (as a model streams, a pause between two events) every
event costs its own read, wake-up and write, in the server and the floor.

Each figure is the median of REPEATS runs. With --baseline OTHER_BUILD the
same runs are made, interleaved, on that build's kelvar-server too, and the
fixed cost per turn is held to half of the baseline's.

Targets: marginal CPU per event at most 2.5x the floor's; fixed CPU per turn
at most half of the baseline's (without a baseline: at most 0.6 ms, about
half of what a turn cost before it ran on the task pool and reused the kept
request text, on a loaded 8-core machine); peak RSS at most 15 MiB. Exits 3 when a figure misses its target.

Every figure is given per protocol (--protocol picks one; both by default).

    bench/server/turns.py [BUILD_DIR] [--baseline BUILD_DIR] [--turns 20]
                          [--deltas 200] [--repeats 9] [--pace-us 0]
                          [--protocol responses|chat|both]
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FIXED_TARGET_MS = 0.6
FLOOR_FACTOR = 2.5
RSS_TARGET_MIB = 15.0
FLOOR_EVENTS = 4000
PROTOCOL_NAMES = {"responses": "Responses", "chat": "chat completions"}


class FakeModel:
    """A Responses and chat-completions API on 127.0.0.1 that streams `deltas` text deltas."""

    def __init__(self, pace):
        self.deltas = 0
        self.pace = pace  # seconds between two events; 0 sends them back to back
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/v1"

    def accept(self):
        while True:
            conn, _ = self.sock.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    @staticmethod
    def chunk(payload):
        return b"%x\r\n%s\r\n" % (len(payload), payload)

    def answer(self, chat):
        return self.chat_answer() if chat else self.responses_answer()

    def chat_answer(self):
        deltas = self.deltas

        def chunk(choices, **more):
            body = {"id": "chatcmpl-1", "object": "chat.completion.chunk", "created": 1, "model": "bench-model",
                    "choices": choices, **more}
            return b"data: %s\n\n" % json.dumps(body).encode()

        events = [chunk([{"index": 0, "delta": {"role": "assistant", "content": ""}, "finish_reason": None}])]
        for i in range(deltas):
            events.append(chunk([{"index": 0, "delta": {"content": f"tok{i} "}, "finish_reason": None}]))
        events.append(chunk([{"index": 0, "delta": {}, "finish_reason": "stop"}]))
        events.append(chunk([], usage={"prompt_tokens": 42, "completion_tokens": deltas, "total_tokens": 42 + deltas}))
        events.append(b"data: [DONE]\n\n")
        return events

    def responses_answer(self):
        deltas = self.deltas
        events = []
        for i in range(deltas):
            event = {"type": "response.output_text.delta", "item_id": "msg_1", "output_index": 0,
                     "content_index": 0, "delta": f"tok{i} "}
            events.append(b"event: response.output_text.delta\ndata: %s\n\n" % json.dumps(event).encode())
        text = "".join(f"tok{i} " for i in range(deltas))
        done = {"type": "response.completed", "response": {
            "id": "resp_1", "object": "response", "status": "completed", "model": "bench-model",
            "output": [{"type": "message", "id": "msg_1", "role": "assistant", "status": "completed",
                        "content": [{"type": "output_text", "text": text}]}],
            "usage": {"input_tokens": 42, "output_tokens": deltas, "total_tokens": 42 + deltas}}}
        events.append(b"event: response.completed\ndata: %s\n\n" % json.dumps(done).encode())
        return events

    def serve(self, conn):
        buf = b""
        try:
            while True:
                while b"\r\n\r\n" not in buf:
                    data = conn.recv(65536)
                    if not data:
                        return
                    buf += data
                head, buf = buf.split(b"\r\n\r\n", 1)
                chat = b"/chat/completions" in head.split(b"\r\n", 1)[0]
                length = 0
                for line in head.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value.strip())
                while len(buf) < length:
                    data = conn.recv(65536)
                    if not data:
                        return
                    buf += data
                buf = buf[length:]
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                             b"Transfer-Encoding: chunked\r\n\r\n")
                for event in self.answer(chat):
                    conn.sendall(self.chunk(event))
                    if self.pace > 0:
                        time.sleep(self.pace)
                conn.sendall(b"0\r\n\r\n")
        except OSError:
            pass
        finally:
            conn.close()


def run_server(binary, model, protocol, turns, deltas):
    """Runs one server process; (CPU seconds, events of the measured turns, peak RSS KiB)."""
    model.deltas = deltas
    with tempfile.TemporaryDirectory() as work:
        workspace = os.path.join(work, "workspace")
        os.mkdir(workspace)
        # Started by /usr/bin/time, a small process: a child started straight
        # from this script would count the script's own pages in its peak RSS
        # (a vfork'd child takes them over until its exec, and the kernel keeps
        # that high-water mark).
        figures = os.path.join(work, "figures")
        proc = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", figures, binary], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

        def send(line):
            proc.stdin.write(line.encode() + b"\n")
            proc.stdin.flush()

        def read():
            line = proc.stdout.readline()
            if not line:
                sys.exit(f"{binary} ended its output early")
            return line

        send(json.dumps({"id": 1, "method": "initialize", "params": {
            "model": "bench-model", "protocol": protocol, "baseURL": model.url, "apiKey": "bench",
            "workspaceDir": workspace, "sessionRootDir": os.path.join(work, "sessions"), "userId": "bench"}}))
        if b'"result"' not in read():
            sys.exit("initialize failed")
        for session in ("warm", "bench"):
            send(json.dumps({"id": session, "method": "newSession", "params": {"sessionId": session}}))
            read()

        def turn(session, name):
            send(json.dumps({"id": name, "method": "runTurn",
                             "params": {"sessionId": session, "turnId": name, "prompt": f"turn {name}"}}))
            events = 0
            while True:
                line = read()
                if line.startswith(b'{"method":"event"'):
                    events += 1
                elif line.startswith(b'{"method":"turnComplete"'):
                    if b'"status":"completed"' not in line:
                        sys.exit(f"turn {name} did not complete: {line.decode().strip()}")
                    return events

        turn("warm", "warm-up")
        events = sum(turn("bench", f"t{i}") for i in range(turns))
        send('{"id":"bye","method":"shutdown"}')
        read()
        proc.stdin.close()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = status
        proc.stdout.close()
        with open(figures) as f:
            peak_kib = int(f.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, events, peak_kib


def run_floor(binary, model, protocol, events):
    model.deltas = events
    args = [binary, "127.0.0.1", str(model.port)] + (["chat"] if protocol == "chat" else [])
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    if status != 0:
        sys.exit(f"{binary} failed")
    return usage.ru_utime + usage.ru_stime


def find(build, name):
    for root, _, files in os.walk(build):
        if name in files and os.access(os.path.join(root, name), os.X_OK):
            return os.path.join(root, name)
    return None


class Figures:
    def __init__(self):
        self.a, self.b, self.c, self.rss = [], [], [], []
        self.events_a = self.events_b = 0

    def measure(self, binary, model, protocol, turns, deltas):
        cpu, self.events_a, rss = run_server(binary, model, protocol, turns, deltas)
        self.a.append(cpu)
        self.rss.append(rss)
        cpu, self.events_b, _ = run_server(binary, model, protocol, turns, 0)
        self.b.append(cpu)
        self.c.append(run_server(binary, model, protocol, 0, 0)[0])

    def marginal(self):
        return (statistics.median(self.a) - statistics.median(self.b)) / (self.events_a - self.events_b)

    def fixed(self, turns):
        b, c = statistics.median(self.b), statistics.median(self.c)
        return (b - c - self.marginal() * self.events_b) / turns

    def peak_mib(self):
        return statistics.median(self.rss) / 1024


def figure(name, value, unit, target, missed):
    print(f"{name}: {value:.2f} {unit} (target {target}){' OVER' if missed else ''}")
    return missed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build-release")
    parser.add_argument("--baseline")
    parser.add_argument("--turns", type=int, default=20)
    parser.add_argument("--deltas", type=int, default=200)
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--protocol", choices=["responses", "chat", "both"], default="both")
    parser.add_argument("--pace-us", type=float, default=0,
                        help="pause between two streamed events; with one, every event takes its own socket read")
    args = parser.parse_args()

    server = os.path.join(args.build, "bin", "kelvar-server")
    floor = find(os.path.join(args.build, "bench"), "event_floor")
    baseline = os.path.join(args.baseline, "bin", "kelvar-server") if args.baseline else None
    for path in (server, floor, baseline):
        if path is not None and not os.access(path, os.X_OK):
            sys.exit(f"missing {path}")
    if floor is None:
        sys.exit(f"missing event_floor under {args.build}/bench (configure with -DLT_BUILD_BENCH=ON)")

    model = FakeModel(args.pace_us / 1e6)
    protocols = ["responses", "chat"] if args.protocol == "both" else [args.protocol]
    missed = False
    for protocol in protocols:
        missed |= measure_protocol(args, model, protocol, server, floor, baseline)
    sys.exit(3 if missed else 0)


def measure_protocol(args, model, protocol, server, floor, baseline):
    """Prints the figures of one protocol; True when one missed its target."""
    new, old, floor_cpu = Figures(), Figures(), []
    for _ in range(args.repeats):
        if baseline:
            old.measure(baseline, model, protocol, args.turns, args.deltas)
        new.measure(server, model, protocol, args.turns, args.deltas)
        floor_cpu.append(run_floor(floor, model, protocol, FLOOR_EVENTS) - run_floor(floor, model, protocol, 0))
    floor_us = statistics.median(floor_cpu) / FLOOR_EVENTS * 1e6

    name = PROTOCOL_NAMES[protocol]
    print(f"kelvar-server: {args.turns} turns x {args.deltas} deltas ({name}), "
          f"{new.events_a} events, median of {args.repeats} runs")
    if baseline:
        print(f"  baseline {args.baseline}: fixed {old.fixed(args.turns) * 1e3:.2f} ms/turn, "
              f"marginal {old.marginal() * 1e6:.2f} us/event ({old.marginal() * 1e6 / floor_us:.2f}x floor), "
              f"peak RSS {old.peak_mib():.1f} MiB")
    print(f"standalone floor ({name}): {floor_us:.2f} us/event")
    missed = False
    fixed_ms = new.fixed(args.turns) * 1e3
    if baseline:
        limit = old.fixed(args.turns) * 1e3 / 2
        missed |= figure(f"fixed CPU per turn ({name})", fixed_ms, "ms", f"<= {limit:.2f} ms, half the baseline's",
                         fixed_ms > limit)
    else:
        missed |= figure(f"fixed CPU per turn ({name})", fixed_ms, "ms", f"<= {FIXED_TARGET_MS} ms",
                         fixed_ms > FIXED_TARGET_MS)
    marginal_us = new.marginal() * 1e6
    print(f"marginal CPU per event ({name}): {marginal_us:.2f} us")
    ratio = marginal_us / floor_us
    missed |= figure(f"marginal CPU per event / standalone floor ({name})", ratio, "x", f"<= {FLOOR_FACTOR}x",
                     ratio > FLOOR_FACTOR)
    rss = new.peak_mib()
    missed |= figure(f"peak RSS ({name})", rss, "MiB", f"<= {RSS_TARGET_MIB} MiB", rss > RSS_TARGET_MIB)
    return missed


if __name__ == "__main__":
    main()
