# The machine the compiler builds for, and what its toolchain can give the
# program there. Nothing is assumed from the machine CMake runs on: a cross
# compiler named by CMAKE_CXX_COMPILER alone is enough.
#
# Sets, for the including folder and below:
#   TALVO_TARGET_TRIPLET  the compiler's target, as -dumpmachine gives it
#   TALVO_TARGET_ARCH     its Debian architecture name (arm64, armhf, ...)
#   TALVO_HOST_ARCH       the same for the machine CMake runs on
#   TALVO_CROSS_BUILD     ON when that is not this machine's architecture:
#                         the libraries installed here (GoogleTest, libvterm)
#                         are then of no use to it
#   TALVO_HARDENING_FLAGS the hardening compile options the compiler takes
#   TALVO_STATIC_PIE      ON when the toolchain links a static-pie program
# and adds the 64-bit file offsets and time to every unit built below.

include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

# The Debian name of a machine, from a triplet's (or uname's) processor and
# its system part (which tells armhf from armel, x32 from amd64).
function(talvo_debian_arch processor system result)
  if(processor MATCHES "^(x86_64|amd64)$")
    set(arch amd64)
    if(system MATCHES "x32$")
      set(arch x32)
    endif()
  elseif(processor MATCHES "^i[3-6]86$")
    set(arch i386)
  elseif(processor MATCHES "^(aarch64|arm64)$")
    set(arch arm64)
  elseif(processor MATCHES "^arm")
    set(arch armel)
    if(system MATCHES "hf$" OR processor MATCHES "^armv[78]")
      set(arch armhf)
    endif()
  elseif(processor MATCHES "^(powerpc64le|ppc64le)$")
    set(arch ppc64el)
  elseif(processor MATCHES "^(mips64el|mipsisa64r6el)$")
    set(arch mips64el)
  else()
    set(arch ${processor})
  endif()
  set(${result} ${arch} PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
  OUTPUT_VARIABLE TALVO_TARGET_TRIPLET OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE dumpStatus)
if(NOT dumpStatus EQUAL 0 OR TALVO_TARGET_TRIPLET STREQUAL "")
  set(TALVO_TARGET_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
endif()
string(REGEX REPLACE "-.*" "" targetProcessor "${TALVO_TARGET_TRIPLET}")
talvo_debian_arch(${targetProcessor} "${TALVO_TARGET_TRIPLET}" TALVO_TARGET_ARCH)
talvo_debian_arch(${CMAKE_HOST_SYSTEM_PROCESSOR} "" TALVO_HOST_ARCH)
if(TALVO_TARGET_ARCH STREQUAL TALVO_HOST_ARCH)
  set(TALVO_CROSS_BUILD OFF)
else()
  set(TALVO_CROSS_BUILD ON)
  message(STATUS "Building for ${TALVO_TARGET_ARCH} (${TALVO_TARGET_TRIPLET}) on ${TALVO_HOST_ARCH}")
endif()

# A file of any size and times past 2038 on 32-bit machines, as on 64-bit
# ones (where both change nothing): every unit, the program's and the
# tests', sees the same off_t and time_t.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

# The hardening each machine has: the stack protector and stack-clash
# probes nearly everywhere, control-flow protection on x86, branch
# protection (return addresses signed, branch targets marked) on arm64.
# A compiler that refuses an option for its target only loses that one;
# warnings count as refusals, since clang only warns of an option it leaves
# unused on this target (-mbranch-protection on x86), and a build with
# warnings as errors would then fail.
set(TALVO_HARDENING_FLAGS "")
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection
             -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "TALVO_TAKES${flag}" takesFlag)
  check_cxx_compiler_flag(${flag} ${takesFlag})
  if(${takesFlag})
    list(APPEND TALVO_HARDENING_FLAGS ${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

# A static-pie program needs the C library's own start file for it
# (rcrt1.o), which not every machine's C library ships: a try-link says.
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles("int main() {}" TALVO_STATIC_PIE)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
