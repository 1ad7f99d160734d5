# FEEDER.COM: the DOSBox suite's resident key feeder. Installed before the
# viewer runs, it watches the viewer's calls of the BIOS keyboard service
# (interrupt 16h). Whenever the viewer waits with an empty keyboard buffer,
# it appends the 4,000 bytes of the text buffer and the count of beeps so
# far (a word: BIOS teletype calls of BEL, interrupt 10h) to DUMP.BIN and
# puts the
# next step of KEYS.BIN into the BIOS buffer (function 05h); when the steps
# are used up it ends the viewer instead.
#
# The mouse driver is hidden from the viewer (a null vector 33h), as
# `folio play --no-mouse` has none, unless option R keeps it. A step of
# count 0xFF is a mouse step: the test's host moves and clicks DOSBox's
# mouse once the screen before it is dumped, and the next dump is the
# first wait after a press.
#
# KEYS.BIN: steps one after the other, each a count byte n and n key words.
# A wait is a blocking read (00h) with nothing buffered, or the second of
# two status calls (01h) in a row that find nothing: the viewer's flush of
# typed-ahead keys makes one such call alone, its wait loop several. Only
# calls from the viewer itself count (code segment = its prefix + 10h).
#
# Options on the command line, for the benchmarks and the memory cases:
#   R       keep the mouse driver (see above)
#   T       no dumps; the time of each wait (and of the install, first),
#           kept in memory and written to TICKS.BIN at the end: 10 bytes
#           each, the BIOS tick count, the timer's count within the tick
#           (channel 0, set to mode 2 so that it counts 65536 down to 1
#           once a tick), 1 when the tick's interrupt was still pending,
#           and the viewer's FLAGS at its call
#   S       at the end, the first 8 KB of the viewer's stack segment go to
#           STACK.BIN (how deep its stack went)
#   W       first keep the processor busy for three seconds: DOSBox's
#           cycles=max reaches its speed only after a while
#   M hhhh  stay resident so large that hhhh paragraphs (hex) stay free
#           behind us, for the next program and its environment
#   B       DOS with BREAK=ON, which DOSBox's is not: a key word 0 in
#           KEYS.BIN (the BIOS's code for Ctrl+Break) is a break that DOS
#           notes, and the viewer's next call of interrupt 21h sees it, as
#           DOS does: interrupt 23h on the caller's stack with its
#           registers; an IRET goes on with the call, a RETF with CF set
#           ends the program
#   E hh    a critical error at the viewer's first call of DOS function hh
#           (hex), which DOSBox never raises: interrupt 24h as DOS calls it
#           (drive C: not ready, a read in the data area; Fail, Retry and
#           Ignore allowed from DOS 3.1 on), then what the answer asks:
#           Ignore and Retry go on with the call, Fail fails it (CF, AX 53h),
#           Abort (or a Fail that DOS does not allow) ends the program
#   P hh    with B: a break that DOS notes during the viewer's first call
#           of function hh (hex), after that call's own check, so that the
#           viewer's next call sees it: P 4B, while a program runs
#   C hh    as E, at the first call of function hh by another program
#           than the viewer (one that it starts)
#   K       our own handler of interrupt 23h in place before the viewer
#           starts, as a command interpreter's: it asks DOS to end the
#           program (RETF with CF set)
#   H       our own handler of interrupt 24h, in place before the viewer
#           starts: it notes that it was called and answers Fail
#   Q       install nothing: write to MOUSE.BIN whether the resident
#           feeder's driver still holds a routine of the viewer (1 or 0),
#           and to CRIT.BIN whether its H handler was called
        .code16
        .text
        .globl  _start
_start:
        jmp     install

old16:          .long 0
old10:          .long 0
beeps:          .word 0
old33:          .long 0
viewer_routine: .long 0
click_state:    .byte 0
pressed:        .byte 0
mouse_mode:     .byte 0
keys_pos:       .word keys
keys_end:       .word keys
empties:        .byte 0
saved_ax:       .word 0
saved_ss:       .word 0
saved_sp:       .word 0
ticks_mode:     .byte 0
stack_mode:     .byte 0
ticks_pos:      .word 0
dump_name:      .asciz "DUMP.BIN"
ticks_name:     .asciz "TICKS.BIN"
stack_name:     .asciz "STACK.BIN"
keys_name:      .asciz "KEYS.BIN"
mouse_name:     .asciz "MOUSE.BIN"
old21:          .long 0
dos_mode:       .byte 0
break_pending:  .byte 0
crit_armed:     .byte 0
program_break:  .byte 0
break_function: .byte 0
child_armed:    .byte 0
child_function: .byte 0
crit_seen:      .byte 0
crit_name:      .asciz "CRIT.BIN"
crit_function:  .byte 0
routine_held:   .byte 0
answer:         .byte 0
break_sp:       .word 0
after_sp:       .word 0
after_flags:    .word 0
# What a critical error names as the device: a block device's header.
fake_device:    .long -1
                .word 0

hook:
        cmp     $0x01, %ah
        je      status
        cmp     $0x11, %ah
        je      status
        cmp     $0x00, %ah
        je      read
        cmp     $0x10, %ah
        je      read
        ljmp    *%cs:old16

status:
        push    %bp
        mov     %sp, %bp
        call    from_viewer
        jne     plain
        mov     %ax, %cs:saved_ax
        pushf
        lcall   *%cs:old16
        jnz     status_key
        incb    %cs:empties
        cmpb    $2, %cs:empties
        jb      status_empty
        call    do_wait
        mov     %cs:saved_ax, %ax
        pushf
        lcall   *%cs:old16
        jnz     status_key
status_empty:
        orw     $0x40, 6(%bp)
        pop     %bp
        iret
status_key:
        movb    $0, %cs:empties
        andw    $0xFFBF, 6(%bp)
        pop     %bp
        iret
plain:
        pop     %bp
        ljmp    *%cs:old16

read:
        push    %bp
        mov     %sp, %bp
        call    from_viewer
        jne     plain
        movb    $0, %cs:empties
        mov     %ax, %cs:saved_ax
        inc     %ah
        pushf
        lcall   *%cs:old16
        jnz     1f
        call    do_wait
1:      mov     %cs:saved_ax, %ax
        pop     %bp
        ljmp    *%cs:old16

# Interrupt 10h: counts the beeps.
hook10:
        cmp     $0x0E, %ah
        jne     1f
        cmp     $0x07, %al
        jne     1f
        incw    %cs:beeps
1:      ljmp    *%cs:old10

# Interrupt 33h, with the mouse driver kept (option R): the viewer's event
# routine is registered behind ours, which notes the presses.
hook33:
        or      %ax, %ax
        jnz     2f
        movb    $0, %cs:routine_held
2:      cmp     $0x000C, %ax
        jne     1f
        movb    $1, %cs:routine_held
        mov     %dx, %cs:viewer_routine
        mov     %es, %cs:viewer_routine + 2
        push    %es
        push    %dx
        push    %cs
        pop     %es
        mov     $mouse_routine, %dx
        pushf
        lcall   *%cs:old33
        pop     %dx
        pop     %es
        iret
1:      ljmp    *%cs:old33

# Called far by the driver: AX the condition, bit 1, 3 or 5 a press.
mouse_routine:
        test    $0x2A, %ax
        jz      1f
        movb    $1, %cs:pressed
1:      lcall   *%cs:viewer_routine
        lret

# Interrupt 21h with B or E: DOS's break check and critical errors.
hook21:
        cmpb    $0, %cs:break_pending
        jne     2f
        cmpb    $0, %cs:crit_armed
        je      9f
        cmp     %cs:crit_function, %ah
        je      2f
9:      cmpb    $0, %cs:program_break
        je      11f
        cmp     %cs:break_function, %ah
        je      2f
11:     cmpb    $0, %cs:child_armed
        je      1f
        cmp     %cs:child_function, %ah
        je      12f
1:      ljmp    *%cs:old21
        # A program's call: neither the viewer's nor ours.
12:     push    %bp
        mov     %sp, %bp
        call    viewer_call
        je      13f
        push    %ax
        mov     %cs, %ax
        cmp     4(%bp), %ax
        pop     %ax
13:     pop     %bp
        je      1b
        movb    $0, %cs:child_armed
        jmp     critical_body
2:      push    %bp
        mov     %sp, %bp
        call    viewer_call
        pop     %bp
        jne     1b
        cmpb    $0, %cs:program_break
        je      10f
        cmp     %cs:break_function, %ah
        jne     10f
        movb    $0, %cs:program_break
        movb    $1, %cs:break_pending
        jmp     1b
10:     cmpb    $0, %cs:break_pending
        je      critical
        movb    $0, %cs:break_pending
        mov     %sp, %cs:break_sp
        int     $0x23
        mov     %sp, %cs:after_sp
        pushf
        popw    %cs:after_flags
        push    %ax
        mov     %cs:after_sp, %ax
        cmp     %cs:break_sp, %ax
        pop     %ax
        je      hook21
        add     $2, %sp
        testb   $1, %cs:after_flags
        jz      hook21
        mov     $0x4C00, %ax
        jmp     1b

critical:
        movb    $0, %cs:crit_armed
critical_body:
        push    %es
        push    %ds
        push    %bp
        push    %di
        push    %si
        push    %dx
        push    %cx
        push    %bx
        push    %ax
        # Fail, Retry and Ignore exist from DOS 3.10 on.
        mov     $0x3000, %ax
        pushf
        lcall   *%cs:old21
        mov     $0x3E, %bh
        cmp     $3, %al
        ja      3f
        jb      4f
        cmp     $10, %ah
        jae     3f
4:      mov     $0x06, %bh
3:      mov     %bh, %ah
        mov     $2, %al
        mov     $2, %di
        push    %cs
        pop     %bp
        mov     $fake_device, %si
        int     $0x24
        mov     %al, %cs:answer
        pop     %ax
        pop     %bx
        pop     %cx
        pop     %dx
        pop     %si
        pop     %di
        pop     %bp
        pop     %ds
        pop     %es
        cmpb    $2, %cs:answer
        jb      1b
        je      5f
        cmpb    $3, %cs:answer
        jne     5f
        # Fail, where DOS 3.1 and later allow it.
        push    %ax
        mov     $0x3000, %ax
        pushf
        lcall   *%cs:old21
        cmp     $3, %al
        ja      6f
        jb      7f
        cmp     $10, %ah
        jb      7f
6:      pop     %ax
        mov     $0x53, %ax
        push    %bp
        mov     %sp, %bp
        orb     $1, 6(%bp)
        pop     %bp
        iret
7:      pop     %ax
5:      mov     $0x4C00, %ax
        jmp     1b

# ZF set when the caller of interrupt 21h (CS at 4(%bp)) is the viewer;
# the current program asked through DOS's entry, not ours.
viewer_call:
        push    %ax
        push    %bx
        mov     $0x62, %ah
        pushf
        lcall   *%cs:old21
        add     $0x10, %bx
        cmp     4(%bp), %bx
        pop     %bx
        pop     %ax
        ret

# Option K's handler of interrupt 23h.
own23:
        stc
        lret

# Option H's handler of interrupt 24h.
own24:
        movb    $1, %cs:crit_seen
        mov     $3, %al
        iret

# ZF set when the interrupted code (CS at 4(%bp)) is the current program's
# first segment behind its prefix.
from_viewer:
        push    %ax
        push    %bx
        mov     $0x62, %ah
        int     $0x21
        add     $0x10, %bx
        cmp     4(%bp), %bx
        pop     %bx
        pop     %ax
        ret

do_wait:
        pusha
        push    %ds
        push    %es
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ss, saved_ss
        mov     %sp, saved_sp
        cli
        mov     %ax, %ss
        mov     $stack_top, %sp
        sti
        # Within a mouse step (count 0xFF) no wait counts until the driver
        # reported a press and the viewer came back to wait after it.
        mov     keys_pos, %si
        cmp     keys_end, %si
        jae     7f
        cmpb    $0xFF, (%si)
        jne     7f
        cmpb    $1, click_state
        jb      7f
        ja      9f
        cmpb    $0, pressed
        je      5f
        # The viewer looks for a key before it takes the click, and again
        # before it shows what the click did: a run of empty calls, which
        # only its wait loop makes, is the wait after the click.
        movb    $2, click_state
        movb    $0, empties
        jmp     5f
9:      cmpb    $kSettled, empties
        jb      5f
        movb    $0, click_state
        incw    keys_pos
7:      cmpb    $0, ticks_mode
        je      6f
        # Only the time, in memory: no I/O between two waits.
        call    record_time
        jmp     2f
6:      call    dump_screen
2:      # The next step, or the end.
        mov     keys_pos, %si
        cmp     keys_end, %si
        jae     finish
        cmpb    $0xFF, (%si)
        jne     1f
        movb    $1, click_state
        movb    $0, pressed
        jmp     5f
1:      lodsb
        xor     %ch, %ch
        mov     %al, %cl
        jcxz    3f
4:      push    %cx
        lodsw
        mov     %ax, %cx
        or      %ax, %ax
        jnz     8f
        movb    $1, break_pending
8:
        mov     $0x05, %ah
        pushf
        lcall   *old16
        pop     %cx
        loop    4b
3:      mov     %si, keys_pos
5:      cli
        mov     saved_ss, %ss
        mov     saved_sp, %sp
        sti
        pop     %es
        pop     %ds
        popa
        ret

# Appends the text buffer of the current mode and the beeps so far to
# DUMP.BIN. DS = CS.
dump_screen:
        mov     $0x3D01, %ax
        mov     $dump_name, %dx
        int     $0x21
        jc      1f
        mov     %ax, %bx
        mov     $0x4202, %ax
        xor     %cx, %cx
        xor     %dx, %dx
        int     $0x21
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     $0xB800, %ax
        cmpb    $7, 0x49
        jne     2f
        mov     $0xB000, %ax
2:      mov     %ax, %ds
        mov     $0x40, %ah
        mov     $4000, %cx
        xor     %dx, %dx
        int     $0x21
        pop     %ds
        mov     $0x40, %ah
        mov     $2, %cx
        mov     $beeps, %dx
        int     $0x21
        mov     $0x3E00, %ax
        int     $0x21
1:      ret

finish:
        cmpb    $0, ticks_mode
        je      7f
        mov     $ticks_name, %dx
        mov     keys_end, %si
        mov     ticks_pos, %cx
        sub     %si, %cx
        push    %ds
        call    write_file
7:      cmpb    $0, stack_mode
        je      8f
        mov     $stack_name, %dx
        xor     %si, %si
        mov     $0x2000, %cx
        pushw   saved_ss
        call    write_file
8:      mov     $0x4C00, %ax
        int     $0x21

# Appends the time to the ticks kept, while there is room. DS = CS.
record_time:
        mov     ticks_pos, %di
        mov     keys_end, %bx
        add     $kTickRoom, %bx
        cmp     %bx, %di
        jae     1f
        pushf
        cli
        mov     $0x00, %al
        out     %al, $0x43
        in      $0x40, %al
        mov     %al, %cl
        in      $0x40, %al
        mov     %al, %ch
        push    %ds
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     0x6C, %ax
        mov     0x6E, %dx
        pop     %ds
        mov     %ax, (%di)
        mov     %dx, 2(%di)
        mov     %cx, 4(%di)
        mov     $0x0A, %al
        out     %al, $0x20
        in      $0x20, %al
        and     $1, %ax
        mov     %ax, 6(%di)
        popf
        # The caller's FLAGS, in its interrupt frame (none at the install).
        xor     %ax, %ax
        cmpw    $0, saved_ss
        je      2f
        push    %ds
        mov     saved_ss, %ds
        mov     %ds:6(%bp), %ax
        pop     %ds
2:      mov     %ax, 8(%di)
        add     $10, %di
        mov     %di, ticks_pos
1:      ret

# Creates the file named at DS:DX and writes CX bytes from (segment on the
# stack):SI into it; pops the segment.
write_file:
        push    %cx
        push    %si
        mov     $0x3C00, %ax
        xor     %cx, %cx
        int     $0x21
        pop     %dx
        pop     %cx
        jc      9f
        mov     %ax, %bx
        push    %ds
        mov     %sp, %bp
        mov     4(%bp), %ds
        mov     $0x40, %ah
        int     $0x21
        pop     %ds
        mov     $0x3E00, %ax
        int     $0x21
9:      ret     $2

        .balign 16
stack:
        .space  512
stack_top:

install:
        # Options: letters, and M, E and C with their hex numbers.
        mov     $0x81, %si
        xor     %bx, %bx
        xor     %ch, %ch
        mov     0x80, %cl
10:     or      %cx, %cx
        jz      13f
        lodsb
        dec     %cx
        and     $0xDF, %al
        cmp     $'T', %al
        jne     11f
        movb    $1, ticks_mode
        jmp     10b
11:     cmp     $'R', %al
        jne     21f
        movb    $1, mouse_mode
        jmp     10b
21:     cmp     $'W', %al
        jne     19f
        call    busy
        jmp     10b
19:     cmp     $'S', %al
        jne     12f
        movb    $1, stack_mode
        jmp     10b
12:     cmp     $'M', %al
        jne     24f
        call    parse_hex
        mov     %bx, leave_free
        jmp     10b
24:     cmp     $'E', %al
        jne     25f
        call    parse_hex
        mov     %bl, crit_function
        movb    $1, crit_armed
        movb    $1, dos_mode
        jmp     10b
25:     cmp     $'B', %al
        jne     28f
        movb    $1, dos_mode
        jmp     10b
28:     cmp     $'P', %al
        jne     30f
        call    parse_hex
        mov     %bl, break_function
        movb    $1, program_break
        jmp     10b
30:     cmp     $'C', %al
        jne     31f
        call    parse_hex
        mov     %bl, child_function
        movb    $1, child_armed
        movb    $1, dos_mode
        jmp     10b
31:     cmp     $'K', %al
        jne     32f
        movw    $own23, 0x0E
        mov     %cs, 0x10
        jmp     10b
32:     cmp     $'H', %al
        jne     26f
        # DOS puts back the vector kept in our prefix as we go resident.
        movw    $own24, 0x12
        mov     %cs, 0x14
        jmp     10b
26:     cmp     $'Q', %al
        jne     10b
        jmp     query
13:     mov     $0x3D00, %ax
        mov     $keys_name, %dx
        int     $0x21
        jc      no_keys
        mov     %ax, %bx
        mov     $0x3F00, %ax
        mov     $0x8000, %cx
        mov     $keys, %dx
        int     $0x21
        jc      no_keys
        add     $keys, %ax
        mov     %ax, keys_end
        mov     $0x3E00, %ax
        int     $0x21
        # An empty DUMP.BIN.
        mov     $0x3C00, %ax
        xor     %cx, %cx
        mov     $dump_name, %dx
        int     $0x21
        jc      no_keys
        mov     %ax, %bx
        mov     $0x3E00, %ax
        int     $0x21
        mov     $0x3516, %ax
        int     $0x21
        mov     %bx, old16
        mov     %es, old16 + 2
        mov     $0x2516, %ax
        mov     $hook, %dx
        int     $0x21
        mov     $0x3510, %ax
        int     $0x21
        mov     %bx, old10
        mov     %es, old10 + 2
        mov     $0x2510, %ax
        mov     $hook10, %dx
        int     $0x21
        cmpb    $0, mouse_mode
        je      22f
        mov     $0x3533, %ax
        int     $0x21
        mov     %bx, old33
        mov     %es, old33 + 2
        mov     $0x2533, %ax
        mov     $hook33, %dx
        int     $0x21
        jmp     23f
22:     push    %ds
        xor     %dx, %dx
        mov     %dx, %ds
        mov     $0x2533, %ax
        int     $0x21
        pop     %ds
23:     cmpb    $0, dos_mode
        je      27f
        mov     $0x3521, %ax
        int     $0x21
        mov     %bx, old21
        mov     %es, old21 + 2
        mov     $0x2521, %ax
        mov     $hook21, %dx
        int     $0x21
27:
        # Resident: the code, the keys and room for the ticks.
        mov     keys_end, %dx
        mov     %dx, ticks_pos
        cmpb    $0, ticks_mode
        je      17f
        push    %dx
        mov     $0x34, %al
        out     %al, $0x43
        xor     %al, %al
        out     %al, $0x40
        out     %al, $0x40
        call    record_time
        pop     %dx
        add     $kTickRoom, %dx
17:     add     $15, %dx
        shr     $4, %dx
        mov     leave_free, %ax
        or      %ax, %ax
        jz      18f
        # What stays free behind us is our prefix's top, less us and the
        # free block's own header paragraph.
        mov     0x02, %bx
        mov     %cs, %cx
        sub     %cx, %bx
        dec     %bx
        sub     %ax, %bx
        jb      no_keys
        cmp     %dx, %bx
        jb      no_keys
        mov     %bx, %dx
18:     mov     $0x3100, %ax
        int     $0x21
no_keys:
        mov     $0x4C01, %ax
        int     $0x21

# A hex number from DS:SI (CX bytes left) into BX, leading blanks skipped.
parse_hex:
        xor     %bx, %bx
14:     jcxz    29f
        mov     (%si), %al
        cmp     $' ', %al
        jne     15f
        inc     %si
        dec     %cx
        or      %bx, %bx
        jz      14b
        jmp     29f
15:     sub     $'0', %al
        cmp     $10, %al
        jb      16f
        add     $'0', %al
        and     $0xDF, %al
        sub     $'A', %al
        cmp     $6, %al
        jae     29f
        add     $10, %al
16:     shl     $4, %bx
        or      %al, %bl
        inc     %si
        dec     %cx
        jmp     14b
29:     ret

# Option Q: the resident copy is where vector 16h points, at our offsets.
query:
        mov     $0x3516, %ax
        int     $0x21
        mov     %es:routine_held, %al
        add     $'0', %al
        mov     %al, answer
        mov     $mouse_name, %dx
        mov     $answer, %si
        mov     $1, %cx
        push    %ds
        call    write_file
        mov     %es:crit_seen, %al
        add     $'0', %al
        mov     %al, answer
        mov     $crit_name, %dx
        mov     $answer, %si
        mov     $1, %cx
        push    %ds
        call    write_file
        mov     $0x4C00, %ax
        int     $0x21

# Busy until 55 BIOS ticks (three seconds) have gone by.
busy:
        push    %ds
        push    %bx
        push    %cx
        mov     $0x40, %ax
        mov     %ax, %ds
        mov     0x6C, %bx
20:     mov     0x6C, %ax
        sub     %bx, %ax
        cmp     $55, %ax
        jb      20b
        pop     %cx
        pop     %bx
        pop     %ds
        ret

leave_free:     .word 0
        .set    kTickRoom, 0x4000
        .set    kSettled, 10

        .balign 16
keys:
