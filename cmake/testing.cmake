# Helpers for unit tests, black-box tests and fuzzers.
include_guard(GLOBAL)

if(VANTREL_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Builds every unit test executable and nothing else.
  add_custom_target(unit_tests)
  # Builds the executables whose tests carry the label "threads" (the
  # ThreadSanitizer run), with what their tests drive.
  add_custom_target(thread_tests)
endif()
if(VANTREL_FUZZ)
  # Builds every fuzzer and nothing else.
  add_custom_target(fuzzers)
endif()

# vantrel_unit_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest executable beside its sources, part of the unit_tests target,
# linked with the test harness (tests/harness); CTest lists each case with the
# label "unit".
function(vantrel_unit_test name)
  if(NOT VANTREL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} harness GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(unit_tests ${name})
  vantrel_discover_tests(${name} unit)
endfunction()

# vantrel_discover_tests(<target> <label>)
# Registers every case of the GoogleTest executable <target> with CTest, each
# with <label> and whatever vantrel_test_labels adds for it.
function(vantrel_discover_tests target label)
  # The labels are set after discovery by the file vantrel_test_labels
  # writes, not here: CTest only ever adds to a test's labels, and a case
  # labelled "pg" must lose "unit".
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  set_property(TARGET ${target} PROPERTY VANTREL_BASE_LABEL ${label})
  vantrel_test_labels(${target})
endfunction()

# vantrel_test_labels(<target> [<label> [<test>...]])
# Adds <label> to the named cases of the test executable <target> ("Suite.Name"
# as CTest lists them), or to all of its cases when none is named. Call it in
# the folder that defines <target>, after the target. The labels:
#   unit      a module's own tests: they need nothing but the build
#   blackbox  the built executable run as a user runs it
#   pg        needs PostgreSQL (the shared test server, or its programs for a
#             private one); replaces "unit"
#   slow      runs for a minute or more
#   threads   exercises the terminal loops' threads (the ThreadSanitizer run)
# A named case that the executable no longer has is an error when CTest reads
# the list, so a renamed test can't silently lose its label.
function(vantrel_test_labels target)
  if(NOT VANTREL_TESTS)
    return()
  endif()
  set(names ${ARGN})
  set(label)
  if(names)
    list(POP_FRONT names label)
  endif()
  if(label STREQUAL "threads")
    add_dependencies(thread_tests ${target})
  endif()
  if(label AND names)
    set_property(TARGET ${target} APPEND PROPERTY VANTREL_NAMED_LABELS ${label})
    set_property(TARGET ${target} APPEND PROPERTY VANTREL_LABEL_${label} ${names})
  elseif(label)
    set_property(TARGET ${target} APPEND PROPERTY VANTREL_ALL_LABELS ${label})
  endif()

  # The file is written again at every call, with everything said so far; it
  # runs after the discovered tests' file, whose list <target>_TESTS it reads.
  get_target_property(base ${target} VANTREL_BASE_LABEL)
  get_target_property(all ${target} VANTREL_ALL_LABELS)
  get_target_property(named ${target} VANTREL_NAMED_LABELS)
  set(script "# Written by vantrel_test_labels (cmake/testing.cmake): the labels of ${target}'s tests.\n")
  string(APPEND script "if(DEFINED ${target}_TESTS)\n")
  if(named)
    list(REMOVE_DUPLICATES named)
    foreach(l IN LISTS named)
      get_target_property(tests ${target} VANTREL_LABEL_${l})
      string(APPEND script "  set(named_${l} \"${tests}\")\n")
      string(APPEND script "  foreach(name IN LISTS named_${l})\n")
      string(APPEND script "    list(FIND ${target}_TESTS \"\${name}\" at)\n")
      string(APPEND script "    if(at EQUAL -1)\n")
      string(APPEND script "      message(FATAL_ERROR \"${target} has no test \${name} (labelled ${l} in ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)\")\n")
      string(APPEND script "    endif()\n")
      string(APPEND script "  endforeach()\n")
    endforeach()
  endif()
  string(APPEND script "  foreach(test IN LISTS ${target}_TESTS)\n")
  string(APPEND script "    set(labels ${base}")
  if(all)
    string(APPEND script " ${all}")
  endif()
  string(APPEND script ")\n")
  if(named)
    foreach(l IN LISTS named)
      string(APPEND script "    list(FIND named_${l} \"\${test}\" at)\n")
      string(APPEND script "    if(NOT at EQUAL -1)\n")
      string(APPEND script "      list(APPEND labels ${l})\n")
      string(APPEND script "    endif()\n")
    endforeach()
  endif()
  string(APPEND script "    list(FIND labels pg at)\n")
  string(APPEND script "    if(NOT at EQUAL -1)\n")
  string(APPEND script "      list(REMOVE_ITEM labels unit)\n")
  string(APPEND script "    endif()\n")
  string(APPEND script "    list(REMOVE_DUPLICATES labels)\n")
  string(APPEND script "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"\${labels}\")\n")
  # A parallel run starts the long cases first, so they don't end it alone.
  string(APPEND script "    list(FIND labels slow at)\n")
  string(APPEND script "    if(NOT at EQUAL -1)\n")
  string(APPEND script "      set_tests_properties(\"\${test}\" PROPERTIES COST 1000)\n")
  string(APPEND script "    endif()\n")
  string(APPEND script "  endforeach()\n")
  string(APPEND script "endif()\n")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${file} "${script}")
  get_property(included DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(NOT file IN_LIST included)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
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
