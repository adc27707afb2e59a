# Cross build for 64-bit ARM (AArch64, Android's arm64-v8a) with Debian's GCC cross compiler,
# against the :arm64 multiarch packages installed beside the host's (tools/setup.sh with
# NPLAYER_ARM64=1).
#
# Debian's cross compiler already searches the multiarch folders (/usr/include/<triplet>,
# /usr/lib/<triplet>), so the sysroot is the host's root; CMAKE_SYSROOT stays unset unless
# a separate arm64 root is given with -DNPLAYER_ARM64_SYSROOT=DIR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(NPLAYER_ARM64_SYSROOT "" CACHE PATH "A separate arm64 root; empty for Debian multiarch")
if(NPLAYER_ARM64_SYSROOT)
  set(CMAKE_SYSROOT ${NPLAYER_ARM64_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH ${NPLAYER_ARM64_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
# Programs (python3, ffmpeg for the test media) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads only the arm64 .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR}
  "${NPLAYER_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${NPLAYER_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${NPLAYER_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs (and gtest's discovery of their tests) run under user-mode qemu; the arm64
# loader and libraries are found under the sysroot.
find_program(NPLAYER_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NPLAYER_QEMU_AARCH64)
  if(NPLAYER_ARM64_SYSROOT)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NPLAYER_QEMU_AARCH64} -L ${NPLAYER_ARM64_SYSROOT})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NPLAYER_QEMU_AARCH64})
  endif()
endif()
