/* The viewer's memory image: one segment for stack, code and data, linked
   at the offsets it has in memory. The stack comes first, below the code,
   as the executable's header places it; code stays within the first 64 KB
   since the code segment keeps its real-mode limit. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(folio_dos_entry)
STACK_SIZE = 0x800;
SECTIONS
{
  . = 0;
  .stack (NOLOAD) : { . = STACK_SIZE; }
  __stack_top = STACK_SIZE;
  . = STACK_SIZE;
  /* Data at the start of the image, where the tools look for it; an
     output section of its own so that it is never decoded as code. */
  .settings : { KEEP(*(.settings)) }
  .text : {
    KEEP(*(.text.entry))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  .bss : {
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) }
}
ASSERT(__bss_end <= 0xFFF0, "the viewer's code and data must fit in one 64 KB segment")
