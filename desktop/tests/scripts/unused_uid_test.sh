#!/usr/bin/env bash
# The uid the unprivileged tests run as: one no account or group holds, outside every subordinate uid and gid range.
# usage: unused_uid_test.sh <scripts folder>
set -euo pipefail
. "$1/unused-uid"

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# getent's answer for a uid or gid, from the fake files.
fake_getent() {
  awk -F: -v id="$2" '$3 == id { found = 1 } END { exit !found }' "$work/$1"
}

failures=0
# check <case> <expected uid> <passwd uids> <group gids> <subuid lines> <subgid lines> ("-": no such file)
check() {
  local name=$1 expected=$2 id line got
  : >"$work/passwd"
  : >"$work/group"
  rm -f -- "$work/subuid" "$work/subgid"
  for id in $3; do echo "user$id:x:$id:100::/home/user$id:/bin/sh" >>"$work/passwd"; done
  for id in $4; do echo "group$id:x:$id:" >>"$work/group"; done
  if [ "$5" != - ]; then for line in $5; do echo "$line" >>"$work/subuid"; done; fi
  if [ "$6" != - ]; then for line in $6; do echo "$line" >>"$work/subgid"; done; fi
  got=$(unused_uid fake_getent "$work/subuid" "$work/subgid") || got="(none)"
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: got $got, expected $expected"
    failures=$((failures + 1))
  fi
}

#     case                                expected  passwd             group        subuid                             subgid
check "nothing held, no range files"       61000   "1000 65534"       "100"        -                                  -
check "an account holds the first"         61001   "61000"            ""           ""                                 ""
check "a group holds the next"             61002   "61000"            "61001"      ""                                 ""
check "a subuid range holds it"            61100   ""                 ""           "alice:61000:100"                  ""
check "a subgid range starting below"      61500   ""                 ""           ""                                 "bob:60000:1500"
check "ranges end to end, then an account" 61016   "61015"            ""           "a:61000:10"                       "b:61010:5"
check "overlapping ranges"                 62000   ""                 ""           "a:60500:1000 c:61200:100"         "b:61400:600"
check "a range past the first"             61000   ""                 ""           "alice:100000:65536"               "alice:100000:65536"
check "a range just before the first"      61000   ""                 ""           "a:60000:1000"                     ""
check "lines that are not ranges"          61000   ""                 ""           "a:x:5 a:61000 a:61000:5:9"        ""
check "everything held"                    "(none)" ""                ""           "root:0:4294967295"                ""

if ((failures)); then exit 1; fi
echo "unused_uid: all cases pass"
