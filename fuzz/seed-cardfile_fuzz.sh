#!/usr/bin/env bash
# Seeds cardfile_fuzz: the sample card files.
# Usage: fuzz/seed-cardfile_fuzz.sh CORPUS_DIR (run by scripts/fuzz).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cp "$ROOT"/samples/*.card "$1"/
