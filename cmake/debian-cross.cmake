# A build for another Debian architecture, with Debian's cross compiler for
# it (g++-<triplet>) and that architecture's -dev packages:
#
#   cmake --preset release -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake \
#         -DZOV_CROSS=aarch64-linux-gnu
#
# The packages are found where multiarch installs them (/usr/lib/<triplet>),
# or, with ZOV_CROSS_SYSROOT, in a tree they were unpacked into. CTest runs
# the suites through qemu-user; a test that starts a program of the build
# itself (a suite starts itself again for its child processes) needs the
# kernel to hand such programs to qemu as well (Debian's qemu-user-binfmt).
set(ZOV_CROSS "" CACHE STRING "The GNU triplet of the machine to build for, as Debian names it (aarch64-linux-gnu)")
set(ZOV_CROSS_SYSROOT "" CACHE PATH "A tree holding the machine's libraries and headers; empty: multiarch")
if(NOT ZOV_CROSS)
  message(FATAL_ERROR "debian-cross.cmake: name the machine with -DZOV_CROSS=<triplet> (aarch64-linux-gnu, s390x-linux-gnu)")
endif()
# The checks CMake compiles with a project of their own read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOV_CROSS ZOV_CROSS_SYSROOT)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${ZOV_CROSS}")
set(CMAKE_C_COMPILER ${ZOV_CROSS}-gcc)
set(CMAKE_CXX_COMPILER ${ZOV_CROSS}-g++)

# Debian's folder of the machine's libraries (i386-linux-gnu for i686-linux-gnu).
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-multiarch OUTPUT_VARIABLE multiarch
                RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed)
  string(REPLACE "_" "-" package ${ZOV_CROSS})
  message(FATAL_ERROR "debian-cross.cmake: the cross compiler ${CMAKE_C_COMPILER} does not run (${failed}); "
                      "Debian's g++-${package} has it")
endif()
set(pkgconfig /usr/lib/${multiarch}/pkgconfig:/usr/share/pkgconfig)
if(ZOV_CROSS_SYSROOT)
  # The cross compiler finds its own C library without the tree, so a wrong
  # folder would surface only as one of the packages missing.
  if(NOT IS_DIRECTORY ${ZOV_CROSS_SYSROOT}/usr/lib/${multiarch})
    message(FATAL_ERROR "debian-cross.cmake: ZOV_CROSS_SYSROOT (${ZOV_CROSS_SYSROOT}) holds no usr/lib/${multiarch}: "
                        "name the folder the ${multiarch} packages were unpacked into with dpkg -x")
  endif()
  set(CMAKE_SYSROOT ${ZOV_CROSS_SYSROOT})
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ZOV_CROSS_SYSROOT})
  set(pkgconfig ${ZOV_CROSS_SYSROOT}/usr/lib/${multiarch}/pkgconfig:${ZOV_CROSS_SYSROOT}/usr/share/pkgconfig)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${pkgconfig})

# qemu names a few processors otherwise than the triplets do.
set(qemu ${CMAKE_SYSTEM_PROCESSOR})
if(qemu MATCHES "^i[3-6]86$")
  set(qemu i386)
elseif(qemu MATCHES "^powerpc(.*)$")
  set(qemu ppc${CMAKE_MATCH_1})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu})
if(ZOV_CROSS_SYSROOT)
  # The tree is named in the environment rather than with qemu's -L, which
  # holds for the suite alone: the programs a suite starts again reach qemu
  # through the kernel, without -L, and find their dynamic loader only where
  # the environment they inherit names the tree.
  set(CMAKE_CROSSCOMPILING_EMULATOR env QEMU_LD_PREFIX=${ZOV_CROSS_SYSROOT} qemu-${qemu})
endif()
