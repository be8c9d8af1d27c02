# Sourced by bench/<area>.sh: records one goal's verdict for the summary that
# ./kit bench prints at the end, and prints it in the one verdict style.
#   bench_goal <area> <goal text> <measured> <met: 1 or 0>
bench_goal() {
  local area="$1" goal="$2" measured="$3" verdict=missed
  [ "$4" = 1 ] && verdict=met
  printf 'goal %s: %s (%s) ... %s\n' "$area" "$goal" "$measured" "$verdict"
  if [ -n "${KIT_BENCH_VERDICTS:-}" ]; then
    printf '%s\t%s\t%s\t%s\n' "$area" "$goal" "$measured" "$verdict" >>"$KIT_BENCH_VERDICTS"
  fi
}
