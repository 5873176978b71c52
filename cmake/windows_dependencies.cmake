# The libraries of the Windows build, from the prefix scripts/windows-deps.sh
# makes (ORVO_WINDOWS_PREFIX): OpenSSL, libxml2 and libzip as static
# archives, Debian's mingw zlib, and the header-only JSON and logging
# libraries. They get the same target names as on Linux, so the folders
# link the same way on both systems. There is no libcurl, libp11 or p11-kit
# here: WinHTTP and CryptoAPI take their places.

# Archives only, so the executable imports no DLL but Windows' own. The
# toolchain file cannot say this: CMake's platform file for MinGW, read after
# it, puts the DLL import libraries (.dll.a) first again.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_FIND_LIBRARY_PREFIXES lib)

if(NOT ORVO_WINDOWS_PREFIX)
  message(FATAL_ERROR "ORVO_WINDOWS_PREFIX names the prefix of scripts/windows-deps.sh")
endif()

set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR ${ORVO_WINDOWS_PREFIX})
find_package(OpenSSL 3 REQUIRED)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)

find_package(LibXml2 REQUIRED)
set_property(TARGET LibXml2::LibXml2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBXML_STATIC)
set_property(TARGET LibXml2::LibXml2 APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32)

# Windows has no zlib of its own: the archive, never the import library of
# zlib1.dll beside it (a build folder whose cache still names the import
# library looks again).
foreach(var ZLIB_LIBRARY ZLIB_LIBRARY_RELEASE)
  if(${var} MATCHES "\\.dll\\.a$")
    unset(${var} CACHE)
  endif()
endforeach()
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
if(NOT ZLIB_LIBRARY_RELEASE MATCHES "[/\\\\]libz\\.a$")
  message(FATAL_ERROR "zlib: the static archive libz.a is needed, found ${ZLIB_LIBRARY_RELEASE}")
endif()
find_library(ORVO_LIBZIP NAMES zip REQUIRED)
add_library(PkgConfig::LIBZIP STATIC IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  IMPORTED_LOCATION ${ORVO_LIBZIP}
  INTERFACE_INCLUDE_DIRECTORIES ${ORVO_WINDOWS_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;advapi32;bcrypt")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ORVO_WINDOWS_PREFIX}/include)
# The log file is opened by its wide name, so a user folder outside ASCII
# holds it.
add_library(spdlog::spdlog INTERFACE IMPORTED)
set_target_properties(spdlog::spdlog PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ORVO_WINDOWS_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS "SPDLOG_HEADER_ONLY;SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY;SPDLOG_WCHAR_FILENAMES")

# Every unit sees the Unicode (…W) Windows API, Windows 10's declarations,
# and no min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
