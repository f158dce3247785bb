# tavlo_add_scenario_test(NAME name SCENARIO file HOST target [ARGS arg...]
#                         [OPTIONS option...] [JUNIT file] [WORKING_DIRECTORY dir])
#
# Adds the CTest test NAME that runs the host program under tavlo-sim with the scenario
# FILE (relative to the current source folder), as
#     tavlo-sim OPTIONS... --scenario FILE [--junit FILE] -- HOST ARGS...
# HOST is an executable target of the project or a program's path; OPTIONS are tavlo-sim's
# own (--lint=error, --coverage FILE, --report FILE, --goldens DIR, --no-sandbox, ...);
# JUNIT, relative to the current build folder, is where the results go as JUnit XML. The
# test passes when every step of the scenario does; the golden pictures of expect-screen
# lie beside the scenario, as tavlo-sim looks for them.
#
# tavlo-sim runs on the build machine. A native build takes the one installed with this
# package (tavlo::tavlo-sim); a cross build (the board's) takes the build machine's own,
# which runs the board's program under qemu-arm. Either way the cache variable or
# environment variable TAVLO_SIM_EXECUTABLE names another, and otherwise tavlo-sim is
# looked for on PATH. Where none is found the test is still added and CTest reports it as
# skipped, with the reason: a missing tool never stops the configure.
function(_tavlo_find_scenario_runner runner reason)
  if(DEFINED ENV{TAVLO_SIM_EXECUTABLE} AND NOT TAVLO_SIM_EXECUTABLE)
    set(TAVLO_SIM_EXECUTABLE "$ENV{TAVLO_SIM_EXECUTABLE}")
  endif()
  if(TAVLO_SIM_EXECUTABLE)
    if(EXISTS "${TAVLO_SIM_EXECUTABLE}")
      set(${runner} "${TAVLO_SIM_EXECUTABLE}" PARENT_SCOPE)
    else()
      set(${reason} "TAVLO_SIM_EXECUTABLE names ${TAVLO_SIM_EXECUTABLE}, which is not there"
        PARENT_SCOPE)
    endif()
    return()
  endif()
  if(TARGET tavlo::tavlo-sim AND NOT CMAKE_CROSSCOMPILING)
    set(${runner} "$<TARGET_FILE:tavlo::tavlo-sim>" PARENT_SCOPE)
    return()
  endif()
  # The build machine's program, never one of the board's root file system.
  find_program(TAVLO_SIM_PROGRAM tavlo-sim NO_CMAKE_FIND_ROOT_PATH)
  if(TAVLO_SIM_PROGRAM)
    set(${runner} "${TAVLO_SIM_PROGRAM}" PARENT_SCOPE)
  elseif(CMAKE_CROSSCOMPILING)
    set(${reason} "no tavlo-sim of the build machine: none on PATH and TAVLO_SIM_EXECUTABLE \
is not set (the Debian packages tavlo-tools and tavlo-board-sim)" PARENT_SCOPE)
  else()
    set(${reason} "tavlo-sim is not installed with this tavlo package and none is on PATH \
(the Debian package tavlo-tools, or the install's Tools)" PARENT_SCOPE)
  endif()
endfunction()

function(tavlo_add_scenario_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCENARIO;HOST;JUNIT;WORKING_DIRECTORY"
    "ARGS;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavlo_add_scenario_test: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME SCENARIO HOST)
    if(NOT arg_${required})
      message(FATAL_ERROR "tavlo_add_scenario_test: ${required} is missing")
    endif()
  endforeach()
  set(runner)
  set(reason)
  _tavlo_find_scenario_runner(runner reason)
  if(NOT runner)
    get_property(told GLOBAL PROPERTY _tavlo_scenario_runner_missing)
    if(NOT told)
      message(WARNING "tavlo_add_scenario_test: ${reason}; the scenario tests are skipped")
      set_property(GLOBAL PROPERTY _tavlo_scenario_runner_missing ON)
    endif()
    add_test(NAME "${arg_NAME}" COMMAND "${CMAKE_COMMAND}" -E echo "skipped: ${reason}")
    set_tests_properties("${arg_NAME}" PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
    return()
  endif()
  get_filename_component(scenario "${arg_SCENARIO}" ABSOLUTE
    BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(TARGET "${arg_HOST}")
    set(host "$<TARGET_FILE:${arg_HOST}>")
  else()
    set(host "${arg_HOST}")
  endif()
  set(junit)
  if(arg_JUNIT)
    get_filename_component(junit_file "${arg_JUNIT}" ABSOLUTE
      BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(junit --junit "${junit_file}")
  endif()
  set(directory)
  if(arg_WORKING_DIRECTORY)
    get_filename_component(folder "${arg_WORKING_DIRECTORY}" ABSOLUTE
      BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(directory WORKING_DIRECTORY "${folder}")
  endif()
  add_test(NAME "${arg_NAME}" ${directory}
    COMMAND "${runner}" ${arg_OPTIONS} --scenario "${scenario}" ${junit}
      -- "${host}" ${arg_ARGS})
endfunction()
