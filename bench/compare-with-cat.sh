#!/usr/bin/env bash
# Times the whole tool against cat and rg on the benchmark input classes, each
# in the two states the page cache holds a file in:
#   - as written: a file just written in large pieces, which Linux keeps in
#     2 MiB pages, and which fwtally maps;
#   - read back: the same file dropped from the page cache and read again, as
#     after a reboot, a copy from another disk or memory pressure, which Linux
#     keeps in 4 KiB pages, and which fwtally reads.
# Each state is made before its class is timed and checked by mapping the file's
# first page (FilePmdMapped in /proc/self/smaps_rollup), so that a state the
# machine did not give cannot pass for the other. fwtally runs as shipped,
# hardened as the release builds it, and fwtally_with_settings at each SIMD
# level this processor runs. Every command runs once per round, in turn, as a
# process of its own, start-up included, and the median time of each is printed
# with its ratio to cat's. The first class
# is the work people do most: a firmware-sized image of 2 MiB, where starting
# the process costs as much as reading it.
#
#   bench/compare-with-cat.sh            # 256 MiB inputs, 30 rounds
#   FWTALLY_BENCH_MIB=64 FWTALLY_BENCH_ROUNDS=10 bench/compare-with-cat.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
inputs=${FWTALLY_BENCH_INPUTS:-$build/inputs}
size_mib=${FWTALLY_BENCH_MIB:-256}
rounds=${FWTALLY_BENCH_ROUNDS:-30}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFWTALLY_RELEASE_BUILD=ON \
  -DBUILD_TESTING=OFF -DFWTALLY_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" >/dev/null
fwtally=$build/app/fwtally
with_settings=$build/bench/fwtally_with_settings

mkdir -p "$inputs"
if [[ ! -f $inputs/firmware-like.bin ]] ||
   (( $(stat -c %s "$inputs/firmware-like.bin") != size_mib * 1024 * 1024 )); then
  "$build/bench/make_bench_inputs" "$inputs" "$size_mib"
fi

# Each command as shell words, run with the image appended: cat, the tool, the
# tool at each level it runs here (its status 3 on an empty file says it runs the
# level), and rg where it is installed.
names=() commands=()
add() { names+=("$1"); shift; commands+=("$(printf '%q ' "$@")"); }
add cat cat
add fwtally "$fwtally"
for level in portable sse2 avx2 avx512 neon; do
  status=0
  "$with_settings" "$level" default default /dev/null >/dev/null 2>&1 || status=$?
  if ((status == 3)); then
    add "$level" "$with_settings" "$level" default default
  fi
done
if command -v rg >/dev/null; then
  add rg rg -c -a -F __
fi

# The kibibytes of the file's first page that a mapping gets in a 2 MiB page:
# 2048 as written, 0 read back.
huge_kibibytes() {
  python3 - "$1" <<'EOF'
import mmap, sys
with open(sys.argv[1], 'rb') as image:
    mapped = mmap.mmap(image.fileno(), 0, access=mmap.ACCESS_READ)
    mapped[0]
    for line in open('/proc/self/smaps_rollup'):
        if line.startswith('FilePmdMapped:'):
            print(line.split()[1])
EOF
}

# Writes the file anew in large pieces, or drops it from the page cache and
# reads it back, and says whether the page cache then holds it as asked.
make_state() {
  local state=$1 image=$2
  if [[ $state == written ]]; then
    dd if="$image" of="$image.new" bs=8M status=none
    mv "$image.new" "$image"
  else
    dd if="$image" iflag=nocache count=0 status=none
    cat "$image" >/dev/null
  fi
  local huge
  huge=$(huge_kibibytes "$image")
  if [[ $state == written && $huge == 0 ]] || [[ $state == read-back && $huge != 0 ]]; then
    echo "  ($state: the page cache holds $(basename "$image") otherwise here, ${huge} KiB mapped huge)"
  fi
}

median() { sort -g | awk '{ times[NR] = $1 } END { print (NR % 2) ? times[(NR + 1) / 2] : (times[NR / 2] + times[NR / 2 + 1]) / 2 }'; }

printf 'median ms, and the ratio to cat, over %d rounds\n%-31s' "$rounds" 'class, page cache'
printf ' %16s' "${names[@]}"
echo
for class in firmware-like-2MiB random-without-dots all-underscores underscore-pairs firmware-like; do
  image=$inputs/$class.bin
  for state in written read-back; do
    make_state "$state" "$image"
    declare -A times=()
    for ((round = 0; round < rounds; ++round)); do
      for i in "${!commands[@]}"; do
        start=$EPOCHREALTIME
        eval "${commands[i]}" '"$image"' >/dev/null || true
        end=$EPOCHREALTIME
        times[$i]+="$(awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) * 1000 }') "
      done
    done
    printf '%-31s' "$class, $state"
    cat_ms=$(printf '%s\n' ${times[0]} | median)
    for i in "${!commands[@]}"; do
      ms=$(printf '%s\n' ${times[$i]} | median)
      printf ' %7.2f (%5.2fx)' "$ms" "$(awk -v a="$ms" -v b="$cat_ms" 'BEGIN { print a / b }')"
    done
    echo
    unset times
  done
done
