#!/usr/bin/env bash
# Runs the node-oracledb (thin mode) judge against a test server started from
# the given binary; the driver comes from the npm registry into a cache
# (NODE_JUDGE_PREFIX, else ~/.cache/testserver-node-judge) on first use.
set -euo pipefail
server=${1:?testserver binary}
here=$(cd "$(dirname "$0")" && pwd)
version=26.0.0
prefix=${NODE_JUDGE_PREFIX:-$HOME/.cache/testserver-node-judge}
if [ "$(node -p "try { require('$prefix/node_modules/oracledb/package.json').version } catch { '' }")" != "$version" ]; then
  mkdir -p "$prefix"
  npm install --silent --no-audit --no-fund --ignore-scripts --prefix "$prefix" "oracledb@$version"
fi
NODE_PATH="$prefix/node_modules" node "$here/judge.js" "$server"
