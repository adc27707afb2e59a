# Cross build for 32-bit ARM (hard-float) with Debian's GCC cross compiler, against the
# :armhf multiarch packages installed beside the host's (tools/setup.sh with NPLAYER_ARMHF=1).
#
# Debian's cross compiler already searches the multiarch folders (/usr/include/<triplet>,
# /usr/lib/<triplet>), so the sysroot is the host's root; CMAKE_SYSROOT stays unset unless
# a separate armhf root is given with -DNPLAYER_ARMHF_SYSROOT=DIR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# GCC notes on every by-value iterator that ARM's calling convention for them changed in
# GCC 7.1; everything here is built by one compiler, so the note says nothing.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

set(NPLAYER_ARMHF_SYSROOT "" CACHE PATH "A separate armhf root; empty for Debian multiarch")
if(NPLAYER_ARMHF_SYSROOT)
  set(CMAKE_SYSROOT ${NPLAYER_ARMHF_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH ${NPLAYER_ARMHF_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
# Programs (python3, ffmpeg for the test media) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads only the armhf .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR}
  "${NPLAYER_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${NPLAYER_ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${NPLAYER_ARMHF_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs (and gtest's discovery of their tests) run under user-mode qemu; the armhf
# loader and libraries are found under the sysroot.
find_program(NPLAYER_QEMU_ARM NAMES qemu-arm-static qemu-arm)
if(NPLAYER_QEMU_ARM)
  if(NPLAYER_ARMHF_SYSROOT)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NPLAYER_QEMU_ARM} -L ${NPLAYER_ARMHF_SYSROOT})
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR ${NPLAYER_QEMU_ARM})
  endif()
endif()
