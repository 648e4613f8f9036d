#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Targets: pdf, kivpdf, imagen, argumentos, cms, servicios, clasificacion, operaciones. Builds them with clang in build-fuzz/ (not the test
# build), starts from the committed seeds and the kept regression inputs, keeps the corpus it grows
# in build-fuzz/corpus/TARGET and what it finds in build-fuzz/hallazgos/TARGET/.
# FUZZ_JOBS (default 4) bounds the build; extra arguments go to libFuzzer, for instance
# "-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1" to go on after a finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-fuzz"
clang_version=19
packages=(clang-$clang_version libclang-rt-$clang_version-dev)

die() { echo "fuzz: $*" >&2; exit 1; }

(($# >= 2)) || die "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]"
target=$1
seconds=$2
shift 2
[[ $seconds =~ ^[0-9]+$ ]] || die "SECONDS must be a whole number"
[[ -d $top/fuzz/semillas/$target ]] || die "no such target: $target (pdf, kivpdf, imagen, argumentos, cms, servicios, clasificacion, operaciones)"

# The largest input each target takes: long enough for what the target reads, short enough that
# each run stays quick.
case $target in
  pdf | clasificacion | operaciones) max_len=65536 ;;
  imagen) max_len=32768 ;;
  cms) max_len=8192 ;;
  *) max_len=4096 ;;
esac

# clang-14, Debian 12's default, lacks what libstdc++ 12's <expected> asks of the compiler.
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  [[ $(id -u) -eq 0 ]] || die "missing Debian packages (run as root to install them): ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi
"$top/scripts/install-packages.sh" || die "could not install the Debian packages"

if [[ ! -f $build/build.ninja ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_SANITIZE=ON -DKIV_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-$clang_version -DCMAKE_CXX_COMPILER=clang++-$clang_version "${launcher[@]}" \
    >/dev/null || die "configure failed"
fi
cmake --build "$build" --target "fuzz_$target" -j "${FUZZ_JOBS:-4}" || die "build failed"

corpus="$build/corpus/$target"
hallazgos="$build/hallazgos/$target"
mkdir -p "$corpus" "$hallazgos"
cp -n "$top/fuzz/semillas/$target"/* "$corpus"/
regresiones="$top/libs/kiv-pdf-core/tests/fixtures/regresiones/$target"
if compgen -G "$regresiones/*" >/dev/null; then cp -n "$regresiones"/* "$corpus"/; fi
# The contract's sample calls are good starting points for the argument readers.
if [[ $target == argumentos ]] && command -v python3 >/dev/null; then
  python3 - "$top/contrato/comandos" "$corpus" <<'PY'
import json, pathlib, sys
for archivo in pathlib.Path(sys.argv[1]).glob("*.json"):
    for i, caso in enumerate(json.loads(archivo.read_text())):
        if "args" in caso:
            destino = pathlib.Path(sys.argv[2]) / f"contrato-{archivo.stem}-{i}.json"
            destino.write_text(json.dumps(caso["args"], ensure_ascii=False))
PY
fi

options=(-max_total_time="$seconds" -rss_limit_mb=2560 -timeout=30 -max_len="$max_len"
  -artifact_prefix="$hallazgos/" -print_final_stats=1)
[[ -f $top/fuzz/$target.dict ]] && options+=(-dict="$top/fuzz/$target.dict")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
exec "$build/bin/fuzz_$target" "$corpus" "${options[@]}" "$@"
