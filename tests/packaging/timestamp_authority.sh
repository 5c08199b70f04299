#!/usr/bin/env bash
# An RFC 3161 timestamp authority for one HTTP request, for a server such as
# socat to run per connection: reads a POST whose body is a timestamp query
# from standard input and writes the HTTP answer, openssl ts's reply, to
# standard output. TSA_DIR holds ts.cnf, tsa.key, tsa.pem and tsaca.pem;
# openssl's messages of a failed reply are added to TSA_DIR/errors.
set -uo pipefail
dir=${TSA_DIR:?}
length=0
while IFS= read -r line; do
    line=${line%$'\r'}
    [ -n "$line" ] || break
    case ${line,,} in content-length:*) length=${line#*:} length=${length// /} ;; esac
done
query=$(mktemp "$dir/query.XXXXXX")
trap 'rm -f "$query" "$query.reply" "$query.log"' EXIT
head -c "$length" >"$query"
if openssl ts -reply -config "$dir/ts.cnf" -queryfile "$query" -inkey "$dir/tsa.key" -signer "$dir/tsa.pem" \
    -chain "$dir/tsaca.pem" -out "$query.reply" >"$query.log" 2>&1; then
    printf 'HTTP/1.0 200 OK\r\nContent-Type: application/timestamp-reply\r\nContent-Length: %s\r\n\r\n' \
        "$(stat -c %s "$query.reply")"
    cat "$query.reply"
else
    cat "$query.log" >>"$dir/errors"
    printf 'HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n'
fi
