#!/usr/bin/env bash
# Type-checks the generated ui/src/bindings.ts under `tsc --strict` against the bridge module's contract, together with
# a page of typical uses. Exits 77 (skipped) when the front end's TypeScript is not installed.
# usage: typecheck.sh <repository root> [tsc]
set -euo pipefail
root=$1
tsc=${2:-$root/ui/node_modules/.bin/tsc}
if [ ! -x "$tsc" ]; then
  echo "skipped: no TypeScript compiler at $tsc (scripts/setup installs the front end's packages)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib"
cp "$root/ui/src/bindings.ts" "$work/bindings.ts"
cp "$(dirname "$0")/bridge_contract.ts" "$work/lib/bridge.ts"
cp "$(dirname "$0")/usage.ts" "$work/usage.ts"

"$tsc" --strict --noEmit --noUnusedLocals --noUnusedParameters --noImplicitReturns --exactOptionalPropertyTypes \
  --isolatedModules --verbatimModuleSyntax --target ES2022 --module ESNext --moduleResolution bundler \
  --lib ES2022,DOM "$work/bindings.ts" "$work/usage.ts"
echo "ui/src/bindings.ts type-checks with $("$tsc" --version)"
