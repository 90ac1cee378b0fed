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

# nl_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A module library; its public headers lie beside its sources, included as
# "<folder>/<header>" from the repository root.
function(nl_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${NL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
endfunction()

# _nl_path_macro_file(file uses includes): whether the file names
# NL_SOURCE_DIR or NL_BINARY_DIR, and the headers of tests/ folders it
# includes, looked up beside it and from the repository root. Each file is
# read once per configure.
function(_nl_path_macro_file file out_uses out_includes)
  get_property(known GLOBAL PROPERTY "_nl_scan_uses:${file}" SET)
  if(NOT known)
    file(STRINGS ${file} lines REGEX "NL_(SOURCE|BINARY)_DIR|^[ \t]*#[ \t]*include[ \t]*\"")
    set(uses FALSE)
    set(includes "")
    get_filename_component(dir ${file} DIRECTORY)
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        foreach(candidate ${dir}/${header} ${PROJECT_SOURCE_DIR}/${header})
          if(candidate MATCHES "/tests/" AND EXISTS ${candidate})
            get_filename_component(candidate ${candidate} REALPATH)
            list(APPEND includes ${candidate})
            break()
          endif()
        endforeach()
      elseif(line MATCHES "NL_(SOURCE|BINARY)_DIR")
        set(uses TRUE)
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY "_nl_scan_uses:${file}" ${uses})
    set_property(GLOBAL PROPERTY "_nl_scan_includes:${file}" "${includes}")
  endif()
  get_property(uses GLOBAL PROPERTY "_nl_scan_uses:${file}")
  get_property(includes GLOBAL PROPERTY "_nl_scan_includes:${file}")
  set(${out_uses} ${uses} PARENT_SCOPE)
  set(${out_includes} "${includes}" PARENT_SCOPE)
endfunction()

# _nl_path_macro_users(var source ...): the sources that use NL_SOURCE_DIR or
# NL_BINARY_DIR, in their own text or through such headers, however deep.
function(_nl_path_macro_users var)
  set(users "")
  foreach(source ${ARGN})
    get_filename_component(source ${source} ABSOLUTE)
    set(pending ${source})
    set(seen "")
    while(pending)
      list(POP_FRONT pending file)
      if(file IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${file})
      _nl_path_macro_file(${file} uses includes)
      if(uses)
        list(APPEND users ${source})
        break()
      endif()
      list(APPEND pending ${includes})
    endwhile()
  endforeach()
  set(${var} ${users} PARENT_SCOPE)
endfunction()

# nl_test(name SOURCES ... DEPS ...): one GoogleTest executable run by CTest.
# Sources that use NL_SOURCE_DIR / NL_BINARY_DIR (the folders as string
# literals) get them defined.
function(nl_test name)
  if(NOT NL_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${NL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The folders' absolute paths would make every test object differ from one
  # clone to the next and miss the compiler cache, so only the sources that
  # name them (themselves or through a header of a tests/ folder) get them.
  _nl_path_macro_users(path_users ${A_SOURCES})
  if(path_users)
    set_property(SOURCE ${path_users} APPEND PROPERTY COMPILE_DEFINITIONS
      NL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # One of the "cpus" slots that tools/test.sh hands CTest: the test suites
  # take the cores, while the fuzz targets (which run for a fixed time) run
  # beside them all at once.
  set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS cpus:1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "ASAN_OPTIONS=allocator_may_return_null=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1;SDL_AUDIODRIVER=dummy")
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
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endfunction()

# nl_bench(name SOURCES ... DEPS ...): a Google Benchmark executable.
function(nl_bench name)
  if(NOT NL_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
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
