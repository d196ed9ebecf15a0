#!/usr/bin/env bash
# Times `lumora-doctor check` against fakes that answer at once (a gateway and
# registry on 127.0.0.1, and bun/node/codex/git/lumora scripts that are the
# whole PATH), and reports the doctor's own overhead: the median wall time of
# the whole command minus the median time of starting the same seven fake
# programs one after another from a shell. Target: overhead under 50 ms.
# Prints "<figure>: <value> (target <target>)" lines, " OVER" on a miss, and
# exits 3 when the target is missed.
#
#   bench/doctor/check_overhead.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build-doctor}
runs=${2:-20}
doctor="$build/lumora-doctor/src/lumora-doctor-e2e"
[ -x "$doctor" ] || { echo "missing $doctor (build the lumora-doctor-e2e target)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home/.lumora" "$work/bin"
for tool in bun node git lumora; do
  printf '#!/bin/sh\necho "%s 1.0.0"\n' "$tool" > "$work/bin/$tool"
done
printf '#!/bin/sh\ncase "$1" in --version) echo "codex-cli 0.9.0";; exec) echo pong;; esac\n' > "$work/bin/codex"
chmod +x "$work/bin/"*

cat > "$work/gateway.py" <<'PY'
import http.server, json, sys
class Fake(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, body):
        data = json.dumps(body).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
    def do_GET(self): self.answer({"data": [{"id": "gpt-5-codex"}]})
    def do_HEAD(self): self.answer({})
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.answer({"choices": []})
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Fake)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/gateway.py" > "$work/port" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
printf '{"token":"lm-bench","base_url":"http://127.0.0.1:%s/llm"}' "$port" > "$work/home/.lumora/auth.json"

# The doctor's environment, set in this shell (an `env` wrapper would add a
# process start to every timed run).
export HOME="$work/home" LUMORA_HOME="$work/home/.lumora" PATH="$work/bin:$PATH"
export LUMORA_DOCTOR_TEST_REGISTRY_URL="http://127.0.0.1:$port/registry/@openai/codex"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

now_us() { echo $(( $(date +%s%N) / 1000 )); }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Warm-up, and a check that every check passes against the fakes.
summary=$("$doctor" check </dev/null | grep '^Summary:')
echo "report: $summary"

# Doctor runs and baseline runs alternate, so that the machine's load weighs
# on both alike. The baseline starts the children the doctor starts for this
# machine: five --version probes, the codex candidate's --help and one codex
# exec.
doctor_times=()
children_times=()
for _ in $(seq "$runs"); do
  start=$(now_us)
  "$doctor" check </dev/null >/dev/null
  doctor_times+=($(( $(now_us) - start )))

  start=$(now_us)
  for tool in bun node codex git lumora; do "$work/bin/$tool" --version </dev/null >/dev/null; done
  "$work/bin/codex" --help </dev/null >/dev/null
  "$work/bin/codex" exec </dev/null >/dev/null
  children_times+=($(( $(now_us) - start )))
done

doctor_us=$(printf '%s\n' "${doctor_times[@]}" | median)
children_us=$(printf '%s\n' "${children_times[@]}" | median)
overhead_us=$(( doctor_us - children_us ))
ms() {  # microseconds as milliseconds with three decimals, sign kept
  local v=$1 sign=""
  (( v < 0 )) && { sign="-"; v=$(( -v )); }
  printf '%s%d.%03d' "$sign" $(( v / 1000 )) $(( v % 1000 ))
}
echo "runs: $runs, doctor and baseline alternating"
echo "lumora-doctor check (median): $(ms "$doctor_us") ms"
echo "its seven child programs one after another (median): $(ms "$children_us") ms"
line="doctor overhead: $(ms "$overhead_us") ms (target < 50 ms)"
if [ "$overhead_us" -lt 50000 ]; then
  echo "$line"
else
  echo "$line OVER"
  exit 3
fi
