#!/usr/bin/env bash
# The folders of src/ form a stack: an include may name its own folder, a
# folder of the same rank or a lower one, never a higher one. The three
# programs' folders (app, stats, wms) share the same rank and include none
# of the others: what they share lies lower. The FastCGI program (fcgi)
# stands on both the picture's and the numbers' folders.
#   layering.sh SRC_DIR
set -euo pipefail
src=$1
declare -A rank=([util]=0 [cgi]=0 [params]=1 [lightning]=2 [render]=3 [overlay]=4 [request]=4
                 [app]=5 [stats]=5 [wms]=5 [fcgi]=6)
declare -A program=([app]=1 [stats]=1 [wms]=1)
fail=0
for dir in "$src"/*/; do
  from=$(basename "$dir")
  if [ -z "${rank[$from]+x}" ]; then
    echo "FAIL: src/$from has no place in the stack (tests/support/layering.sh)" >&2
    fail=1
    continue
  fi
  while IFS=: read -r file line; do
    to=${line#*\"}
    to=${to%%/*}
    [ -n "${rank[$to]+x}" ] || continue
    if ((rank[$to] > rank[$from])); then
      echo "FAIL: ${file#"$src"/} includes $to/, which lies above $from/" >&2
      fail=1
    elif [ "$to" != "$from" ] && [ -n "${program[$from]+x}" ] && [ -n "${program[$to]+x}" ]; then
      echo "FAIL: ${file#"$src"/} includes $to/, the other program's folder" >&2
      fail=1
    fi
  done < <(grep -H '^#include "' "$dir"*.h "$dir"*.cpp 2>/dev/null || true)
done
((fail == 0)) && echo "src/ is a stack"
exit $fail
