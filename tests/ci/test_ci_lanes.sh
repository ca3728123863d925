#!/usr/bin/env bash
# .ci/run against fake lanes on a fake clock: each fake lane moves the clock by the seconds it is
# told to take, so a whole CI run on a fresh machine, then on the same machine with its caches, is
# a matter of milliseconds. Checks which lanes run, the skip lines, and that no run passes the
# 75-minute budget when the lanes take their figures.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/dravix-ci-lanes.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

checkout=$work/checkout
mkdir -p "$checkout/.ci" "$checkout/scripts" "$work/bin" "$work/prefix"
cp "$source_dir/.ci/run" "$source_dir/.ci/lanes.sh" "$checkout/.ci/"
export FAKE_CLOCK=$work/clock FAKE_LOG=$work/lanes
cat >"$work/bin/date" <<'FAKE'
#!/usr/bin/env bash
if [ "$*" = +%s ]; then cat "$FAKE_CLOCK"; else exec /bin/date "$@"; fi
FAKE
printf '#!/bin/sh\necho 8\n' >"$work/bin/nproc"
# A lane: note it, take its seconds, and pass unless told to fail.
lane() { # file, lane name, variable with its seconds
  cat >"$checkout/scripts/$1" <<FAKE
#!/usr/bin/env bash
name=$2
[ "\${1:-}" = --sanitize ] && name=sanitizer
seconds=\$(eval echo "\\\${FAKE_\${name^^}}")
echo "\$name" >>"\$FAKE_LOG"
echo \$(( \$(cat "\$FAKE_CLOCK") + seconds )) >"\$FAKE_CLOCK"
[ "\${FAKE_FAIL:-}" != "\$name" ]
FAKE
}
lane test linux
lane test-windows windows
printf '#!/bin/sh\necho "%s"\n' "$work/prefix" >"$checkout/scripts/setup-windows"
chmod +x "$work/bin/"*
export PATH=$work/bin:$PATH
export DRAVIX_CI_FIGURES=$work/cache/dravix-ci/lane-seconds

# One CI run: the lanes that ran, separated by spaces, in $ran; its output in $output; the fake
# seconds it took in $took.
ci() {
  echo 1000000 >"$FAKE_CLOCK"
  : >"$FAKE_LOG"
  status=0
  output=$(bash "$checkout/.ci/run" 2>&1) || status=$?
  ran=$(tr '\n' ' ' <"$FAKE_LOG" | sed 's/ $//')
  took=$(( $(cat "$FAKE_CLOCK") - 1000000 ))
}
expect() { # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}
within_budget() {
  [ "$took" -le $((75 * 60)) ] || fail "$1: the run took $took s, past the 75-minute budget"
}

# A fresh machine, each lane just within its cold figure: the Linux suite, the Windows lane with
# its prefix and the sanitizer lane take 58 minutes, and all three run.
export FAKE_LINUX=799 FAKE_WINDOWS=1399 FAKE_SANITIZER=1299
ci
expect "fresh machine: status" 0 "$status"
expect "fresh machine: lanes" "linux windows sanitizer" "$ran"
expect "fresh machine: no skip line" "" "$(grep 'lane skipped' <<<"$output" || true)"
within_budget "fresh machine"
expect "fresh machine: records" "linux 799
sanitizer 1299
windows-prefix 1399" "$(sort "$DRAVIX_CI_FIGURES")"

# The same machine with its prefix and a warm ccache: every lane runs, the Windows lane judged by
# the cold figure of a build against a complete prefix, the sanitizer lane by its cold figure.
touch "$work/prefix/.complete"
export FAKE_LINUX=200 FAKE_WINDOWS=300 FAKE_SANITIZER=600
ci
expect "warm machine: lanes" "linux windows sanitizer" "$ran"
within_budget "warm machine"
expect "warm machine: records" "linux 200
sanitizer 600
windows 300
windows-prefix 1399" "$(sort "$DRAVIX_CI_FIGURES")"

# Its ccache and prefix emptied on a slower day: the Linux suite takes far longer than its record,
# so the sanitizer lane's record of a warm cache no longer counts, and its cold figure does not fit
# in what the slow Windows lane left.
rm "$work/prefix/.complete"
export FAKE_LINUX=1500 FAKE_WINDOWS=1800 FAKE_SANITIZER=1299
ci
expect "emptied caches: lanes" "linux windows" "$ran"
expect "emptied caches: skip line" \
  "ci: sanitizer lane skipped: it takes about 22 min and 20 min of the budget are left" \
  "$(grep 'lane skipped' <<<"$output")"
within_budget "emptied caches"

# A machine's records, a tenth added: a Windows lane recorded at 58 minutes does not start with
# 60 minutes left, whatever its cold figure.
printf 'linux 900\nwindows 3500\nsanitizer 600\n' >"$DRAVIX_CI_FIGURES"
touch "$work/prefix/.complete"
export FAKE_LINUX=900 FAKE_WINDOWS=3500 FAKE_SANITIZER=600
ci
expect "slow Windows record: lanes" "linux sanitizer" "$ran"
expect "slow Windows record: skip line" \
  "ci: Windows lane skipped: it takes about 65 min and 60 min of the budget are left" \
  "$(grep 'lane skipped' <<<"$output")"
within_budget "slow Windows record"

# A lane that fails ends the run and leaves its record as it was.
export FAKE_FAIL=linux FAKE_LINUX=100
ci
[ "$status" -ne 0 ] || fail "failed lane: .ci/run passed"
expect "failed lane: lanes" "linux" "$ran"
expect "failed lane: record" "linux 900" "$(grep '^linux ' "$DRAVIX_CI_FIGURES")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
