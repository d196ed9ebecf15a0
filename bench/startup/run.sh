#!/usr/bin/env bash
# Wall time from process start to exit of the commands that agents and the
# desktop host call in loops, beside the machine's floor: /bin/true, and a
# trivial C++ program (built here with the system compiler: it prints one
# line through std::cout, so it loads and starts the shared C++ runtime as a
# typical C++ program does). The runs of all commands are interleaved, so
# that the load of a shared machine weighs on each alike; compare medians and
# minimums with the floor of the same run. "mean cpu ms" (user + system time)
# moves less under load than wall time does.
# Target: `orvel-cli version` and `orvel-cli --help` under 5 ms beyond the
# trivial C++ program (median). After the table it prints one line per
# target, "<figure>: <value> (target <target>)" with " OVER" on a miss, and
# exits 3 when a target is missed.
#
#   bench/startup/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-300}
bin="$build/bin"
for prog in orvel-cli kelvar-server lumora-doctor; do
  [ -x "$bin/$prog" ] || { echo "missing $bin/$prog (build the program targets)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <iostream>\nint main() { std::cout << "ok\\n"; }\n' > "$work/floor.cpp"
"${CXX:-c++}" -O2 -o "$work/floor" "$work/floor.cpp"

# A fresh home: orvel-cli finds no configuration and the doctor writes its
# session log here rather than into the user's.
mkdir -p "$work/home"
export HOME="$work/home"
unset LUMORA_HOME

names=("true" "trivial C++ (floor)" "orvel-cli version" "orvel-cli --help" "kelvar-server --probe"
       "lumora-doctor --version")
commands=("/bin/true" "$work/floor" "$bin/orvel-cli version" "$bin/orvel-cli --help"
          "$bin/kelvar-server --probe" "$bin/lumora-doctor --version")

# Each command must work before it is timed.
for i in "${!commands[@]}"; do
  ${commands[$i]} </dev/null >/dev/null 2>&1 || { echo "failed: ${names[$i]}" >&2; exit 1; }
done

# CPU time (user + system) of all children so far, in milliseconds, into
# cpu_ms, from the shell's own `times`: a builtin, so no helper process runs
# (a command substitution would fork one, and its time would be counted).
children_cpu_ms() {
  times >"$work/times"
  local self user sys
  { read -r self; read -r user sys; } <"$work/times"
  to_ms "$user"
  local user_ms=$ms_value
  to_ms "$sys"
  cpu_ms=$((user_ms + ms_value))
}
to_ms() {  # "1m2.345s" -> ms_value=62345
  local m=${1%%m*} s=${1#*m}
  s=${s%s}
  ms_value=$((10#$m * 60000 + 10#${s%.*} * 1000 + 10#${s#*.}))
}

# EPOCHREALTIME is read by the shell itself: no helper process is timed.
declare -A samples cpu
for ((run = 0; run < runs; run++)); do
  for i in "${!commands[@]}"; do
    children_cpu_ms
    before=$cpu_ms
    start=${EPOCHREALTIME/[.,]/}
    ${commands[$i]} </dev/null >/dev/null 2>&1
    end=${EPOCHREALTIME/[.,]/}
    samples[$i]+="$((10#$end - 10#$start)) "
    children_cpu_ms
    cpu[$i]=$((${cpu[$i]:-0} + cpu_ms - before))
  done
done

ms() { printf '%d.%02d' $(($1 / 1000)) $(($1 % 1000 / 10)); }
median_min() {  # prints "median min" in microseconds
  tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)], a[1] }'
}
read -r floor_median _ < <(printf '%s' "${samples[1]}" | median_min)
printf '%-26s %10s %10s %16s %14s   (%d runs each)\n' "command" "median ms" "min ms" "median - floor" \
  "mean cpu ms" "$runs"
declare -A over_floor
for i in "${!commands[@]}"; do
  read -r median min < <(printf '%s' "${samples[$i]}" | median_min)
  over=$((median - floor_median))
  over_floor[$i]=$over
  sign=""
  ((over < 0)) && { sign="-"; over=$((-over)); }
  cpu_us=$((cpu[$i] * 1000 / runs))
  printf '%-26s %10s %10s %16s %14s\n' "${names[$i]}" "$(ms "$median")" "$(ms "$min")" "$sign$(ms "$over")" \
    "$(ms "$cpu_us")"
done

missed=0
for i in 2 3; do  # orvel-cli version, orvel-cli --help
  over=${over_floor[$i]}
  sign=""
  ((over < 0)) && { sign="-"; over=$((-over)); }
  line="${names[$i]} median over the floor: $sign$(ms "$over") ms (target < 5 ms)"
  if ((over_floor[$i] < 5000)); then
    echo "$line"
  else
    echo "$line OVER"
    missed=1
  fi
done
((missed == 0)) || exit 3
