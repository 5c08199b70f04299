#!/usr/bin/env bash
# Seeds frame_fuzz: reader answers encoded from the sample card images.
# Usage: fuzz/seed-frame_fuzz.sh CORPUS_DIR (run by scripts/fuzz).
set -euo pipefail
source "$(dirname "$0")/seed-common.sh"
cmake --build "$BUILD" --target fuzz_seed_frames >/dev/null
"$BUILD/bin/fuzz_seed_frames" "$1" "${SAMPLE_IMAGES[@]}"
