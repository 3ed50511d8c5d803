/* Layout of an ozmos executable: linked at 0x400000, three loadable segments,
 * each on a 4 KiB boundary.
 *   code    (R X): the ELF and program headers, then .text, which begins with
 *                  _start, the entry point;
 *   rodata  (R)  : read-only data, then the package metadata record;
 *   data    (RW) : initialised data, then zero-initialised data (the heap
 *                  arena), which takes no room in the file.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

PHDRS {
  text   PT_LOAD FILEHDR PHDRS FLAGS(5);
  rodata PT_LOAD FLAGS(4);
  data   PT_LOAD FLAGS(6);
}

SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : {
    KEEP(*(.text.ozmos_entry))
    *(.text .text.*)
  } :text

  /* Each later segment follows the one before it in the file at an address
   * congruent with its file offset, so no segment takes a file page of its
   * own; ozmos-finish-elf then starts each segment at its page boundary. */
  . = ALIGN(0x1000) + (. & 0xFFF);
  .rodata : { *(.rodata .rodata.*) } :rodata
  .ozmos.pkgmeta : ALIGN(4) { KEEP(*(.ozmos.pkgmeta)) } :rodata

  /* Nothing runs before main: a program with constructors cannot work. */
  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) } :rodata
  ASSERT(SIZEOF(.init_array) == 0, "ozmos programs cannot have global constructors")

  . = ALIGN(0x1000) + (. & 0xFFF);
  .data : { *(.data .data.*) } :data
  /* Never empty (4 spare bytes), so that every program has its data segment
   * in place. The end of the program's memory follows; the page after it is
   * not mapped. */
  .bss : { *(.bss .bss.* COMMON) . += 4; __ozmos_end = .; } :data

  /DISCARD/ : { *(.comment) *(.eh_frame .eh_frame_hdr) *(.note .note.*) *(.interp) *(.dynamic) *(.got .got.plt) }
}
