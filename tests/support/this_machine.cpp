#include "tests/support/this_machine.h"

#include <elf.h>

// The linker's name for the ELF header at the start of the program's image.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace zov::test {

const ElfW(Ehdr) & thisProgramsHeader() { return __ehdr_start; }

unsigned char otherByteOrder() {
    return thisProgramsHeader().e_ident[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
}

}  // namespace zov::test
