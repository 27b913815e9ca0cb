#!/usr/bin/env bash
# End-to-end benchmark: d88cut beside the floor program on the same images,
# with the median of many runs, the ratio, system calls and peak memory.
#
#   bench/run.sh [BUILD_DIR]      (default: build)
#
# Needs hyperfine and strace (Debian packages of those names). The files are
# cut into a scratch folder under $BENCH_DIR (default: the system's temp
# folder); RUNS sets the number of timed runs (default 300).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-300}
for tool in hyperfine strace; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh needs $tool" >&2; exit 2; }
done
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/d88cut-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/images" "$work/out"
"$build/bench/make_bench_images" "$work/images"
cd "$work/out"

median() {  # median wall time in ms of command "$@", from hyperfine
  hyperfine -N --warmup 20 --runs "$runs" --export-csv "$work/t.csv" "$*" >/dev/null 2>&1
  awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' "$work/t.csv"
}
syscalls() {  # system calls of one run: the total, then the three most frequent
  strace -f -c -o "$work/s.txt" "$@" >/dev/null 2>&1
  local total top
  total=$(awk '$NF == "total" { print $4 }' "$work/s.txt")
  top=$(awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $4, $NF }' "$work/s.txt" | sort -rn | head -n 3 |
        awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 }')
  echo "$total ($top)"
}
peak() {  # peak resident memory in KiB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

# The floor replaces each file as d88cut does, by a rename; the in-place
# floor truncates and rewrites it, the cheapest write and the unsafe one.
# d88cut and the floor are timed in turn, run for run, so that both meet the
# same bursts of load; the ratio is that of their medians.
printf '%-16s %10s %10s %7s %15s  %-44s %-36s %s\n' image "d88cut ms" "floor ms" ratio "in-place ms" \
  "d88cut syscalls" "floor syscalls" "peak KiB (d88cut/floor)"
for image in two companions-64; do
  img="$work/images/$image.d88"
  read -r tool floor ratio < <("$build/bench/interleave" "$runs" -- "$build/d88cut" "$img" -- "$build/bench/d88cut_floor" "$img")
  read -r _ inplace _ < <("$build/bench/interleave" "$runs" -- "$build/bench/d88cut_floor" "$img" -- "$build/bench/d88cut_floor" --in-place "$img")
  printf '%-16s %10s %10s %7s %15s  %-44s %-36s %s/%s\n' "$image" "$tool" "$floor" "$ratio" "$inplace" \
    "$(syscalls "$build/d88cut" "$img")" "$(syscalls "$build/bench/d88cut_floor" "$img")" \
    "$(peak "$build/d88cut" "$img")" "$(peak "$build/bench/d88cut_floor" "$img")"
done

echo
echo "growth with the number of companion disks (d88cut):"
for n in 1 2 4 8 16 32 64; do
  t=$(median "$build/d88cut" "$work/images/companions-$n.d88")
  printf '  %2d disks: %9s ms  %7.3f ms a disk\n' "$n" "$t" "$(awk -v t="$t" -v n="$n" 'BEGIN { print t / n }')"
done

# --list writes nothing and so should cost no more than a cut; --put of one
# edited file is set beside a plain copy of the image.
img="$work/images/companions-64.d88"
echo
read -r list cut ratio < <("$build/bench/interleave" "$runs" -- "$build/d88cut" --list "$img" -- "$build/d88cut" "$img")
printf 'companions-64: --list %s ms, a cut %s ms, ratio %s\n' "$list" "$cut" "$ratio"
# The edit only after the cuts above, which would undo it.
printf 'x' | dd of=MA103 bs=1 seek=5 conv=notrunc 2>/dev/null
read -r put copy ratio < <("$build/bench/interleave" "$runs" -- "$build/d88cut" --put "$img" "$work/new.d88" \
  -- "$(command -v cp)" "$img" "$work/copy.d88")
printf 'companions-64: --put of one edited file %s ms, cp %s ms, ratio %s\n' "$put" "$copy" "$ratio"

# --make-patches of one edited file beside a cut, each in a folder of its
# own, since the cut would undo the edit.
mkdir "$work/patches" "$work/cut"
(cd "$work/patches" && "$build/d88cut" "$img" >/dev/null && printf 'x' | dd of=MA103 bs=1 seek=5 conv=notrunc 2>/dev/null)
read -r patches cut ratio < <("$build/bench/interleave" "$runs" \
  -- /bin/sh -c "cd '$work/patches' && exec '$build/d88cut' --make-patches '$img'" \
  -- /bin/sh -c "cd '$work/cut' && exec '$build/d88cut' '$img'")
printf 'companions-64: --make-patches of one edited file %s ms, a cut %s ms, ratio %s\n' "$patches" "$cut" "$ratio"

# --compare of eight dumps beside eight --list runs of them, both through
# sh, each dump a copy of the image under a name of its own.
for image in two companions-64; do
  dumps=""
  for n in 1 2 3 4 5 6 7 8; do
    cp "$work/images/$image.d88" "$work/dump-$image-$n.d88"
    dumps="$dumps '$work/dump-$image-$n.d88'"
  done
  read -r compare lists ratio < <("$build/bench/interleave" "$runs" \
    -- /bin/sh -c "exec '$build/d88cut' --compare $dumps" \
    -- /bin/sh -c "for dump in $dumps; do '$build/d88cut' --list \"\$dump\" || exit 1; done")
  printf '%s: --compare of eight dumps %s ms, eight --list runs %s ms, ratio %s\n' "$image" "$compare" "$lists" "$ratio"
done

# --diff of the 64-disk image and its copy with one edited file put back
# beside --compare of the same two, both through sh, which takes --diff's
# status 1 (a block differs) as a run that did its work.
read -r diff compare ratio < <("$build/bench/interleave" "$runs" \
  -- /bin/sh -c "'$build/d88cut' --diff '$img' '$work/new.d88'; [ \$? -le 1 ]" \
  -- /bin/sh -c "'$build/d88cut' --compare '$img' '$work/new.d88'; [ \$? -le 1 ]")
printf 'companions-64: --diff of two dumps %s ms, --compare of them %s ms, ratio %s\n' "$diff" "$compare" "$ratio"

# --mend of the 64-disk image with one sector flagged, from the sound image,
# beside a copy that keeps the same promise: cp to a temporary name, then
# mv over the copy. Both through sh.
flagged="$work/images/companions-64-flagged.d88"
read -r mend copy ratio < <("$build/bench/interleave" "$runs" \
  -- /bin/sh -c "exec '$build/d88cut' --mend '$flagged' '$work/mended.d88' '$img'" \
  -- /bin/sh -c "cp '$img' '$work/copy.tmp' && mv '$work/copy.tmp' '$work/copy.d88'")
printf 'companions-64: --mend of one flagged sector from one donor %s ms, cp and mv %s ms, ratio %s\n' "$mend" "$copy" \
  "$ratio"
