#!/usr/bin/env bash
# The decisions scripts/setup takes: whether Node.js and npm on PATH will do for the front end's tools, and whether an
# account named rulvo-test is the one an earlier setup made (and goes) or someone else's (and stays).
# usage: setup_steps_test.sh <scripts folder>
set -euo pipefail
steps=$(cd "$1" && pwd)/setup-steps

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# --- Node.js and npm, as fake programs alone on PATH ("-": not there).
# node_case <case> <node --version> <npm --version> <expected status> <text the message holds, or "" for none>
node_case() {
  local name=$1 bin=$work/node-bin status=0 said
  rm -rf -- "$bin"
  mkdir "$bin"
  [ "$2" = - ] || printf '#!/bin/sh\necho %s\n' "$2" >"$bin/node"
  [ "$3" = - ] || printf '#!/bin/sh\necho %s\n' "$3" >"$bin/npm"
  chmod -R +x "$bin"
  said=$(PATH=$bin /bin/bash -c 'set -euo pipefail; . "$1"; check_node_tools' _ "$steps" 2>&1) || status=$?
  [ "$status" = "$4" ] || fail "$name: status $status, expected $4: $said"
  if [ -n "$5" ]; then
    [[ $said == *"$5"* ]] || fail "$name: the message does not say \"$5\": $said"
    [[ $said == *"https://nodejs.org/"* ]] || fail "$name: the message does not say where to get it: $said"
  else
    [ -z "$said" ] || fail "$name: said something: $said"
  fi
}

#         case                           node      npm       status  the message names
node_case "neither there"                -         -         1       "Node.js is not installed"
node_case "Debian 12's own"              v18.19.0  9.2.0     1       "is Node.js v18.19.0"
node_case "20 before 20.19"              v20.18.1  10.8.2    1       "is Node.js v20.18.1"
node_case "an odd release"               v21.7.3   10.5.0    1       "is Node.js v21.7.3"
node_case "22 before 22.13"              v22.12.0  10.9.0    1       "is Node.js v22.12.0"
node_case "npm too old"                  v20.19.0  6.14.18   1       "is npm 6.14.18"
node_case "node without npm"             v20.19.0  -         1       "npm is not installed"
node_case "a node that says nothing"     ""        10.8.2    1       "does not tell its version"
node_case "the first 20 that will do"    v20.19.0  7.0.0     0       ""
node_case "22.13"                        v22.13.0  10.9.2    0       ""
node_case "24 and later"                 v25.2.1   11.6.2    0       ""

# --- The account, with a fake passwd entry, a sudoers rule file present or not, and a userdel that logs its call.
bin=$work/account-bin
mkdir "$bin"
# shellcheck disable=SC2016 # the fake's own $* and variable
printf '#!/bin/sh\necho "$*" >>"%s/userdel.log"\nexit "${FAKE_USERDEL_STATUS:-0}"\n' "$work" >"$bin/userdel"
chmod +x "$bin/userdel"
grant=$work/sudoers.d/rulvo-test
made='rulvo-test:x:998:998::/nonexistent:/usr/sbin/nologin'
stranger='rulvo-test:x:1001:1001:Rulvo tester:/home/rulvo-test:/bin/bash'
# account_case <case> <passwd entry> <rule: yes|no> <userdel status> <userdel called: yes|no> <text said, "" for none>
account_case() {
  local name=$1 status=0 said called=no
  rm -rf -- "$work/sudoers.d" "$work/userdel.log"
  mkdir "$work/sudoers.d"
  [ "$3" = no ] || echo 'rulvo-test ALL=(root) NOPASSWD: /bin/sh' >"$grant"
  # Called as setup calls it: a plain command under set -e, with setup's next step after it.
  said=$(FAKE_USERDEL_STATUS=$4 PATH=$bin:$PATH /bin/bash -c \
    'set -euo pipefail; . "$1"; sudo_cmd=(); retire_old_test_account "$2" "$3"; echo "next step"' \
    _ "$steps" "$2" "$grant" 2>&1) || status=$?
  [ "$status" = 0 ] || fail "$name: setup stopped with status $status: $said"
  [[ $said == *"next step" ]] || fail "$name: setup did not go on: $said"
  said=${said%next step}
  [ ! -e "$grant" ] || fail "$name: the sudoers rule is still there"
  [ ! -e "$work/userdel.log" ] || called=yes
  [ "$called" = "$5" ] || fail "$name: userdel called: $called, expected $5"
  [ "$called" = no ] || [ "$(cat "$work/userdel.log")" = rulvo-test ] || fail "$name: userdel $(cat "$work/userdel.log")"
  if [ -n "$6" ]; then
    [[ $said == *"$6"* ]] || fail "$name: does not say \"$6\": $said"
  else
    [ -z "$said" ] || fail "$name: said something: $said"
  fi
}

#            case                          entry        rule  userdel  removed  said
account_case "none"                        ""           no    0        no       ""
account_case "only the rule left"          ""           yes   0        no       "removing $grant"
account_case "ours, with the rule"         "$made"      yes   0        yes      "removing the account rulvo-test"
account_case "a stranger's, with the rule" "$stranger"  yes   0        yes      "removing the account rulvo-test"
account_case "ours by shell and home"      "$made"      no    0        yes      "removing the account rulvo-test"
account_case "a stranger's"                "$stranger"  no    0        no       "is not one an earlier setup made"
account_case "a stranger's nologin user"   "rulvo-test:x:1001:1001::/nonexistent:/usr/sbin/nologin" \
                                                        no    0        no       "is not one an earlier setup made"
account_case "a stranger's home"           "rulvo-test:x:998:998::/var/lib/rulvo:/usr/sbin/nologin" \
                                                        no    0        no       "it stays"
account_case "userdel failing"             "$made"      no    1        yes      "userdel rulvo-test failed"

if ((failures)); then exit 1; fi
echo "setup steps: all cases pass"
