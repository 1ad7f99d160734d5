# What the privileged-instruction check must refuse: big real mode's own
# steps (LGDT, CR0 and back), and others that a V86 monitor traps.
        .code16
        .text
        .globl  privileged
privileged:
        lgdtl   %cs:(%bx)
        mov     %cr0, %eax
        mov     %eax, %cr0
        smsw    %ax
        clts
        mov     %dr7, %eax
        wbinvd
        hlt
        retl
        .section .note.GNU-stack,"",@progbits
