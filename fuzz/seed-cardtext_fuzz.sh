#!/usr/bin/env bash
# Seeds cardtext_fuzz: the text records (bytes 8..263) of the sample card images.
# Usage: fuzz/seed-cardtext_fuzz.sh CORPUS_DIR (run by scripts/fuzz).
set -euo pipefail
source "$(dirname "$0")/seed-common.sh"
for image in "${SAMPLE_IMAGES[@]}"; do
    tail -c +9 "$image" | head -c 256 >"$1/text-$(basename "$image" .idcard)"
done
