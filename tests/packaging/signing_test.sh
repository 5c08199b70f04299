#!/usr/bin/env bash
# Signed Windows deliveries, with keys, certificates and a timestamp
# authority made here for this run only:
#   signing_test.sh BUILD_DIR TRIPLET x64|x86 win64|win32 VERSION
# A test CA issues a code-signing certificate (in a PKCS#12 file with a
# password made here) and a TSA CA a timestamping one; openssl ts answers
# RFC 3161 queries behind socat on 127.0.0.1. packaging/windows/package
# signs the build's zip and installer with --timestamp; osslsigncode verify
# then must pass, with a timestamp, for every program and DLL in the zip,
# every file the installer unpacks (msiextract), its custom actions' DLL and
# the installer itself, and must fail, for that reason, for a changed
# installer or program (a digest mismatch) and against a CA that did not
# issue the signer (an untrusted chain). Bad signing options are refused
# with status 64 before anything is written; the password reaches
# osslsigncode only through a file only this user can read, deleted after;
# a key on a PKCS#11 token (SoftHSM) signs as well.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 triplet=$2 msi_arch=$3 name=$4 version=$5
sign=$ROOT/packaging/windows/sign
work=$(mktemp -d)
tsa_pid=
stop() {
    [ -z "$tsa_pid" ] || { kill "$tsa_pid" 2>/dev/null; wait "$tsa_pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap stop EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Keys and certificates.
keys=$work/keys
mkdir -p "$keys"
certificate() {  # NAME SUBJECT ISSUER(NAME or "self") EXTENSIONS...
    local name=$1 subject=$2 issuer=$3
    shift 3
    printf '%s\n' "$@" >"$keys/$name.ext"
    openssl req -new -newkey rsa:2048 -nodes -keyout "$keys/$name.key" -subj "/CN=$subject" \
        -out "$keys/$name.csr" 2>/dev/null
    if [ "$issuer" = self ]; then
        openssl x509 -req -in "$keys/$name.csr" -key "$keys/$name.key" -days 2 -extfile "$keys/$name.ext" \
            -out "$keys/$name.pem" 2>/dev/null
    else
        openssl x509 -req -in "$keys/$name.csr" -CA "$keys/$issuer.pem" -CAkey "$keys/$issuer.key" \
            -set_serial "0x$(openssl rand -hex 8)" -days 2 -extfile "$keys/$name.ext" -out "$keys/$name.pem" 2>/dev/null
    fi
}
ca=('basicConstraints=critical,CA:TRUE' 'keyUsage=critical,keyCertSign,cRLSign')
certificate ca "idcard-reader test CA" self "${ca[@]}"
certificate signer "idcard-reader test signer" ca basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
    extendedKeyUsage=codeSigning
certificate tsaca "idcard-reader test TSA CA" self "${ca[@]}"
certificate tsa "idcard-reader test TSA" tsaca basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
    extendedKeyUsage=critical,timeStamping
password=$(openssl rand -hex 12)
IDCARD_SIGN_PASSWORD=$password openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" \
    -certfile "$keys/ca.pem" -passout env:IDCARD_SIGN_PASSWORD -out "$keys/signer.p12"
cat "$keys/signer.pem" "$keys/ca.pem" >"$keys/chain.pem"

# The timestamp authority.
cat >"$keys/ts.cnf" <<EOF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $keys/tsaserial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3.1.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
echo 01 >"$keys/tsaserial"
TSA_DIR=$keys socat -d -d TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork \
    EXEC:"$ROOT/tests/packaging/timestamp_authority.sh" 2>"$work/socat.log" &
tsa_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on .*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/socat.log")
    [ -z "$port" ] || break
    kill -0 "$tsa_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/socat.log" >&2; echo "the timestamp authority did not start" >&2; exit 1; }
tsa_url=http://127.0.0.1:$port/

# verify FILE [CA_FILE]: osslsigncode verify trusting the test CA (or
# CA_FILE) and the TSA CA; fails too when the signature has no timestamp.
verify() {
    local out
    out=$(osslsigncode verify -CAfile "${2:-$keys/ca.pem}" -TSA-CAfile "$keys/tsaca.pem" -in "$1" 2>&1) || return 1
    grep -q '^Timestamp Server Signature verification: ok' <<<"$out" || { echo "$1: no timestamp" >&2; return 1; }
    grep -q 'Subject: /CN=idcard-reader test signer' <<<"$out" || { echo "$1: not our signer" >&2; return 1; }
}

# Options that are refused, each with status 64 and what it says.
export IDCARD_SIGN_PASSWORD=$password
module=$work/module.so
: >"$module"
uri='pkcs11:token=idcard-test;object=signer;type=private'
refused() {  # MESSAGE COMMAND...
    local message=$1 status=0
    shift
    "$@" >"$work/out" 2>&1 || status=$?
    [ "$status" = 64 ] || fail "$* ended with $status, not 64"
    grep -qF -- "$message" "$work/out" || fail "$* does not say '$message': $(head -n 1 "$work/out")"
}
refused "exclude each other" "$sign" --check --sign-pkcs12 "$keys/signer.p12" --sign-pkcs11-module "$module"
refused "exclude each other" "$sign" --check --sign-pkcs12 "$keys/signer.p12" --sign-cert "$keys/chain.pem"
refused "needs its certificate" "$sign" --check --sign-pkcs11-module "$module" --sign-pkcs11-key "$uri"
refused "needs --sign-pkcs11-module" "$sign" --check --sign-pkcs11-key "$uri" --sign-cert "$keys/chain.pem"
refused "needs --sign-pkcs11-key" "$sign" --check --sign-pkcs11-module "$module" --sign-cert "$keys/chain.pem"
refused "does not exist" "$sign" --check --sign-pkcs11-module "$work/none.so" --sign-pkcs11-key "$uri" \
    --sign-cert "$keys/chain.pem"
refused "no key" "$sign" --check --timestamp "$tsa_url"
refused "needs a value" "$sign" --check --sign-pkcs12
refused "given twice" "$sign" --check --sign-pkcs12 "$keys/signer.p12" --sign-pkcs12 "$keys/signer.p12"
refused "cannot be read" "$sign" --check --sign-pkcs12 "$work/none.p12"
refused "unknown option" "$sign" --check --sign-pfx "$keys/signer.p12"
refused "IDCARD_SIGN_PASSWORD is not set" env -u IDCARD_SIGN_PASSWORD "$sign" --check --sign-pkcs12 "$keys/signer.p12"
refused "no file to sign" "$sign" --sign-pkcs12 "$keys/signer.p12"
# The packaging scripts take the same options and refuse before writing.
refused "exclude each other" "$ROOT/packaging/windows/package" --sign-pkcs12 "$keys/signer.p12" \
    --sign-cert "$keys/chain.pem" "$build" "$name" "$msi_arch" "$triplet" "$version" "$work/refused"
refused "exclude each other" "$ROOT/packaging/windows/build-msi" --sign-pkcs12 "$keys/signer.p12" \
    --sign-cert "$keys/chain.pem" "$build/bin" "$msi_arch" "$version" "$work/refused/package.msi"
[ ! -e "$work/refused" ] || fail "refused options wrote $(ls "$work/refused")"

# The password reaches osslsigncode through a file only this user can read,
# gone after, never as an argument (which every user sees in ps).
mkdir -p "$work/spy"
cat >"$work/spy/osslsigncode" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$SPY_LOG"
while [ $# -gt 0 ]; do
    case $1 in
        -readpass) echo "$2" >"$SPY_LOG.passfile"; stat -c %a "$2" >"$SPY_LOG.mode"; cat "$2" >"$SPY_LOG.password" ;;
        -in) in=$2 ;;
        -out) out=$2 ;;
    esac
    shift
done
cp "$in" "$out"
EOF
chmod +x "$work/spy/osslsigncode"
cp "$build/bin/idcard-read.exe" "$work/spied.exe"
SPY_LOG=$work/spy/log PATH=$work/spy:$PATH "$sign" --sign-pkcs12 "$keys/signer.p12" --timestamp "$tsa_url" \
    "$work/spied.exe" || fail "sign did not run osslsigncode"
! grep -qF "$password" "$work/spy/log" || fail "the password is on osslsigncode's command line"
[ "$(cat "$work/spy/log.password" 2>/dev/null)" = "$password" ] || fail "osslsigncode is not given the password"
[ "$(cat "$work/spy/log.mode" 2>/dev/null)" = 600 ] || fail "the password file's mode is $(cat "$work/spy/log.mode")"
[ ! -e "$(cat "$work/spy/log.passfile")" ] || fail "the password file is left behind"
for expected in "-h sha256" "-ts $tsa_url"; do
    tr '\n' ' ' <"$work/spy/log" | grep -qF -- " $expected " || fail "osslsigncode is not given $expected"
done

# The deliveries, signed and timestamped.
dist=$work/dist
"$ROOT/packaging/windows/package" --sign-pkcs12 "$keys/signer.p12" --timestamp "$tsa_url" \
    "$build" "$name" "$msi_arch" "$triplet" "$version" "$dist" >/dev/null
zip=$dist/idcard-reader-$version-$name.zip
msi=$dist/idcard-reader-$version-$msi_arch.msi
mkdir -p "$work/zip" "$work/msi"
(cd "$work/zip" && unzip -q "$zip")
msiextract -C "$work/msi" "$msi" >/dev/null
(cd "$work/msi" && msiinfo extract "$msi" Binary.actions.dll >actions.dll)
mapfile -t zipped < <(cd "$work/zip" && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
mapfile -t unpacked < <(cd "$work/msi" && find . -type f | sort)
[ ${#zipped[@]} -ge 7 ] || fail "the zip holds only ${#zipped[@]} programs and DLLs"
for file in "${zipped[@]}"; do
    verify "$work/zip/$file" || fail "the zip's $file does not verify"
done
pe=0
for file in "${unpacked[@]}"; do
    case ${file,,} in
        *.exe | *.dll) pe=$((pe + 1)); verify "$work/msi/$file" || fail "the installer's $file does not verify" ;;
    esac
done
# Each program and DLL once in the installer, beside its custom actions' DLL.
[ "$pe" = $((${#zipped[@]} + 1)) ] || fail "the installer holds $pe programs and DLLs, the zip ${#zipped[@]}"
verify "$msi" || fail "the installer does not verify"
# The installer holds the zip's signed files, byte for byte.
for file in "${zipped[@]}"; do
    found=$(find "$work/msi" -type f -name "$(basename "$file")" ! -name actions.dll | head -n 1)
    cmp -s "$work/zip/$file" "$found" || fail "the installer's $(basename "$file") differs from the zip's"
done

# What must not verify.
cp "$msi" "$work/changed-property.msi"
msibuild "$work/changed-property.msi" -q "UPDATE Property SET Value='changed' WHERE Property='ProductName'"
cp "$msi" "$work/added-stream.msi"
msibuild "$work/added-stream.msi" -a extra "$keys/ca.pem"
exe=$work/zip/${zipped[0]}
cp "$exe" "$work/changed.exe"
offset=$(($(stat -c %s "$exe") / 2))
byte=$(od -An -tu1 -j "$offset" -N 1 "$exe" | tr -d ' ')
# shellcheck disable=SC2059
printf "\\$(printf %03o $((byte ^ 255)))" | dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
# Each still carries its signature; the reason is the one expected.
while IFS='|' read -r what file ca_file reason; do
    if verify "$file" "$ca_file" 2>/dev/null; then
        fail "$what verifies"
    else
        out=$(osslsigncode verify -CAfile "$ca_file" -TSA-CAfile "$keys/tsaca.pem" -in "$file" 2>&1 || true)
        grep -qF "$reason" <<<"$out" || fail "$what fails for another reason than '$reason'"
    fi
done <<EOF
an installer with a property changed after signing|$work/changed-property.msi|$keys/ca.pem|MISMATCH
an installer with a stream added after signing|$work/added-stream.msi|$keys/ca.pem|MISMATCH
a program with one byte changed after signing|$work/changed.exe|$keys/ca.pem|MISMATCH
the installer against a CA that did not issue its signer|$msi|$keys/tsaca.pem|certificate verify error
EOF

# A key on a PKCS#11 token (SoftHSM), its PIN in IDCARD_SIGN_PASSWORD.
softhsm_module=
for candidate in /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so; do
    [ -f "$candidate" ] && softhsm_module=$candidate && break
done
if [ -z "$softhsm_module" ]; then
    fail "SoftHSM's PKCS#11 module is missing (scripts/deps.sh lists the packages)"
else
    export SOFTHSM2_CONF=$work/softhsm2.conf
    mkdir -p "$work/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$SOFTHSM2_CONF"
    pin=$(openssl rand -hex 4)
    softhsm2-util --init-token --free --label idcard-test --pin "$pin" --so-pin "$(openssl rand -hex 8)" >/dev/null
    openssl pkcs8 -topk8 -nocrypt -in "$keys/signer.key" -out "$keys/signer.p8"
    softhsm2-util --import "$keys/signer.p8" --token idcard-test --label signer --id 01 --pin "$pin" >/dev/null
    cp "$build/bin/idcard-read.exe" "$work/token.exe"
    if IDCARD_SIGN_PASSWORD=$pin "$sign" --sign-pkcs11-module "$softhsm_module" --sign-pkcs11-key "$uri" \
        --sign-cert "$keys/chain.pem" --timestamp "$tsa_url" "$work/token.exe"; then
        verify "$work/token.exe" || fail "the program signed with the token's key does not verify"
    else
        fail "signing with the token's key failed"
    fi
fi

[ ! -s "$keys/errors" ] || { fail "the timestamp authority failed:"; cat "$keys/errors" >&2; }
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "the $msi_arch deliveries' ${#zipped[@]} programs and DLLs, custom actions and installer are signed and timestamped"
