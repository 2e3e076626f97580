#!/bin/sh
# A small checker for udev rule files, for machines where `udevadm verify`
# is not available: every token must be KEY[{attr}]OP"value" with a known key
# and an operator that fits it, GOTO labels must exist, and the QuelmUsb rule
# must grant access for every FTDI product the programmer may carry, and only
# to a device whose product string is "QuelmUsb".
# Usage: check_udev_rules.sh FILE | --self-test
set -eu

check() {
  awk '
  BEGIN {
    split("ACTION DEVPATH KERNEL KERNELS NAME SYMLINK SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTR ATTRS SYSCTL ENV CONST TAG TAGS TEST PROGRAM RESULT OWNER GROUP MODE SECLABEL RUN LABEL GOTO IMPORT OPTIONS DEVTYPE", k, " ")
    for (i in k) known[k[i]] = 1
    split("ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS TEST PROGRAM RESULT CONST", m, " ")
    for (i in m) matchonly[m[i]] = 1
    split("OWNER GROUP MODE SECLABEL RUN LABEL GOTO IMPORT OPTIONS", a, " ")
    for (i in a) assignonly[a[i]] = 1
    bad = 0
  }
  function fail(msg) { printf "%s:%d: %s\n", FILENAME, FNR, msg > "/dev/stderr"; bad = 1 }
  /^[ \t]*(#|$)/ { next }
  {
    line = $0
    n = 0
    while (length(line) > 0) {
      sub(/^[ \t]+/, "", line)
      if (!match(line, /^[A-Z_]+(\{[^}]+\})?(==|!=|\+=|-=|:=|=)"[^"]*"/)) {
        fail("cannot read token: " line); next
      }
      tok = substr(line, 1, RLENGTH); line = substr(line, RLENGTH + 1)
      match(tok, /^[A-Z_]+/); key = substr(tok, 1, RLENGTH)
      match(tok, /(==|!=|\+=|-=|:=|=)"/); op = substr(tok, RSTART, RLENGTH - 1)
      match(tok, /"[^"]*"$/); val = substr(tok, RSTART + 1, RLENGTH - 2)
      if (!(key in known)) fail("unknown key " key)
      ismatch = (op == "==" || op == "!=")
      if (ismatch && (key in assignonly)) fail(key " cannot be matched")
      if (!ismatch && (key in matchonly)) fail(key " cannot be assigned")
      if (key == "GOTO") gotos[val] = FNR
      if (key == "LABEL") labels[val] = 1
      if (key == "MODE" && val !~ /^0[0-7][0-7][0-7]$/) fail("MODE is not octal: " val)
      toks[++n] = key op val
      sub(/^[ \t]*,/, "", line)
    }
    rule = ""
    for (i = 1; i <= n; i++) rule = rule "|" toks[i]
    rules[FNR] = rule "|"
  }
  END {
    for (g in gotos) if (!(g in labels)) { printf "GOTO to missing LABEL %s\n", g > "/dev/stderr"; bad = 1 }
    for (r in rules) {
      if (index(rules[r], "|MODE=") && index(rules[r], "|ATTR==QuelmUsb|") == 0) {
        printf "line %d: access without the programmer'"'"'s product string\n", r > "/dev/stderr"; bad = 1
      }
    }
    split("6001 6010 6011 6014 6015", p, " ")
    for (i in p) {
      found = 0
      for (r in rules) {
        s = rules[r]
        if (index(s, "|ATTR==0403|") == 0 && index(s, "ATTRS==0403|") == 0) continue
        if (index(s, "==" p[i] "|") && index(s, "|ATTR==QuelmUsb|") && index(s, "|MODE=0660|") && index(s, "|GROUP=plugdev|") && index(s, "|TAG+=uaccess|")) found = 1
      }
      if (!found) { printf "no access rule for 0403:%s\n", p[i] > "/dev/stderr"; bad = 1 }
    }
    exit bad
  }' "$1"
}

if [ "${1:-}" = "--self-test" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  here=$(dirname "$0")
  good="$here/60-terval-quelmusb.rules"
  # Each broken copy must be refused.
  sed 's/MODE="0660"/MODE="rw"/' "$good" > "$tmp/mode"
  sed 's/GOTO="terval_quelmusb_end"/GOTO="nowhere"/' "$good" > "$tmp/goto"
  sed '/6014/d' "$good" > "$tmp/product"
  sed 's/TAG+="uaccess"/TAG+="uaccess/' "$good" > "$tmp/quote"
  sed 's/SUBSYSTEM!=/SUBSYTEM!=/' "$good" > "$tmp/key"
  sed '/6010/s/ ATTR{product}=="QuelmUsb",//' "$good" > "$tmp/anyftdi"
  for f in mode goto product quote key anyftdi; do
    if check "$tmp/$f" 2>/dev/null; then
      echo "checker accepted a broken rule file ($f)" >&2
      exit 1
    fi
  done
  check "$good"
  echo "udev rule checker: all broken copies refused"
  exit 0
fi

check "$1"
echo "udev rules ok: $1"
