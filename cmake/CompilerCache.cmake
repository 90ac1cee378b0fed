# The compiler cache, set up so that a build in any folder (a second clone,
# a worktree, CI's fresh checkout) reuses what was compiled in another one.
#
# ccache rewrites absolute paths below its base directory into relative ones
# before hashing and compiling, and by default it also hashes the working
# directory of every compile that writes debug information. The launcher
# therefore names the source root as base directory and turns off the
# working-directory hash, so that nothing of the folder's own location is
# left in what is hashed. The same settings come with the project, not from a
# user's ccache.conf, so that CI and a fresh machine get them too.
#
# The sloppiness lets precompiled headers be cached: the compiler checks the
# macros and the header times itself, and the headers of a fresh clone are
# all newer than the cache's entries.
#
# NL_CCACHE=OFF or a launcher given on the command line turns this off.

option(NL_CCACHE "Compile through ccache when it is installed" ON)
find_program(CCACHE_PROGRAM ccache)

if(NL_CCACHE AND CCACHE_PROGRAM)
  set(nl_launcher
    ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${nl_launcher})
    endif()
  endforeach()
endif()

# Debug information names the folder of the compile; mapped relative to the
# source root it is the same in every clone, so a cached object carries no
# other folder's path into this build.
add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
