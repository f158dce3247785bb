# Installation as embedded build systems expect it: GNUInstallDirs paths, DESTDIR, the
# library with its SONAME links, the header, tavlo.pc for pkg-config and a CMake package
# (find_package(tavlo) gives tavlo::tavlo, tavlo_add_scenario_test, and with the tools
# tavlo::tavlo-sim and tavlo::tavlo-shot). Three components: Runtime holds what the device
# needs, the shared object and its SONAME link; Tools the programs; Development the rest.
include(CMakePackageConfigHelpers)

set(TAVLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavlo)
set(TAVLO_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Programs built inside this project link the same name as a host does against an
# installed library.
add_library(tavlo::tavlo ALIAS tavlo)
include(${CMAKE_CURRENT_LIST_DIR}/tavloScenarioTest.cmake)

# The installed programs find the library from their own folder, wherever the prefix is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TAVLO_RUNPATH_FROM_BIN "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH TAVLO_LIBDIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(TAVLO_RUNPATH_FROM_BIN "$ORIGIN/${TAVLO_LIBDIR_FROM_BIN}")
endif()

install(TARGETS tavlo EXPORT tavloTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT Runtime
    NAMELINK_COMPONENT Development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT Development)

install(EXPORT tavloTargets
  NAMESPACE tavlo::
  DESTINATION ${TAVLO_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(cmake/tavloConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tavloConfig.cmake
  INSTALL_DESTINATION ${TAVLO_CMAKE_DIR})
# 2.x hosts link against any 2.x library: the SONAME changes with the major version only.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tavloConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/tavloConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/tavloConfigVersion.cmake
    ${CMAKE_CURRENT_LIST_DIR}/tavloScenarioTest.cmake
  DESTINATION ${TAVLO_CMAKE_DIR}
  COMPONENT Development)
# The programs' targets go with the programs: a -dev package without the tools must not
# name files that are not there.
if(TAVLO_BUILD_SHOT OR TAVLO_BUILD_TOOLS)
  install(EXPORT tavloToolsTargets
    NAMESPACE tavlo::
    DESTINATION ${TAVLO_CMAKE_DIR}
    COMPONENT Tools)
endif()

# tavlo.pc finds the prefix from its own folder (${pcfiledir}), so that an install moved
# or unpacked anywhere, a staging folder included, names its own files; absolute install
# folders stay as they are.
file(RELATIVE_PATH TAVLO_PC_PREFIX_FROM_PC ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
  ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TAVLO_PC_PREFIX "\${pcfiledir}/${TAVLO_PC_PREFIX_FROM_PC}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TAVLO_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TAVLO_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/tavlo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tavlo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavlo.pc
  DESTINATION ${TAVLO_PKGCONFIG_DIR}
  COMPONENT Development)
