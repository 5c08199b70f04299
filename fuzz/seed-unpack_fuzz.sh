#!/usr/bin/env bash
# Seeds unpack_fuzz: the photo records (bytes 264..1287) of the sample card images.
# Usage: fuzz/seed-unpack_fuzz.sh CORPUS_DIR (run by scripts/fuzz).
set -euo pipefail
source "$(dirname "$0")/seed-common.sh"
for image in "${SAMPLE_IMAGES[@]}"; do
    tail -c +265 "$image" | head -c 1024 >"$1/photo-$(basename "$image" .idcard)"
done
