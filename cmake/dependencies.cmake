# Third-party libraries, as imported targets under dep::.
#
# In normal builds the libraries are linked statically (with libstdc++ too):
# a dynamically linked vantrel spends most of its start-up time in the loader,
# relocating libraries that `vantrel help` never calls (bench/startup shows
# it). Sanitizer and fuzzer builds link the shared libraries, which the
# sanitizer runtimes prefer, and so does the Debian package (scripts/package),
# so that Debian's updates of the libraries reach it.
include_guard(GLOBAL)

if(VANTREL_SANITIZE OR VANTREL_SANITIZE_THREAD OR VANTREL_FUZZ)
  set(VANTREL_STATIC_DEPS_DEFAULT OFF)
else()
  set(VANTREL_STATIC_DEPS_DEFAULT ON)
endif()
option(VANTREL_STATIC_DEPS "Link third-party libraries statically" ${VANTREL_STATIC_DEPS_DEFAULT})

# vantrel_dep(<name> <static archive names...> SHARED <shared names...>)
function(vantrel_dep name)
  cmake_parse_arguments(ARG "" "" "STATIC;SHARED;INCLUDES" ${ARGN})
  set(libs)
  if(VANTREL_STATIC_DEPS)
    set(candidates ${ARG_STATIC})
  else()
    set(candidates ${ARG_SHARED})
  endif()
  foreach(lib IN LISTS candidates)
    find_library(VANTREL_LIB_${name}_${lib} NAMES ${lib} REQUIRED)
    list(APPEND libs ${VANTREL_LIB_${name}_${lib}})
  endforeach()
  add_library(dep::${name} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(dep::${name} INTERFACE ${libs})
  if(ARG_INCLUDES)
    target_include_directories(dep::${name} SYSTEM INTERFACE ${ARG_INCLUDES})
  endif()
endfunction()

vantrel_dep(ncursesw STATIC libncursesw.a libtinfo.a SHARED ncursesw tinfo)
vantrel_dep(yamlcpp STATIC libyaml-cpp.a SHARED yaml-cpp)
vantrel_dep(inih STATIC libinih.a SHARED inih)
target_compile_definitions(dep::ncursesw INTERFACE NCURSES_WIDECHAR=1 _XOPEN_SOURCE_EXTENDED=1)

# toml++ is used header-only, compiled into the one reader that includes it.
add_library(dep::tomlplusplus INTERFACE IMPORTED GLOBAL)
target_compile_definitions(dep::tomlplusplus INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=1)

# libpq is never linked: the database layer loads libpq.so.5 at run time, so
# only its header is needed at build time.
find_path(VANTREL_LIBPQ_INCLUDE libpq-fe.h PATH_SUFFIXES postgresql REQUIRED)
add_library(dep::libpq_headers INTERFACE IMPORTED GLOBAL)
target_include_directories(dep::libpq_headers SYSTEM INTERFACE ${VANTREL_LIBPQ_INCLUDE})
target_link_libraries(dep::libpq_headers INTERFACE ${CMAKE_DL_LIBS})

find_package(Threads REQUIRED)

# vantrel_static_runtime(<target>): link libstdc++ and libgcc statically into
# an executable when the third-party libraries are static too.
function(vantrel_static_runtime target)
  if(VANTREL_STATIC_DEPS)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
