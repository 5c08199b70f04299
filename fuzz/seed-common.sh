# Sourced by the seed scripts: BUILD is the fuzz build folder, SAMPLE_IMAGES
# the sample card images built there (built first when missing).
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${IDCARD_FUZZ_BUILD:-$ROOT/build-fuzz}
if ! compgen -G "$BUILD/samples/*.idcard" >/dev/null; then
    cmake --build "$BUILD" -j2 --target sample_cards >/dev/null
fi
SAMPLE_IMAGES=("$BUILD"/samples/*.idcard)
