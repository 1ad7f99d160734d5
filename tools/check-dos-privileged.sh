#!/usr/bin/env bash
# Fails when the DOS viewer's code holds an instruction that a program
# under a V86 memory manager (EMM386 and the like, a multitasking system's
# DOS box) may not run: control, debug and test register moves, the
# descriptor table and task register loads, LMSW, CLTS, cache and TLB
# flushes, HLT, model-specific registers, LOADALL; the stores of those
# registers that fault under UMIP (SMSW, SGDT, SIDT, SLDT, STR); and the
# protected-mode-only LAR, LSL, VERR, VERW and ARPL. The code is decoded as
# 16-bit code, which is how the processor runs it (operand and address
# size prefixes select the 32-bit forms), symbol names left out.
# Usage: check-dos-privileged.sh FILE...  (the linked viewer, or objects)
set -euo pipefail
bad=0
# objdump names the debug registers %db0 to %db7.
pattern='^(lgdt|lidt|lldt|ltr|lmsw|clts|invd|wbinvd|invlpg|hlt|rdmsr|wrmsr|loadall|smsw|sgdt|sidt|sldt|str|lar|lsl|verr|verw|arpl)[lw]?( |$)|%(cr|db|dr|tr)[0-9]'
for f in "$@"; do
  found=$(objdump -d -m i8086 --no-show-raw-insn "$f" |
    awk -F'\t' -v p="$pattern" 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
      sub(/ *<[^>]*>/, "", $2)
      if ($2 ~ p) print $1 " " $2
    }')
  if [ -n "$found" ]; then
    echo "$f: privileged instructions:" >&2
    echo "$found" | head -20 >&2
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "DOS code: $# files, no privileged instruction"
exit $bad
