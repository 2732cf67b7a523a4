#pragma once

#include <link.h>

namespace zov::test {

// This program's own ELF header, where the dynamic loader mapped it: the
// machine number, class and byte order this build is for, whichever Debian
// architecture that is.
const ElfW(Ehdr) & thisProgramsHeader();

// The byte order (ELFDATA2LSB or ELFDATA2MSB) that files of this machine
// do not have.
unsigned char otherByteOrder();

}  // namespace zov::test
