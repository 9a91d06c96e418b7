# Helpers for unit tests, black-box tests and fuzzers.
include_guard(GLOBAL)

if(VANTREL_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Builds every unit test executable and nothing else (the sanitizer run).
  add_custom_target(unit_tests)
endif()
if(VANTREL_FUZZ)
  # Builds every fuzzer and nothing else.
  add_custom_target(fuzzers)
endif()

# vantrel_unit_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest executable beside its sources, part of the unit_tests target;
# CTest lists each case with the label "unit".
function(vantrel_unit_test name)
  if(NOT VANTREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(unit_tests ${name})
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()

# vantrel_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# A libFuzzer target, built only with -DVANTREL_FUZZ=ON and part of the fuzzers
# target; scripts/test runs each.
function(vantrel_fuzzer name)
  if(NOT VANTREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  # Seed inputs, when the folder has them, live in testdata/<name>_corpus/.
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/testdata/${name}_corpus)
  set_property(GLOBAL APPEND PROPERTY VANTREL_FUZZERS "$<TARGET_FILE:${name}>\t${seeds}")
endfunction()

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

# vantrel_write_fuzzer_manifest(): writes fuzzers.txt in the build directory,
# one line per fuzzer: the executable, a tab, its seed directory.
function(vantrel_write_fuzzer_manifest)
  if(NOT VANTREL_FUZZ)
    return()
  endif()
  get_property(fuzzers GLOBAL PROPERTY VANTREL_FUZZERS)
  list(JOIN fuzzers "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.txt CONTENT "${content}\n")
endfunction()
