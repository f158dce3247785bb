# The helpers of the benchmarks that time whole runs of tavlo-sim; sourced, not run.
# Runs are interleaved by their callers, so that the machine's load falls on every
# variant alike, and summed up by their median.

now_us() { echo $(($(date +%s%N) / 1000)); }

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the command with its output dropped; prints its real time in microseconds. The
# command's status is its own.
time_us() {
  local start status=0
  start=$(now_us)
  "$@" >/dev/null 2>&1 || status=$?
  echo $(($(now_us) - start))
  return $status
}
