# The module rule: one folder, one library target, with the folder's unit
# tests and fuzzers beside it.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/testing.cmake)

# vantrel_module(<name> DEPS <targets...> [TEST_DEPS <targets...>])
# One folder, one library target. Every .cpp file of the folder belongs to the
# library, except name_test.cpp files (the folder's unit tests, one executable
# <name>_test) and name_fuzz.cpp files (one libFuzzer target each). Headers are
# included from the project root: #include "lib/json/json.h".
function(vantrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(srcs)
  set(tests)
  set(fuzzers)
  foreach(f IN LISTS all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzzers ${f})
    else()
      list(APPEND srcs ${f})
    endif()
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(tests)
    vantrel_unit_test(${name}_test SOURCES ${tests} LIBS ${name} ${ARG_TEST_DEPS})
    if(TARGET ${name}_test)
      target_compile_definitions(${name}_test PRIVATE
        VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    endif()
  endif()
  foreach(f IN LISTS fuzzers)
    get_filename_component(stem ${f} NAME_WE)
    vantrel_fuzzer(${stem} SOURCES ${f} LIBS ${name})
  endforeach()
endfunction()
