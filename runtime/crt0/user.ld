/* Layout of an ozmos executable: linked at 0x400000, three loadable segments,
 * each on a 4 KiB boundary.
 *   code    (R X): .text, which begins with _start, the entry point, at
 *                  0x400000; no header is loaded with it;
 *   rodata  (R)  : read-only data, then the package metadata record;
 *   data    (RW) : initialised data, then zero-initialised data (the heap
 *                  arena), which takes no room in the file.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

PHDRS {
  text   PT_LOAD FLAGS(5);
  rodata PT_LOAD FLAGS(4);
  data   PT_LOAD FLAGS(6);
}

SECTIONS {
  . = 0x400000;
  .text : {
    KEEP(*(.text.ozmos_entry))
    *(.text .text.*)
  } :text

  /* The read-only data starts on the next page, as far into it as the ELF
   * and program headers reach, and the data follows it at an address
   * congruent with where its bytes would come next: so both can share the
   * headers' file page. ozmos-finish-elf puts them there when they fit and
   * starts each segment at its page boundary. */
  . = ALIGN(0x1000) + SIZEOF_HEADERS;
  .rodata : { *(.rodata .rodata.*) } :rodata
  .ozmos.pkgmeta : ALIGN(4) { KEEP(*(.ozmos.pkgmeta)) } :rodata

  /* Nothing runs before main, nor after it: a program with constructors
   * cannot work, and one with destructors would silently lose them. */
  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) } :rodata
  ASSERT(SIZEOF(.init_array) == 0, "ozmos programs cannot have global constructors")
  .fini_array : { KEEP(*(.fini_array .fini_array.* .dtors .dtors.*)) } :rodata
  ASSERT(SIZEOF(.fini_array) == 0, "ozmos programs cannot have global destructors")

  . = ALIGN(0x1000) + (. & 0xFFF);
  .data : { *(.data .data.*) } :data
  /* Never empty (4 spare bytes), so that every program has its data segment
   * in place. The end of the program's memory follows; the page after it is
   * not mapped. */
  .bss : { *(.bss .bss.* COMMON) . += 4; __ozmos_end = .; } :data

  /DISCARD/ : { *(.comment) *(.eh_frame .eh_frame_hdr) *(.note .note.*) *(.interp) *(.dynamic) *(.got .got.plt) }
}
