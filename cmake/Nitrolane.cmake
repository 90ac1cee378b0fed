# Shared build rules: warnings, sanitizers and the helpers every module uses.

set(NL_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)

# lld links the large sanitizer and benchmark executables in well under the
# time of the default linker; both compilers take it.
option(NL_LLD "Link with lld when the compiler accepts it" ON)
if(NL_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld NL_HAVE_LLD)
  if(NL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(NL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# LeakSanitizer's settings for every test run. Thread-local storage is not
# scanned for pointers: with glibc's loader, the sanitizer's record of the
# dynamic thread-local blocks that dlopen'ed modules (Mesa's drivers) create
# can hold a nonsense range, and scanning it crashes the leak check at exit
# of a test that passed. Not scanning can only report more leaks, never
# fewer, and the one object held that way (the loader's own scope table) is
# suppressed in tests/lsan.supp.
set(NL_LSAN_OPTIONS "suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0:use_tls=0")
# Mesa keeps compiled shaders in a cache under the home folder; without it
# every run takes the path of a fresh machine, whatever ran there before.
set(NL_TEST_MACHINE_ENV "MESA_SHADER_CACHE_DISABLE=true")

# nl_sources(var [dir ...]): every .cpp below the given folders (default: the
# calling folder), subject subfolders included, tests/, fuzz/ and bench/ left
# out. Every module lists its sources this way, so a new file in an existing
# folder needs no CMake edit.
function(nl_sources var)
  set(dirs ${ARGN})
  if(NOT dirs)
    set(dirs .)
  endif()
  set(patterns "")
  foreach(dir ${dirs})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${patterns})
  set(sources "")
  foreach(source ${found})
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    if(NOT relative MATCHES "(^|/)(tests|fuzz|bench)/")
      list(APPEND sources ${source})
    endif()
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# nl_test_sources(var): every .cpp in a tests/ folder below the calling folder
# (test_*.cpp files and the support sources beside them).
function(nl_test_sources var)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources INCLUDE REGEX "/tests/[^/]+$")
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# Unity builds: a target's sources compiled a few at a time, each batch as one
# translation unit, so that the headers they share (the standard library,
# GoogleTest, the module's own) are parsed once per batch instead of once per
# source. The batch files are written here rather than by CMake's own
# UNITY_BUILD, which includes every source by its absolute path: those
# objects would miss the compiler cache in every other clone. Ours include
# each source relative to the repository root (which is on every target's
# include path), so a batch file reads the same in any folder.
#
# NL_UNITY=OFF compiles every source on its own; the batch sizes are the
# number of sources per translation unit (1 turns batching off for that kind).
option(NL_UNITY "Compile the sources of each target in batches" OFF)
set(NL_UNITY_TEST_BATCH 8 CACHE STRING "Test sources per unity batch")
set(NL_UNITY_LIBRARY_BATCH 4 CACHE STRING "Library sources per unity batch")

# nl_unity_sources(target size var sources...): the sources to build for
# <target>, batched when NL_UNITY is on. A source stays on its own when it has
# compile options or definitions of its own (they would reach the whole batch),
# lies outside the repository, or is marked NL_UNITY_ALONE (e.g. a source
# whose system headers define macros like None or Status that break the
# sources after it). Batches follow the sorted source list, and a
# batch file is rewritten only when its text changes, so that a new configure
# leaves the objects of unchanged batches alone.
function(nl_unity_sources target size var)
  set(sources ${ARGN})
  if(NOT NL_UNITY OR size LESS 2)
    set(${var} ${sources} PARENT_SCOPE)
    return()
  endif()
  set(single "")
  set(batchable "")
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(alone ${source} NL_UNITY_ALONE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(options OR definitions OR alone OR NOT path MATCHES "\\.cpp$"
       OR relative MATCHES "^\\.\\./" OR path MATCHES "^${PROJECT_BINARY_DIR}/")
      list(APPEND single ${source})
    else()
      list(APPEND batchable ${relative})
    endif()
  endforeach()
  list(SORT batchable)
  list(LENGTH batchable count)
  set(result ${single})
  set(index 0)
  set(batch 0)
  while(index LESS count)
    set(text "// Written by the build: a unity batch of ${target}.\n")
    set(taken 0)
    while(taken LESS size AND index LESS count)
      list(GET batchable ${index} relative)
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR index "${index} + 1")
      math(EXPR taken "${taken} + 1")
    endwhile()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.cpp)
    set(old "")
    if(EXISTS ${file})
      file(READ ${file} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${file} "${text}")
    endif()
    list(APPEND result ${file})
    math(EXPR batch "${batch} + 1")
  endwhile()
  # The originals stay in the target's source list for IDEs and the
  # CONFIGURE_DEPENDS globs, but are not compiled themselves.
  foreach(relative ${batchable})
    list(APPEND result ${PROJECT_SOURCE_DIR}/${relative})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${relative} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# nl_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A module library; its public headers lie beside its sources, included as
# "<folder>/<header>" from the repository root.
function(nl_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  nl_unity_sources(${name} ${NL_UNITY_LIBRARY_BATCH} sources ${A_SOURCES})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${NL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
endfunction()

# Extra compile options for the test executables' own sources. The sanitizer
# build compiles them without optimisation: the code under test keeps the
# build's level, while the test sources (mostly assertion macros, which cost
# the optimiser far more than they cost at run time) compile in about half
# the time.
set(NL_TEST_SOURCE_FLAGS "" CACHE STRING "Compile options for test sources only")

# Which build runs which test executable. The executables named in
# NL_OPTIMISED_TESTS run from the optimised test build (the `fast` preset:
# clang -O2, no sanitizers, assertions and the debug-only paths kept) instead
# of the sanitizer build: they drive the whole game frame by frame, rendering
# on Mesa, and under the sanitizers they took several times as long while the
# code they reach has sanitizer runs of its own (the libraries' tests, the
# fuzz targets). docs/CI.md gives the reason per executable.
set(NL_OPTIMISED_TESTS game_tests CACHE STRING "Test executables run from the optimised test build")
# The optimised test build: only the executables named above.
option(NL_OPTIMISED_TEST_BUILD "Build only the test executables of NL_OPTIMISED_TESTS, unsanitized" OFF)

# nl_test(name SOURCES ... DEPS ...): one GoogleTest executable run by CTest.
# The repository and build folders reach the tests through the environment
# (NL_SOURCE_DIR, NL_BINARY_DIR; read by engine/testing/TestPaths.h), never
# as compile definitions: an absolute folder compiled into an object would
# make it differ from one clone to the next and miss the compiler cache.
function(nl_test name)
  if(NOT NL_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;SUBJECTS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  if(name IN_LIST NL_OPTIMISED_TESTS)
    if(NL_SANITIZE)
      return()
    endif()
  elseif(NL_OPTIMISED_TEST_BUILD)
    return()
  endif()
  nl_unity_sources(${name} ${NL_UNITY_TEST_BATCH} sources ${A_SOURCES})
  add_executable(${name} ${sources})
  separate_arguments(test_source_flags UNIX_COMMAND "${NL_TEST_SOURCE_FLAGS}")
  target_compile_options(${name} PRIVATE ${NL_WARNINGS} ${test_source_flags})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(environment
    "ASAN_OPTIONS=allocator_may_return_null=1;LSAN_OPTIONS=${NL_LSAN_OPTIONS};UBSAN_OPTIONS=print_stacktrace=1;SDL_AUDIODRIVER=dummy;${NL_TEST_MACHINE_ENV};NL_SOURCE_DIR=${PROJECT_SOURCE_DIR};NL_BINARY_DIR=${PROJECT_BINARY_DIR}")
  # A large suite runs as one CTest entry per subject, SUBJECTS being
  # "subject=folder,folder...[%N]" items: an entry runs the tests defined in
  # those folders' sources (tools/testing/gtest_subject.py), so CTest runs
  # the subjects side by side from one executable. The folder "rest" takes
  # every test that no subject names; "%N" deals a long subject's tests out
  # to N entries subject_0 ... subject_N-1.
  if(A_SUBJECTS)
    set(claimed "")
    foreach(item ${A_SUBJECTS})
      string(REGEX REPLACE "^[^=]*=" "" folders "${item}")
      string(REGEX REPLACE "%[0-9]+$" "" folders "${folders}")
      list(APPEND claimed ${folders})
    endforeach()
    string(REPLACE ";" "," claimed "${claimed}")
    set(tests "")
    foreach(item ${A_SUBJECTS})
      string(REGEX REPLACE "=.*$" "" subject "${item}")
      string(REGEX REPLACE "^[^=]*=" "" folders "${item}")
      set(parts 1)
      if(folders MATCHES "%([0-9]+)$")
        set(parts ${CMAKE_MATCH_1})
        string(REGEX REPLACE "%[0-9]+$" "" folders "${folders}")
      endif()
      string(REPLACE "," ";" folders "${folders}")
      math(EXPR last "${parts} - 1")
      foreach(part RANGE ${last})
        set(entry ${name}_${subject})
        if(parts GREATER 1)
          set(entry ${name}_${subject}_${part})
        endif()
        add_test(NAME ${entry}
          COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/testing/gtest_subject.py $<TARGET_FILE:${name}>
                  ${folders} --part=${part}/${parts} --others=${claimed}
          WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${environment}")
        list(APPEND tests ${entry})
      endforeach()
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    set(tests ${name})
  endif()
  # One of the "cpus" slots that tools/test.sh hands CTest: the test suites
  # take the cores, while the fuzz targets (which run for a fixed time) run
  # beside them all at once.
  set_tests_properties(${tests} PROPERTIES RESOURCE_GROUPS cpus:1)
  # The optimised test build's test preset runs these entries only.
  if(NL_OPTIMISED_TEST_BUILD)
    set_tests_properties(${tests} PROPERTIES LABELS optimised)
  endif()
endfunction()

# nl_fuzz(name SOURCES ... DEPS ...): a libFuzzer target, run briefly by CTest
# over its seed corpus folder when one is given.
function(nl_fuzz name)
  if(NOT NL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "CORPUS;SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 15)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${work})
  set(dirs ${work})
  if(A_CORPUS)
    list(APPEND dirs ${A_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${A_SECONDS} -rss_limit_mb=2048 -print_final_stats=0 ${dirs})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "LSAN_OPTIONS=${NL_LSAN_OPTIONS};${NL_TEST_MACHINE_ENV}")
endfunction()

# nl_bench(name SOURCES ... DEPS ...): a Google Benchmark executable.
function(nl_bench name)
  if(NOT NL_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  nl_unity_sources(${name} ${NL_UNITY_TEST_BATCH} sources ${A_SOURCES})
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()

# Adds every listed sub-folder that has a CMakeLists.txt, so modules can be
# added one at a time without touching their parents.
function(nl_add_present_subdirectories)
  foreach(sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()

# nl_fuzz_folder(prefix DEPS ...): one libFuzzer target per fuzz_<name>.cpp in
# the calling folder, named <prefix>_fuzz_<name>; a folder corpus_<name>/
# beside it, when present, seeds it.
function(nl_fuzz_folder prefix)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
  foreach(source ${fuzz_sources})
    get_filename_component(name ${source} NAME_WE)
    string(REPLACE "fuzz_" "" short ${name})
    set(corpus "")
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/corpus_${short})
      set(corpus CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus_${short})
    endif()
    nl_fuzz(${prefix}_${name} SOURCES ${source} DEPS ${A_DEPS} ${corpus})
  endforeach()
endfunction()
