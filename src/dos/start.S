# Entry and the few routines that must be written in machine terms: the
# viewer's start-up before any C++ runs, the XMS driver's far calls, the
# stack switch around program execution, and the mouse driver's event
# routine. Nothing here needs more than real mode or V86 allows. Written
# for an 8086 up to the processor check, so that older machines get the
# message instead of a crash.
        .code16
        .section .settings, "a"
# Values that the tools fill in when they write an executable; read by
# the C++ side as folio_settings_block (see settings.h). Their layout is
# fixed: the writer finds them at the start of the viewer's code.
        .globl folio_settings_block
folio_settings_block:
        .ascii "FOLIODOS"           # magic the writer checks
        .word 1                     # layout version
        .word folio_dos_entry       # entry offset (the header's IP)
        .word __bss_end             # end of the viewer's memory image
        .word __stack_top           # top of the start-up stack (SP)
        .word 0                     # page_count
        .word 0                     # linked_page_count
        .word 0                     # paragraph of the TextArea  (relocated)
        .word 0                     # paragraph of the PageDirectory (relocated)
        .word 0                     # paragraph of the LinkArea  (relocated)
        .word 0                     # paragraph of the history buffer (relocated)
        .long 0                     # text size when the text follows the load image
        .word 0                     # reserved

        .section .text.entry, "ax"
        .globl folio_dos_entry
folio_dos_entry:
        # DS = ES = the program segment prefix; CS = SS = the image.
        mov     %ds, %cs:dos_psp_segment
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        cld
        # DOS 1 ends by the terminate instruction at the prefix's start.
        mov     $0x30, %ah
        int     $0x21
        cmp     $2, %al
        jae     1f
        pushw   %cs:dos_psp_segment
        pushw   $0
        lret
1:      # A 386: on an 8086 bits 12-15 of FLAGS stay set, on a 286 in real
        # mode they stay clear; only a 386 or later lets both be written.
        # The flags as DOS gave them come back afterwards: the test leaves
        # interrupts off and NT set.
        pushf
        pushf
        pop     %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      2f
        or      $0xF000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        test    $0xF000, %ax
        jnz     3f
2:      mov     $no_386_message, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21
3:      popf
        # From here on 32-bit registers exist; compiled code assumes the
        # upper halves of ESP and EBP are 0.
        movzwl  %sp, %esp
        xor     %ebp, %ebp
        # .bss: DOS loads the file's zeros there, but a run of the viewer
        # from a file with other bytes must not see them.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        # Static constructors, in order.
        mov     $__init_array_start, %si
4:      cmp     $__init_array_end, %si
        jae     5f
        push    %si
        calll   *(%si)
        pop     %si
        add     $4, %si
        jmp     4b
5:      calll   dos_main
        mov     $0x4C00, %ax
        int     $0x21

        # Data, never decoded as code (the privileged-instruction check
        # reads every byte of the code sections as instructions).
        .section .rodata
no_386_message:
        .ascii  "Ce programme demande un processeur 386 ou plus r\x82" "cent.\r\n$"

# Around a call from C with a Regs* argument: every 32-bit register and
# segment register kept (a BIOS or driver may clobber the upper halves),
# the pointer in BX and on the stack, and the C caller's return.
        .macro  SAVE_CALLER
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        movl    44(%esp), %ebx
        push    %bx
        .endm

        .macro  RETURN_TO_CALLER
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
        cld
        retl
        .endm

        .text
# void dos_xms(Regs* r): a call of the XMS driver's entry point with AX,
# BX, DX and SI from *r and DS our segment (a move's structure lies in
# it); AX, BX and DX come back into *r.
        .globl dos_xms
dos_xms:
        SAVE_CALLER
        mov     0(%bx), %ax
        mov     6(%bx), %dx
        mov     8(%bx), %si
        mov     2(%bx), %bx
        lcall   *%cs:dos_xms_entry
        mov     %sp, %bp
        mov     (%bp), %di
        mov     %ax, 0(%di)
        mov     %bx, 2(%di)
        mov     %dx, 6(%di)
        add     $2, %sp
        RETURN_TO_CALLER

# The driver's entry point, offset then segment (int 2Fh, 4310h).
        .globl dos_xms_entry
dos_xms_entry:  .word 0, 0

# uint16_t dos_exec_raw(uint32_t path, uint32_t block): DOS load and
# execute (4B00h) with DS:path and ES:block in our segment. Returns 0 or
# DOS's error code. Only memory survives the call: the stack position is
# kept in our code segment and put back with interrupts off.
        .globl dos_exec_raw
dos_exec_raw:
        push    %ebp
        mov     %esp, %ebp
        push    %ebx
        push    %esi
        push    %edi
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     8(%ebp), %edx
        mov     12(%ebp), %ebx
        mov     %ss, %cs:exec_saved_ss
        mov     %esp, %cs:exec_saved_esp
        mov     $0x4B00, %ax
        int     $0x21
        cli
        mov     %cs:exec_saved_ss, %ss
        mov     %cs:exec_saved_esp, %esp
        sti
        jc      8f
        xor     %ax, %ax
8:      movzwl  %ax, %eax
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        cld
        retl

exec_saved_ss:  .word 0
exec_saved_esp: .long 0

# The mouse driver's event routine, called far with AX = condition,
# BX = buttons, CX = x, DX = y and DS unknown. It runs on a stack of its
# own: the driver's may be small and the viewer's may be anywhere in a
# wait. C++: void dos_mouse_event(uint16_t buttons, uint16_t x, uint16_t y).
        .globl dos_mouse_entry
dos_mouse_entry:
        pushfl
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     %ss, %cs:mouse_saved_ss
        mov     %esp, %cs:mouse_saved_esp
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %ss
        mov     $mouse_stack_top, %esp
        cld
        movzwl  %dx, %edx
        movzwl  %cx, %ecx
        movzwl  %bx, %ebx
        push    %edx
        push    %ecx
        push    %ebx
        calll   dos_mouse_event
        add     $12, %esp
        mov     %cs:mouse_saved_ss, %ss
        mov     %cs:mouse_saved_esp, %esp
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
        popfl
        lret

mouse_saved_ss:  .word 0
mouse_saved_esp: .long 0

        .globl dos_psp_segment
dos_psp_segment: .word 0

# Interrupt 23h (Ctrl+Break, Ctrl+C) while the viewer runs: DOS goes on
# with the call in which it saw the break. The viewer's own keys come
# through the BIOS, so a break ends nothing and loses nothing. A RETF 2
# with CF clear says so to every DOS (one takes an IRET with the stored
# CF set for an end); interrupts stay on, as an IRET would leave them.
        .globl dos_break_entry
dos_break_entry:
        sti
        clc
        lret    $2

# Interrupt 24h, a critical error (drive not ready, read error), with
# AH = what DOS allows, DI = the error, and on the stack DOS's return, the
# registers of the failed call (AX BX CX DX SI DI BP DS ES) and the return
# to its caller. A call of another program (a child's: its CS is not ours)
# goes to the handler that DOS had before us, as if we were not there.
# Our own call fails, so that the viewer's error path runs: with Fail
# (AL = 3) where DOS allows it (3.1 and later, AH bit 3); else, as DOS 2
# and 3.0 know no Fail, by going back to the caller of interrupt 21h with
# CF set and the DOS error code in AX. DOS is then in order again from its
# next call above 0Ch.
        .globl dos_critical_entry
dos_critical_entry:
        push    %bp
        mov     %sp, %bp
        push    %ax
        mov     %cs, %ax
        cmp     %ax, 28(%bp)
        pop     %ax
        pop     %bp
        jne     3f
        cmpb    $0, %cs:dos_fail_allowed
        je      1f
        test    $0x08, %ah
        jz      1f
        mov     $3, %al
        iret
1:      mov     %di, %cs:critical_code
        add     $6, %sp
        pop     %ax
        pop     %bx
        pop     %cx
        pop     %dx
        pop     %si
        pop     %di
        pop     %bp
        pop     %ds
        pop     %es
        movzbw  %cs:critical_code, %ax
        add     $0x13, %ax
        push    %bp
        mov     %sp, %bp
        orb     $1, 6(%bp)
        pop     %bp
        iret
3:      ljmp    *%cs:dos_saved_int24

critical_code:  .word 0
# DOS 3.1 or later: set once at start-up.
        .globl dos_fail_allowed
dos_fail_allowed: .byte 0
        .balign 2
# The vectors as the viewer found them, offset then segment.
        .globl dos_saved_int23, dos_saved_int24
dos_saved_int23: .word 0, 0
dos_saved_int24: .word 0, 0

        .bss
        .balign 16
mouse_stack:
        .space  512
mouse_stack_top:

# void dos_intNN(Regs* r): interrupt NN with AX, BX, CX, DX, SI, DI, DS
# and ES from *r, which gets them back with FLAGS after the call. Every
# 32-bit register is kept: a BIOS may clobber the upper halves.
        .macro  INTCALL name, number
        .text
        .globl  \name
\name:
        SAVE_CALLER
        mov     0(%bx), %ax
        mov     4(%bx), %cx
        mov     6(%bx), %dx
        mov     8(%bx), %si
        mov     10(%bx), %di
        mov     14(%bx), %es
        pushw   12(%bx)
        mov     2(%bx), %bx
        pop     %ds
        int     $\number
        push    %ds
        push    %bx
        pushf
        mov     %cs, %bx
        mov     %bx, %ds
        mov     %sp, %bp
        mov     6(%bp), %bx
        mov     %ax, 0(%bx)
        mov     2(%bp), %ax
        mov     %ax, 2(%bx)
        mov     %cx, 4(%bx)
        mov     %dx, 6(%bx)
        mov     %si, 8(%bx)
        mov     %di, 10(%bx)
        mov     4(%bp), %ax
        mov     %ax, 12(%bx)
        mov     %es, 14(%bx)
        mov     0(%bp), %ax
        mov     %ax, 16(%bx)
        add     $8, %sp
        RETURN_TO_CALLER
        .endm

        INTCALL dos_int10, 0x10
        INTCALL dos_int16, 0x16
        INTCALL dos_int21, 0x21
        INTCALL dos_int2f, 0x2F
        INTCALL dos_int33, 0x33

        .section .note.GNU-stack,"",@progbits
