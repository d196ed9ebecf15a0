#!/usr/bin/env python3
"""`orvel-cli big_data custom_sql` measured as a whole command.

A fake data platform on 127.0.0.1 answers the query with a ~60 MB answer, and
the built program runs against it as a user would (banner, printed JSON to
/dev/null, CSV file). Two row shapes: many rows of a few columns (objects),
and 80,000 rows of 50 numbers (arrays). For each shape the whole process's
peak RSS and CPU time (user + system, from wait4) are compared with:

  peak RSS <= 2x the answer
  CPU      <= a plain nlohmann parse of the same answer (its own process)

The CSV is then checked cell by cell against a reference reader (Python's csv
and json modules with every number kept as its literal text).

  bench/custom_sql_export/whole_command.py BUILD_DIR [--before OTHER_BUILD_DIR]
  bench/custom_sql_export/whole_command.py --check ORVEL_CLI   # small exactness check

With --before, the other build's orvel-cli runs on the same answers in the same
run and its figures are printed beside (no targets). Prints one line per
figure, " OVER" when a target is missed; exits 3 when any target was missed,
1 when the CSV is not exact or a run failed.
"""

import csv
import http.server
import json
import os
import random
import subprocess
import sys
import tempfile
import threading

ANSWER_BYTES = 60 * 1000 * 1000


class Platform:
    """Answers every POST with the one prepared body."""

    def __init__(self, body):
        self.body = body
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(outer.body)))
                self.end_headers()
                self.wfile.write(outer.body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def make_home(root, url):
    home = os.path.join(root, "home")
    os.makedirs(os.path.join(home, ".orvel-cli"))
    config = {
        "current": {"cloud": "aws", "env": "bench", "merchant": "4", "project": "34"},
        "clouds": {"aws": {"envs": {"bench": {
            "url": url, "current_merchant": "4",
            "merchants": {"4": {"id": "4", "name": "Shop", "current_project": "34",
                                "projects": {"34": {"id": "34", "name": "Game"}}}}}}}},
    }
    with open(os.path.join(home, ".orvel-cli", "config.json"), "w") as f:
        json.dump(config, f)
    with open(os.path.join(home, ".orvel-cli", "auth.json"), "w") as f:
        # Tokens of a real length: every line the program prints is masked
        # against them, and that masking is part of what a user waits for.
        json.dump({"aws:bench": {
            "access_token": "AT_bench/tok+access-" + "a1B2c3D4" * 5,
            "refresh_token": "RT_bench/tok+refresh-" + "e5F6g7H8" * 5,
            "id_token": "eyJhbGciOiJSUzI1NiJ9." + "i9J0k1L2" * 8 + ".sig",
            "access_token_expiry": "2099-01-01T00:00:00Z"}}, f)
    return home


def envelope(data_text):
    return ('{"code":0,"msg":"ok","data":' + data_text + "}").encode()


def object_rows(target):
    rng = random.Random(7)
    columns = ["flag", "id", "name", "score"]
    rows, size, i = [], 0, 0
    while size < target:
        row = '{"id":%d,"name":"row \\"%d\\", ok","score":%d.%02d,"flag":%s}' % (
            12345678901234567 + i, i, rng.randrange(10**6), rng.randrange(100), "true" if i % 3 else "false")
        rows.append(row)
        size += len(row) + 1
        i += 1
    return '{"columns":%s,"total":%d,"items":[%s]}' % (json.dumps(columns), len(rows), ",".join(rows))


def number_rows(target):
    rng = random.Random(11)
    rows = 80000
    width = max(3, target // (rows * 50) - 1)  # digits per cell, so the answer comes near the target
    # No 1e400 here: the plain parse that sets the CPU target refuses it.
    specials = ["-0", "123456789012345678901234567890", "-0.000", "1E-7"]
    out = []
    for r in range(rows):
        cells = []
        for c in range(50):
            if (r * 50 + c) % 997 == 0:
                cells.append(specials[(r + c) % len(specials)])
            else:
                digits = str(rng.randrange(10 ** (width - 2), 10 ** (width - 1)))
                cells.append(digits[:4] + "." + digits[4:] if c % 2 else digits)
        out.append("[" + ",".join(cells) + "]")
    return '{"total":%d,"items":[%s]}' % (rows, ",".join(out))


def small_rows():
    return json.dumps({"columns": ["a", "b", "c", "d"]}).rstrip("}") + ',"items":[' + ",".join([
        '{"a":-0,"b":1e400,"c":"x,\\"y\\"\\nz","d":{"k":[1.50,-0],"a":"<&>"}}',
        '{"a":123456789012345678901234567890,"b":null,"c":"caf\\u00e9 \\ud83d\\ude00","d":[true,false]}',
        '{"a":0.1,"b":1E+2,"c":"","d":"tab\\there"}',
    ]) + "]}"


def run_measured(argv, env, stdout):
    """Exit status, stderr, peak RSS in bytes and CPU seconds of one process.

    Measured by /usr/bin/time, a small process that starts the program: the
    peak RSS of a child started straight from this script would include the
    script's own pages (a vfork'd child takes them over until its exec).
    """
    with tempfile.NamedTemporaryFile("r") as figures:
        proc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M %U %S", "-o", figures.name] + argv, env=env,
                              stdout=stdout, stderr=subprocess.PIPE)
        kib, user, system = figures.read().split()[-3:]
    return proc.returncode, proc.stderr, int(kib) * 1024, float(user) + float(system)


def run_command(orvel, home, out_dir, stdout=subprocess.DEVNULL):
    env = dict(os.environ, HOME=home, TZ="UTC")
    code, err, rss, cpu = run_measured(
        [orvel, "big_data", "custom_sql", "--sql_content", "select *", "--output-dir", out_dir], env, stdout)
    if code != 0:
        raise RuntimeError("orvel-cli failed (%d): %s" % (code, err.decode(errors="replace")[:500]))
    files = [os.path.join(out_dir, f) for f in os.listdir(out_dir) if f.endswith(".csv")]
    if len(files) != 1:
        raise RuntimeError("expected one CSV in %s, found %r" % (out_dir, files))
    return rss, cpu, files[0]


def reference_cell(value):
    """The CSV text of one JSON value, numbers as written (parse_* keep literals)."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, Literal):
        return str(value)
    if isinstance(value, str):
        return value
    return sorted_json(value)


class Literal(str):
    """A JSON number kept as its literal text."""


def sorted_json(value):
    if isinstance(value, Literal):
        return str(value)
    if isinstance(value, dict):
        return "{" + ",".join(quote(k) + ":" + sorted_json(value[k]) for k in sorted(value, key=lambda s: s.encode())) + "}"
    if isinstance(value, list):
        return "[" + ",".join(sorted_json(v) for v in value) + "]"
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    return quote(value)


def quote(s):
    out = json.dumps(s, ensure_ascii=False)
    return out.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026") \
        .replace("\u2028", "\\u2028").replace("\u2029", "\\u2029")


def check_csv(answer_text, csv_path):
    """None when the CSV holds exactly the answer's rows, else the first difference."""
    data = json.loads(answer_text, parse_float=Literal, parse_int=Literal,
                      parse_constant=Literal, object_pairs_hook=dict)["data"]
    items = data["items"]
    if data.get("columns"):
        header = list(data["columns"])
    elif items and isinstance(items[0], list):
        header = ["col_%d" % (j + 1) for j in range(len(items[0]))]
    else:
        header = sorted({k for row in items for k in row}, key=lambda s: s.encode())
    with open(csv_path, newline="", encoding="utf-8") as f:
        got = list(csv.reader(f))
    if got[0] != header:
        return "header %r, want %r" % (got[0], header)
    if len(got) - 1 != len(items):
        return "%d rows, want %d" % (len(got) - 1, len(items))
    for n, (row, want_row) in enumerate(zip(got[1:], items)):
        if isinstance(want_row, list):
            want = [reference_cell(v) for v in want_row[:len(header)]]
            want += [""] * (len(header) - len(want))
        else:
            want = [reference_cell(want_row.get(h)) for h in header]
        if row != want:
            return "row %d: %r, want %r" % (n + 1, row, want)
    return None


def measure_shape(name, data_text, orvels, parse_bin, workdir):
    body = envelope(data_text)
    answer_path = os.path.join(workdir, name + ".json")
    with open(answer_path, "wb") as f:
        f.write(body)
    platform = Platform(body)
    failed = False
    try:
        home = make_home(os.path.join(workdir, name), platform.url)
        _, _, _, parse_cpu = run_measured([parse_bin, answer_path], dict(os.environ), subprocess.DEVNULL)
        mib = len(body) / (1 << 20)
        print("%s answer: %.1f MiB; plain nlohmann parse CPU: %.2f s" % (name, mib, parse_cpu))
        for label, orvel in orvels:
            out_dir = tempfile.mkdtemp(dir=workdir)
            rss, cpu, csv_path = run_command(orvel, home, out_dir)
            ratio = rss / len(body)
            if label == "after":
                over_rss = ratio > 2.0
                over_cpu = cpu > parse_cpu
                print("%s peak RSS: %.2fx answer (%.0f MiB) (target 2x)%s" % (name, ratio, rss / (1 << 20),
                                                                            " OVER" if over_rss else ""))
                print("%s CPU: %.2f s (target %.2f s, the plain parse)%s" % (name, cpu, parse_cpu,
                                                                          " OVER" if over_cpu else ""))
                failed = failed or over_rss or over_cpu
                problem = check_csv(body.decode(), csv_path)
                if problem:
                    print("%s CSV not exact: %s" % (name, problem))
                    sys.exit(1)
                print("%s CSV: exact (checked against the reference reader)" % name)
            else:
                print("%s %s: peak RSS %.2fx answer (%.0f MiB), CPU %.2f s" % (name, label, ratio, rss / (1 << 20), cpu))
    finally:
        platform.close()
    return failed


def find(build, name):
    for root, _, files in os.walk(build):
        if name in files and os.access(os.path.join(root, name), os.X_OK):
            return os.path.join(root, name)
    sys.exit("missing %s in %s" % (name, build))


def check_only(orvel):
    with tempfile.TemporaryDirectory() as workdir:
        body = envelope(small_rows())
        platform = Platform(body)
        try:
            home = make_home(workdir, platform.url)
            out_dir = os.path.join(workdir, "out")
            os.makedirs(out_dir)
            _, _, csv_path = run_command(orvel, home, out_dir)
            problem = check_csv(body.decode(), csv_path)
        finally:
            platform.close()
    if problem:
        print("CSV not exact: " + problem)
        return 1
    print("CSV exact")
    return 0


def main():
    args = sys.argv[1:]
    if args[:1] == ["--check"]:
        return check_only(args[1])
    build = args[0] if args else "build-release"
    orvels = []
    if "--before" in args:
        orvels.append(("before", find(args[args.index("--before") + 1], "orvel-cli")))
    orvels.append(("after", find(build, "orvel-cli")))
    parse_bin = find(build, "nlohmann_parse")
    failed = False
    with tempfile.TemporaryDirectory() as workdir:
        failed |= measure_shape("objects", object_rows(ANSWER_BYTES), orvels, parse_bin, workdir)
        failed |= measure_shape("numbers", number_rows(ANSWER_BYTES), orvels, parse_bin, workdir)
    return 3 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
