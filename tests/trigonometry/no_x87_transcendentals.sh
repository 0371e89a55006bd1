#!/bin/sh
# Fails when one of the programs given holds an x87 transcendental instruction (FSIN, FCOS,
# FSINCOS, FPTAN, FPATAN), whose last bits differ from processor to processor, or calls the C
# library's extended-precision trigonometric functions, which use them; and fails as well when the
# programs cannot be read (no objdump, or objdump failing), rather than finding nothing.
[ "$#" -gt 0 ] || { echo "no program given"; exit 1; }
command -v objdump >/dev/null || { echo "objdump is missing (Debian's binutils)"; exit 1; }
status=0
for program in "$@"; do
    code=$(objdump -d --no-show-raw-insn "$program") && symbols=$(objdump -T "$program") || {
        echo "objdump cannot read $program"
        exit 1
    }
    [ -n "$code" ] || { echo "objdump shows no code in $program"; exit 1; }
    instructions=$(printf '%s\n' "$code" |
        grep -E '[[:space:]](fsin|fcos|fsincos|fptan|fpatan)([[:space:]]|$)')
    calls=$(printf '%s\n' "$symbols" | grep -wE '(sinl|cosl|sincosl|tanl|atanl|atan2l)')
    if [ -n "$instructions$calls" ]; then
        echo "$program:"
        printf '%s\n' "$instructions" "$calls" | grep -v '^$' | head -n 5
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "none in: $*"
exit "$status"
