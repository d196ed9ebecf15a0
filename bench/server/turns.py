#!/usr/bin/env python3
"""Drives a built kelvar-server the way the desktop host does, through a
number of turns against kelvar-demo-model on 127.0.0.1, and reports turns per
second, events per second, the CPU time per event of the server process
(model client, run loop, middlewares and forwarding together) beside that of
the fake model, and the server's peak resident memory (VmHWM).

Every turn: one model call answered with tool calls (memory_search), the
tools, then one model call answered with streamed text deltas. All turns run
on one session, so its history grows as a host's would.

Targets: the server's CPU time per event far below the fake model's, and
its peak RSS under 30 MiB for the default run (100 turns, 200 deltas, 2
tool calls).

    bench/server/turns.py [BUILD_DIR] [TURNS] [DELTAS] [TOOL_CALLS]
"""
import os
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Server:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def send(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def line(self):
        line = self.proc.stdout.readline()
        if not line:
            sys.exit("kelvar-server ended its output early")
        return line


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    turns = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    deltas = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    tool_calls = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    server_bin = os.path.join(build, "bin", "kelvar-server")
    model_bin = os.path.join(build, "bin", "kelvar-demo-model")
    for path in (server_bin, model_bin):
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path} (build kelvar-server and kelvar-demo-model; the latter needs the tests)")

    with tempfile.TemporaryDirectory() as work:
        model = subprocess.Popen([model_bin, "--deltas", str(deltas), "--tool-calls", str(tool_calls)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        url = model.stdout.readline().decode().strip()
        server = Server(server_bin)
        workspace = os.path.join(work, "workspace")
        os.mkdir(workspace)
        server.send('{"id":1,"method":"initialize","params":{"model":"bench-model","baseURL":"%s",'
                    '"apiKey":"bench","workspaceDir":"%s","userId":"bench"}}' % (url, workspace))
        if b'"result"' not in server.line():
            sys.exit("initialize failed")
        server.send('{"id":2,"method":"newSession","params":{"sessionId":"bench"}}')
        server.line()

        def run_turn(turn):
            server.send('{"id":"t%s","method":"runTurn","params":{"sessionId":"bench","turnId":"t%s",'
                        '"prompt":"turn %s"}}' % (turn, turn, turn))
            events = 0
            while True:
                line = server.line()
                if line.startswith(b'{"method":"event"'):
                    events += 1
                elif line.startswith(b'{"method":"turnComplete"'):
                    if b'"status":"completed"' not in line:
                        sys.exit(f"turn {turn} did not complete: {line.decode().strip()}")
                    return events

        # One turn outside the measurement: loading the HTTP library and
        # opening the first connection happen once per process, not per event.
        run_turn("warmup")

        server_cpu0, model_cpu0 = cpu_seconds(server.proc.pid), cpu_seconds(model.pid)
        events = 0
        start = time.perf_counter()
        for turn in range(turns):
            events += run_turn(turn)
        wall = time.perf_counter() - start
        server_cpu = cpu_seconds(server.proc.pid) - server_cpu0
        model_cpu = cpu_seconds(model.pid) - model_cpu0
        rss = peak_rss_kib(server.proc.pid)

        server.send('{"id":"bye","method":"shutdown"}')
        server.line()
        server.proc.wait()
        model.stdin.close()
        model.wait()

    print(f"kelvar-server: {turns} turns x ({tool_calls} tool calls + {deltas} deltas), {events} events")
    print(f"  wall            {wall:8.3f} s")
    print(f"  turns/s         {turns / wall:8.1f}")
    print(f"  events/s        {events / wall:8.0f}")
    print(f"  server CPU      {server_cpu * 1e6 / events:8.1f} us/event  ({server_cpu:.3f} s)")
    print(f"  fake model CPU  {model_cpu * 1e6 / events:8.1f} us/event  ({model_cpu:.3f} s)")
    print(f"  server peak RSS {rss / 1024:8.1f} MiB  (target < 30 MiB)")


if __name__ == "__main__":
    main()
