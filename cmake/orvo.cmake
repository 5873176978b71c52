# Build helpers shared by every folder: one library per subsystem, one test
# executable per unit, the same warnings everywhere.

# The warnings are errors only when ORVO_WARNINGS_AS_ERRORS is on (the
# project's scripts and CI turn it on); a packager's own flags and any build
# type then build without it.
set(ORVO_WARNINGS -Wall -Wextra -Wshadow -Wformat=2 -Wimplicit-fallthrough
    -Wnon-virtual-dtor)
# GCC 12 reports -Wrestrict inside libstdc++'s std::string code once the
# optimiser has inlined it (-O3): plain `s = "A"` or `"<" + std::string(k)`
# (GCC bug 105329 and its relatives, fixed in GCC 13). The reports are about
# the library's code paths, not this code, so that one warning is off for
# those compiler versions only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ORVO_WARNINGS -Wno-restrict)
endif()
if(ORVO_WARNINGS_AS_ERRORS)
  list(APPEND ORVO_WARNINGS -Werror)
endif()

if(ORVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORVO_TSAN)
  if(ORVO_SANITIZE)
    message(FATAL_ERROR "ORVO_TSAN and ORVO_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# orvo_library(NAME SRCS a.cc b.cc DEPS other libs)
# Defines target orvo_NAME; a folder without sources yet is an interface library
# (headers only).
function(orvo_library name)
  cmake_parse_arguments(ARG "" "" "SRCS;DEPS" ${ARGN})
  set(target orvo_${name})
  if(ARG_SRCS)
    add_library(${target} STATIC ${ARG_SRCS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${ORVO_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# orvo_test(NAME SRCS a_test.cc DEPS orvo_x [LABELS l] [TIMEOUT s])
# One GoogleTest executable registered as one CTest test. Tests find the built
# host, the source tree and the tools through environment variables.
function(orvo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SRCS;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SRCS})
  target_compile_options(${name} PRIVATE ${ORVO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orvo_test_support GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "ORVO_HOST_BIN=$<TARGET_FILE:native.app.orvo>;ORVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVO_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()
