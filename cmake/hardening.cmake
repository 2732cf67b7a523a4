# The hardening that Debian and Ubuntu build their packages with
# (dpkg-buildflags with hardening=+all), taken further as they recommend:
# fortify level 3 and the standard library's own assertions, stack-clash
# protection, control-flow protection where the processor has it (CET on
# x86; the branch protection of arm64), a read-only relocation table bound
# at start, and position-independent executables. Fortify works only where
# the compiler optimises, so the presets that set ZOV_HARDENING optimise.
#
# Every flag below applies to every target of the build: the product, its
# tests and its benchmarks run as a distribution ships them.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# A compiler that fortifies by itself (Ubuntu's, at another level) would
# warn that the level is defined twice; the level set here is the one.
add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -D_GLIBCXX_ASSERTIONS
                    -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)

# Control-flow protection is a flag of one processor family: each is given
# only where the build's processor is of that family, as clang takes the
# other family's flag without a word when it compiles and warns of it when
# it only preprocesses (as ccache does first), which warnings as errors stop.
# A compiler without the flag (an older one) leaves it out.
set(flow)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  set(flow -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(flow -mbranch-protection=standard)
endif()
foreach(flag -fstack-clash-protection ${flow})
  string(MAKE_C_IDENTIFIER "ZOV_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()

add_link_options(LINKER:-z,relro LINKER:-z,now)
check_pie_supported()
