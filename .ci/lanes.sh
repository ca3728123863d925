# The time figures of CI's lanes, sourced by .ci/run (and by its test, tests/ci/test_ci_lanes.sh).
#
# A lane's figure is what it took the last time it passed on this machine, kept outside the
# checkout in $DRAVIX_CI_FIGURES, else its cold figure: what it took on a fresh 8-core machine with
# no cache. A recorded figure stands only while the caches it was measured with are still there:
# once a lane of this run took much longer than its own record (ccache or the Windows prefix
# emptied, a slower or busier machine), the lanes after it are judged by their cold figures.

DRAVIX_CI_FIGURES=${DRAVIX_CI_FIGURES:-${XDG_CACHE_HOME:-$HOME/.cache}/dravix-ci/lane-seconds}
ci_cold_figures=0

# Seconds on a fresh 8-core machine, apt and every cache empty, with a fifth added for a slower
# machine (measured on 8 processors with ccache off: the Linux suite 662 s with apt, the Windows
# lane 334 s against a complete prefix, the prefix itself 795 s, the sanitizer lane 1,086 s;
# windows-prefix is the Windows lane that builds its prefix first).
ci_cold_figure() {
  case "$1" in
    linux) echo 800 ;;
    windows) echo 420 ;;
    windows-prefix) echo 1400 ;;
    sanitizer) echo 1300 ;;
    *) echo "ci: no cold figure for lane $1" >&2; return 1 ;;
  esac
}

# The figure this machine recorded for a lane, or nothing.
ci_recorded_figure() {
  [ -f "$DRAVIX_CI_FIGURES" ] || return 0
  awk -v lane="$1" '$1 == lane && $2 ~ /^[0-9]+$/ { seconds = $2 } END { if (seconds != "") print seconds }' \
    "$DRAVIX_CI_FIGURES"
}

# The seconds a lane is expected to take: its record with a tenth more for an unlucky run, or its
# cold figure when there is no record or the caches have gone cold in this run.
ci_lane_figure() {
  local recorded
  recorded=$(ci_recorded_figure "$1")
  if [ -n "$recorded" ] && [ "$ci_cold_figures" -eq 0 ]; then
    echo $(( recorded + recorded / 10 ))
  else
    ci_cold_figure "$1"
  fi
}

# After a lane passed: keeps its seconds as this machine's figure, and notes when it took more
# than half as long again as its record.
ci_record_lane() {
  local lane=$1 seconds=$2 recorded
  recorded=$(ci_recorded_figure "$lane")
  if [ -n "$recorded" ] && [ "$seconds" -gt $(( recorded * 3 / 2 )) ]; then
    ci_cold_figures=1
  fi
  mkdir -p "$(dirname "$DRAVIX_CI_FIGURES")"
  { [ -f "$DRAVIX_CI_FIGURES" ] && awk -v lane="$lane" '$1 != lane' "$DRAVIX_CI_FIGURES"
    echo "$lane $seconds"; } >"$DRAVIX_CI_FIGURES.tmp"
  mv "$DRAVIX_CI_FIGURES.tmp" "$DRAVIX_CI_FIGURES"
}

# Whether a lane of the given figure fits in the seconds left; a lane that does not gets its one
# line.
ci_fits() {
  local name=$1 seconds=$2 left=$3
  if [ "$seconds" -gt "$left" ]; then
    echo "ci: $name lane skipped: it takes about $(( (seconds + 59) / 60 )) min and $(( left / 60 )) min of the budget are left"
    return 1
  fi
}
