# Cross build for AArch64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); programs run under qemu-user, so ctest runs the
# tests as on the target. scripts/cross-aarch64.sh uses it.
#
# FSRL_CROSS_STAGE, when set, is a folder laid out like a root file system
# (usr/include, usr/lib, usr/share/cmake) with what the target needs beyond
# the cross compiler's own libraries: GoogleTest built for AArch64 and the
# header-only libraries of the tools.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(_fsrl_target_root /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${_fsrl_target_root})
# Toolchain files are read again for try_compile; keep the stage there too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FSRL_CROSS_STAGE)
if(FSRL_CROSS_STAGE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FSRL_CROSS_STAGE})
endif()
# Programs (python3 for the generator, ninja) are the host's; libraries,
# headers and packages only the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's libraries: the cross compiler's C and C++ runtimes first, then
# Debian's multiarch packages for AArch64 (libexpat1-dev:arm64). The search
# order is given explicitly: a multiarch libc6:arm64 (pulled in by those
# packages) is newer than the cross compiler's loader, and a mix of the two
# hangs the first thread a program starts.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${_fsrl_target_root}
    -E LD_LIBRARY_PATH=${_fsrl_target_root}/lib:/usr/lib/aarch64-linux-gnu)
