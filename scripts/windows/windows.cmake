# SPDX-License-Identifier: GPL-3.0-or-later
# What the Windows build (mingw-w64, scripts/windows.sh) adds to the top-level CMakeLists.txt.
# Everything is linked statically: libstdc++, libgcc and winpthread from the toolchain and the
# dependencies from the prefix, so the .exe files need only system DLLs. ODBC is the system's
# odbc32 (src/vario).
add_link_options(-static)
# The symbol table is a third of a release .exe and users have no use for it.
add_link_options($<$<CONFIG:Release>:-s>)

# Platform/Windows-GNU searches .dll.a before .a, and zlib is the one library here with both.
if(ZLIB_LIBRARY MATCHES "\\.dll\\.a$" OR ZLIB_LIBRARY_RELEASE MATCHES "\\.dll\\.a$")
    message(FATAL_ERROR "zlib would come from its import library (zlib1.dll); "
                        "pass -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a")
endif()

# Where the packages' own files fall short for a static link: qpdf's CMake package names zlib and
# libjpeg without a path, CMake's FindFreetype knows nothing of the zlib that libfreetype was
# built with, and poppler's .pc files name none of the libraries that libpoppler needs. Real
# imported targets, not link flags, let CMake put each library after everything that uses it.
find_package(Freetype REQUIRED)
find_package(JPEG REQUIRED)
find_library(HALVIDOR_ICONV NAMES iconv REQUIRED)
find_library(HALVIDOR_POPPLER NAMES poppler REQUIRED)
find_library(HALVIDOR_POPPLER_CPP NAMES poppler-cpp REQUIRED)
set_property(TARGET qpdf::libqpdf PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB advapi32)
set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(halvidor_poppler STATIC IMPORTED)
set_target_properties(halvidor_poppler PROPERTIES
    IMPORTED_LOCATION ${HALVIDOR_POPPLER}
    INTERFACE_LINK_LIBRARIES
        "Freetype::Freetype;JPEG::JPEG;${HALVIDOR_ICONV};ZLIB::ZLIB;gdi32;advapi32;shell32")
add_library(halvidor_poppler_cpp STATIC IMPORTED)
set_target_properties(halvidor_poppler_cpp PROPERTIES
    IMPORTED_LOCATION ${HALVIDOR_POPPLER_CPP}
    INTERFACE_LINK_LIBRARIES halvidor_poppler)
set_property(TARGET PkgConfig::POPPLER_CPP PROPERTY INTERFACE_LINK_LIBRARIES halvidor_poppler_cpp)
# gmp.pc has nothing private; its target still needs the path of the static archive.
set_property(TARGET PkgConfig::GMP PROPERTY INTERFACE_LINK_LIBRARIES ${GMP_STATIC_LDFLAGS})

# The Linux build whose host process, sample server and tools the tests under Wine use
# (tests/wine).
set(HALVIDOR_LINUX_BUILD "" CACHE PATH "Linux build folder for the tests under Wine")

# The release files (target "vydani"): ZIP and MSI.
add_subdirectory(${CMAKE_SOURCE_DIR}/packaging ${CMAKE_BINARY_DIR}/packaging)
