# SPDX-License-Identifier: MIT
# The program's parts on drawings built in code, and end-to-end tests of the crossweave program.
add_executable(app_tests
  AtomicFileTest.cpp
  OptionsTest.cpp
  PlanarizeTest.cpp
  ProgramTest.cpp
  ProgressBarTest.cpp
  RenderTest.cpp)
target_link_libraries(app_tests PRIVATE crossweave-host GTest::gtest_main)
target_compile_definitions(app_tests PRIVATE CROSSWEAVE_PLUGIN_DIR="${CROSSWEAVE_PLUGIN_BUILD_DIR}")
add_dependencies(app_tests crossweave)
gtest_discover_tests(app_tests DISCOVERY_TIMEOUT 60)

# End to end: the real program with the built plug-in, on the examples and on files the tests
# write, through pytest (tests in e2e/, one CTest entry per test or table). A run whose every test
# was skipped, for want of its tools (networkx, graphviz), exits 77: skipped.
set(CROSSWEAVE_E2E_PYTHON /usr/bin/python3 CACHE FILEPATH "Python of the end-to-end tests")
set(e2e ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
string(REPLACE ";" " " e2eFormats "${CROSSWEAVE_FORMATS}")
set(e2eEnvironment
  CROSSWEAVE_PROGRAM=$<TARGET_FILE:crossweave-app>
  CROSSWEAVE_PLUGIN_DIR=${CROSSWEAVE_PLUGIN_BUILD_DIR}
  CROSSWEAVE_EXAMPLES=${PROJECT_SOURCE_DIR}/examples
  "CROSSWEAVE_FORMATS=${e2eFormats}")
# crossweave_e2e(NAME TEST...): e2e.NAME runs the pytest tests TEST... (file[::test[param]]).
function(crossweave_e2e name)
  set(tests)
  foreach(test ${ARGN})
    list(APPEND tests ${e2e}/${test})
  endforeach()
  add_test(NAME e2e.${name}
    COMMAND ${CROSSWEAVE_E2E_PYTHON} -B -m pytest -q -rs -p no:cacheprovider ${tests})
  set_tests_properties(e2e.${name} PROPERTIES ENVIRONMENT "${e2eEnvironment}"
    SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS e2e)
endfunction()

# Per format of the format table: the K3,3 example's round trip, and the table of bad inputs.
foreach(format ${CROSSWEAVE_FORMATS})
  crossweave_e2e(RoundTrip.${format} "roundtrip.py::test_round_trip[${format}]")
  crossweave_e2e(BadInput.${format} "badinput.py::test_bad_input[${format}]")
endforeach()
# The lists of formats: the build's, the docs' and the help's against the program's table.
crossweave_e2e(Formats formats.py)
crossweave_e2e(CommandLine cli.py)
crossweave_e2e(Usability usability.py)
# Ctrl-C typed on a pseudo-terminal while a large run shows its progress bar.
crossweave_e2e(Interrupt.Stop interrupt.py::test_stop)
crossweave_e2e(Interrupt.Cancel interrupt.py::test_cancel)
crossweave_e2e(Interrupt.BeforeSearch interrupt.py::test_before_search)
crossweave_e2e(Interrupt.AfterSearch interrupt.py::test_after_search)
# The results in the tools that made the inputs.
crossweave_e2e(Interop.NetworkX interop.py::test_networkx_reads_the_results
  interop.py::test_networkx_files_are_planarized interop.py::test_gml_and_gzip_between_tools
  interop.py::test_interop_table)
crossweave_e2e(Interop.Graphviz interop.py::test_graphviz_draws_the_results)
