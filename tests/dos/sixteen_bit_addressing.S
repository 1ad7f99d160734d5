# What the DOS addressing check must refuse: a string instruction and a
# memory operand with 16-bit registers, which wrap at 64 KB.
        .code16
        .text
        .globl  wraps
wraps:
        rep stosb
        mov     (%bx), %ax
        retl
        .section .note.GNU-stack,"",@progbits
