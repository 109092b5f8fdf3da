# The program's parts on drawings built in code, and end-to-end tests of the crossweave program.
add_executable(app_tests
  AtomicFileTest.cpp
  OptionsTest.cpp
  PlanarizeTest.cpp
  ProgressBarTest.cpp
  RenderTest.cpp)
target_link_libraries(app_tests PRIVATE crossweave-host GTest::gtest_main)
target_compile_definitions(app_tests PRIVATE CROSSWEAVE_PLUGIN_DIR="${CROSSWEAVE_PLUGIN_BUILD_DIR}")
add_dependencies(app_tests crossweave)
gtest_discover_tests(app_tests DISCOVERY_TIMEOUT 60)

# End to end: the real program with the built plug-in, on the examples and on files the tests
# write. Exit status 77 marks a test whose tools (networkx, graphviz) are missing.
set(CROSSWEAVE_E2E_PYTHON /usr/bin/python3 CACHE FILEPATH "Python of the end-to-end tests")
set(e2e ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set(e2eArgs --program $<TARGET_FILE:crossweave-app> --plugins ${CROSSWEAVE_PLUGIN_BUILD_DIR}
  --examples ${PROJECT_SOURCE_DIR}/examples)
function(crossweave_e2e name script)
  add_test(NAME e2e.${name} COMMAND ${CROSSWEAVE_E2E_PYTHON} -B ${e2e}/${script} ${e2eArgs} ${ARGN})
  set_tests_properties(e2e.${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS e2e)
endfunction()

# Per format: the K3,3 example's round trip, and the table of bad inputs.
foreach(format graphml gexf dot json)
  crossweave_e2e(RoundTrip.${format} roundtrip.py ${format})
  crossweave_e2e(BadInput.${format} badinput.py ${format})
endforeach()
crossweave_e2e(CommandLine cli.py)
crossweave_e2e(Usability usability.py)
# Ctrl-C typed on a pseudo-terminal while a large run shows its progress bar.
crossweave_e2e(Interrupt.Stop interrupt.py stop)
crossweave_e2e(Interrupt.Cancel interrupt.py cancel)
crossweave_e2e(Interrupt.BeforeSearch interrupt.py before-search)
crossweave_e2e(Interrupt.AfterSearch interrupt.py after-search)
# The results in the tools that made the inputs.
crossweave_e2e(Interop.NetworkX interop.py networkx)
crossweave_e2e(Interop.Graphviz interop.py graphviz)
