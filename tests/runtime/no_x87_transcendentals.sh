#!/bin/sh
# Fails when one of the programs given holds an x87 transcendental instruction (FSIN, FCOS,
# FSINCOS, FPTAN, FPATAN), whose last bits differ from processor to processor, or calls the C
# library's extended-precision trigonometric functions, which use them.
status=0
for program in "$@"; do
    instructions=$(objdump -d --no-show-raw-insn "$program" |
        grep -E '[[:space:]](fsin|fcos|fsincos|fptan|fpatan)([[:space:]]|$)')
    calls=$(objdump -T "$program" | grep -wE '(sinl|cosl|sincosl|tanl|atanl|atan2l)')
    if [ -n "$instructions$calls" ]; then
        echo "$program:"
        printf '%s\n' "$instructions" "$calls" | grep -v '^$' | head -n 5
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "none in: $*"
exit "$status"
