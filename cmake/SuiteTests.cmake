# zurva_add_suite_tests(TARGET PREFIX FILTER TIMEOUT [PROPERTIES ...])
#
# Adds to ctest one test per GoogleTest suite of TARGET that FILTER selects:
# the suite's tests run in sequence in one process, as the end-to-end suites
# were made to run (one server for all the tests of a suite). A process per
# test started a server, and on the database server made a database, for
# every test: most of the test command's time went to that.
#
# FILTER selects whole suites ("Suite*:Other.*", or "-Suite*:…" for all the
# others); its negative part goes to every suite's run as well. The suites
# are listed when ctest starts, so a new suite needs no new configuration.
# TIMEOUT is per test: a suite of n tests has n times as long. PROPERTIES are
# set on every suite's test. Each suite's test costs its number of tests, so
# ctest starts the longest first on a build without timings of its own.
function(zurva_add_suite_tests)
  cmake_parse_arguments(ARG "" "TARGET;PREFIX;FILTER;TIMEOUT" "PROPERTIES" ${ARGN})
  string(MD5 tag "${ARG_PREFIX}|${ARG_FILTER}")
  string(SUBSTRING "${tag}" 0 8 tag)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_suites_${tag}.cmake")
  set(negative "")
  if(ARG_FILTER MATCHES "-(.*)$")
    set(negative ":-${CMAKE_MATCH_1}")
  endif()
  set(properties "")
  foreach(item IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  file(GENERATE OUTPUT "${script}" CONTENT "
set(exe [==[$<TARGET_FILE:${ARG_TARGET}>]==])
set(prefix [==[${ARG_PREFIX}]==])
execute_process(COMMAND \"\${exe}\" --gtest_list_tests [==[--gtest_filter=${ARG_FILTER}]==]
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR \"\${exe} could not list its tests (\${status}): \${errors}\")
endif()
string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
set(suites \"\")
foreach(line IN LISTS lines)
  if(line MATCHES \"^([A-Za-z0-9_/]+)\\\\.( *#.*)?$\")
    set(suite \"\${CMAKE_MATCH_1}\")
    list(APPEND suites \"\${suite}\")
    set(\"count_\${suite}\" 0)
  elseif(line MATCHES \"^  [A-Za-z0-9_/]+\" AND DEFINED suite)
    math(EXPR \"count_\${suite}\" \"\${count_\${suite}} + 1\")
  endif()
endforeach()
foreach(suite IN LISTS suites)
  set(name \"\${prefix}\${suite}\")
  add_test(\"\${name}\" \"\${exe}\" \"--gtest_filter=\${suite}.*${negative}\")
  math(EXPR timeout \"\${count_\${suite}} * ${ARG_TIMEOUT}\")
  set_tests_properties(\"\${name}\" PROPERTIES TIMEOUT \${timeout} COST \${count_\${suite}}${properties})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
