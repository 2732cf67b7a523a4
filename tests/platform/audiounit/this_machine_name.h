#pragma once

#include "tests/support/this_machine.h"

#include <string>

#include <elf.h>

namespace zov::test {

// This machine as the loader names it in its lines: the machine of this
// program's own header, by the name people know it by, for each machine
// the loader is built for.
inline std::string thisMachineName() {
    switch (thisProgramsHeader().e_machine) {
        case EM_X86_64: return "x86-64";
        case EM_386: return "i386";
        case EM_AARCH64: return "AArch64";
        case EM_ARM: return "ARM";
        case EM_RISCV: return "RISC-V";
        case EM_PPC64: return "PowerPC 64";
        case EM_S390: return "S/390";
        default: return "machine number " + std::to_string(thisProgramsHeader().e_machine);
    }
}

}  // namespace zov::test
