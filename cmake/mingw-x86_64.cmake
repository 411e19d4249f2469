# Cross-compiling the Windows command (orvane.exe) with Debian's mingw-w64 x86-64 toolchain, in
# its posix flavour: std::thread and std::mutex need winpthreads, which the win32 flavour lacks.
# ORVANE_WIN64_PREFIX is where scripts/build-win64-deps.sh installed FFmpeg and x264.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ORVANE_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(ORVANE_WIN64_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVANE_WIN64_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
