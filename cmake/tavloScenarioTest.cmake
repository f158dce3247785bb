# tavlo_add_scenario_test(NAME name SCENARIO file HOST target [ARGS arg...] [JUNIT file])
#
# Adds the CTest test NAME that runs the host program under tavlo-sim with the scenario
# FILE (relative to the current source folder), as
#     tavlo-sim --scenario FILE [--junit FILE] -- HOST ARGS...
# HOST is an executable target of the project or a program's path; JUNIT, relative to
# the current build folder, is where the results go as JUnit XML. The test passes when
# every step of the scenario does; the golden pictures of expect-screen lie beside the
# scenario, as tavlo-sim looks for them. It needs tavlo-sim (tavlo::tavlo-sim), which
# comes with the tools.
function(tavlo_add_scenario_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCENARIO;HOST;JUNIT" "ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavlo_add_scenario_test: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME SCENARIO HOST)
    if(NOT arg_${required})
      message(FATAL_ERROR "tavlo_add_scenario_test: ${required} is missing")
    endif()
  endforeach()
  if(NOT TARGET tavlo::tavlo-sim)
    message(FATAL_ERROR "tavlo_add_scenario_test: tavlo-sim is not installed with this "
      "tavlo package (the tools: the Debian package tavlo-tools, or the install's Tools)")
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
  add_test(NAME "${arg_NAME}"
    COMMAND "$<TARGET_FILE:tavlo::tavlo-sim>" --scenario "${scenario}" ${junit}
      -- "${host}" ${arg_ARGS})
endfunction()
