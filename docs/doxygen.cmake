# Runs Doxygen on the Doxyfile of the current folder into a new html folder. When Doxygen
# fails (with TAVLO_WERROR, on a warning) its pages may be there all the same: the index
# page goes, so that the build does not take them for a reference that was made.
file(REMOVE_RECURSE html)
execute_process(COMMAND ${DOXYGEN} Doxyfile RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE html/index.html)
  message(FATAL_ERROR "Doxygen failed (${status})")
endif()
