#!/usr/bin/env bash
# Builds the go-ora judge (module from the Go module proxy) and runs it; it
# starts the servers it needs from the given binary.
set -euo pipefail
server=${1:?testserver binary}
here=$(cd "$(dirname "$0")" && pwd)
export PATH=$PATH:/usr/local/go/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/go.mod" "$here/go.sum" "$here/main.go" "$work/"
(cd "$work" && go build -o judge .)
"$work/judge" "$server"
