# Helpers shared by every folder's CMakeLists: one static library per top folder,
# warnings on for our own code only, tests registered with labels.

set(VH_WARNINGS -Wall -Wextra)
# g++ 12 at -O2 reports std::string assignments and concatenations inside
# libstdc++ as overlapping copies (a known false positive of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VH_WARNINGS -Wno-restrict)
endif()

# The compile-time checks that the host function tables match the dense ids
# take more evaluation steps than clang allows by default (g++ has no such
# budget); the build sets clang's higher.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fconstexpr-steps=16777216>)
endif()

# The C++ standard library linked into each of our programs rather than
# loaded as a shared library: binding the shared one (thousands of symbol
# relocations, its stream and locale set-up) costs every process about 2 ms of
# CPU at start, a script run as much as its work. libgcc stays shared, so an
# exception keeps one unwinder across native script modules. A program that
# also loads a shared C++ library (Google Benchmark, Bullet, the codecs behind
# FFmpeg) would hold two copies of the runtime, each with its own state: such
# targets call vh_shared_cxx_runtime(). Sanitizer builds keep the shared one,
# whose allocation functions the sanitizers replace.
option(VH_STATIC_CXX_RUNTIME "Link the C++ standard library statically into programs" ON)
if(VH_STATIC_CXX_RUNTIME AND NOT VH_SANITIZE AND NOT VH_SANITIZE_THREAD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-static-libstdc++" VH_HAS_STATIC_LIBSTDCXX)
  if(VH_HAS_STATIC_LIBSTDCXX)
    add_link_options(
      "$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:VH_SHARED_CXX_RUNTIME>>>>:-static-libstdc++>"
    )
  endif()
endif()

# vh_shared_cxx_runtime(<target>): the program loads a shared C++ library, so it
# takes the shared C++ standard library as that library does.
function(vh_shared_cxx_runtime target)
  set_target_properties(${target} PROPERTIES VH_SHARED_CXX_RUNTIME ON)
endfunction()

# vh_static_archive(<target> <archive> <shared> [DEPS ...]): <target> (an
# imported name such as SystemArchive::png, never one of our libraries) links a
# system library from its static archive (<archive>, say libpng16.a, with the
# libraries it needs in DEPS) where the system has one, else its shared
# library (<shared>, the imported target giving it); the headers are the
# shared target's either way. For libraries only our code uses: as shared
# libraries every program that links them maps and binds them at start,
# whether or not it calls them (SQLite: about 1 ms of CPU per process).
function(vh_static_archive target archive shared)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(MAKE_C_IDENTIFIER "VH_ARCHIVE_${archive}" found)
  find_library(${found} NAMES ${archive})
  if(${found})
    add_library(${target} STATIC IMPORTED)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${found}})
    # Read here: the shared target is seen only in the folder that found it.
    get_target_property(includes ${shared} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      target_include_directories(${target} SYSTEM INTERFACE ${includes})
    endif()
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE IMPORTED)
    target_link_libraries(${target} INTERFACE ${shared})
  endif()
endfunction()

# vh_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(vh_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VH_WARNINGS})
  if(VH_UNITY_LIBS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

set(VH_TEST_ONLY_FLAGS $<$<CONFIG:Release>:-O0>)
if(VH_SANITIZE)
  list(APPEND VH_TEST_ONLY_FLAGS -fno-sanitize=undefined)
endif()

# vh_test(<target> SOURCES ... [DEPS ...] [ASAN] [TSAN] [ISOLATED])
# ASAN marks tests that parse untrusted bytes or run scripts: the sanitizer build
# builds and runs only these (label "asan"). TSAN marks tests of code that runs
# on several threads: the ThreadSanitizer build builds and runs only these.
set_property(GLOBAL PROPERTY VH_ASAN_TESTS "")
set_property(GLOBAL PROPERTY VH_TSAN_TESTS "")
#
# ISOLATED marks a test program whose cases rely on a fresh process each (a
# process-wide counter, a dialog's state). With VH_WHOLE_TEST_PROGRAMS (what
# scripts/test uses) every other program runs as one test, all its cases in
# one process: starting a test process that links the platform costs about a
# third of a CPU-second, more than most cases take.
function(vh_test target)
  cmake_parse_arguments(ARG "ASAN;TSAN;ISOLATED" "" "SOURCES;DEPS" ${ARGN})
  if(VH_SANITIZE AND NOT ARG_ASAN)
    return()
  endif()
  if(VH_SANITIZE_THREAD AND NOT ARG_TSAN)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  # Test bodies gain nothing from optimisation (the code under test is in the
  # libraries, built at full optimisation): unoptimised they compile in a
  # quarter less time than at -O1 and the suite runs as fast. In the
  # sanitizer build the libraries carry the undefined-behaviour checks; test
  # bodies, which only build inputs and compare results, take the address
  # checks alone and compile in about three quarters of the time.
  target_compile_options(${target} PRIVATE ${VH_WARNINGS} ${VH_TEST_ONLY_FLAGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # One precompiled header for every test program of the build tree; its
  # target is compiled with exactly the test programs' options, so the
  # compiler accepts it everywhere.
  if(NOT TARGET vh_test_pch)
    add_library(vh_test_pch STATIC ${PROJECT_SOURCE_DIR}/tests/test_pch.cpp)
    target_compile_options(vh_test_pch PRIVATE ${VH_WARNINGS} ${VH_TEST_ONLY_FLAGS})
    target_link_libraries(vh_test_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(vh_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests/test_pch.h)
  endif()
  target_precompile_headers(${target} REUSE_FROM vh_test_pch)
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  # Test files are small and share most of what they include, so a test
  # program compiles its files several at a time: a clean build spends far
  # less time starting the compiler and loading the header above. Helpers
  # private to a test file therefore need names of their own within the
  # program.
  if(VH_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  # One label per test program: gtest_discover_tests would split a list.
  set(label unit)
  if(ARG_ASAN AND NOT VH_SANITIZE_THREAD)
    set(label asan)
  elseif(ARG_TSAN)
    set(label tsan)
  endif()
  # Every UI window drawn again from its last drawing is also drawn afresh
  # and compared (ui/retained_draw.h): a change that does not mark the draw
  # revision stops the test that makes it.
  set(env VH_UI_CHECK_REPLAY=1)
  if(VH_WHOLE_TEST_PROGRAMS AND NOT ARG_ISOLATED)
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target} PROPERTIES LABELS ${label} ENVIRONMENT ${env})
  else()
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS ${label} ENVIRONMENT ${env}
      DISCOVERY_TIMEOUT 60)
  endif()
  if(ARG_ASAN)
    set_property(GLOBAL APPEND PROPERTY VH_ASAN_TESTS ${target})
  endif()
  if(ARG_TSAN)
    set_property(GLOBAL APPEND PROPERTY VH_TSAN_TESTS ${target})
  endif()
endfunction()

# vh_bench(<target> SOURCES ... [DEPS ...]): built by default, never run by the tests.
function(vh_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${VH_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  vh_shared_cxx_runtime(${target})
endfunction()

# vh_folder_library(<target> [DEPS ...]): the folder's library from every .cpp
# directly inside it (sub-folders are libraries of their own). A folder whose
# sources have not landed yet still gives a target that others can link.
function(vh_folder_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    vh_library(${target} SOURCES ${srcs} DEPS ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARG_DEPS)
      target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
  endif()
endfunction()

# vh_folder_tests(<target> [DEPS ...] [ASAN] [TSAN] [ISOLATED]): one test program from every .cpp
# directly inside the current test folder.
function(vh_folder_tests target)
  cmake_parse_arguments(ARG "ASAN;TSAN;ISOLATED" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(flags "")
  if(ARG_ISOLATED)
    list(APPEND flags ISOLATED)
  endif()
  if(ARG_ASAN)
    list(APPEND flags ASAN)
  endif()
  if(ARG_TSAN)
    list(APPEND flags TSAN)
  endif()
  vh_test(${target} SOURCES ${srcs} DEPS ${ARG_DEPS} ${flags})
endfunction()
