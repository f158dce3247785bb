# Debian packages through CPack: libtavlo2, the shared object that goes onto the device,
# libtavlo-dev, what a host is built with (header, link, tavlo.pc, CMake package), and
# the programs: tavlo-tools where tavlo-sim is built (the build machine's, with
# tavlo-shot), tavlo-shot alone for the board, so that a board's image can leave it out.
# Configure with -DCMAKE_INSTALL_PREFIX=/usr, so that the library lands in the multiarch
# folder (a cross build also takes -DCMAKE_INSTALL_LIBDIR=lib/<multiarch>), build, then
# run cpack in the build folder; cpack refuses another layout.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "user interface of the firmware-upgrade program (132 x 64 LCD, keypad, LEDs)")
set(CPACK_PACKAGE_CONTACT "Tavlo developers <tavlo@example.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(TAVLO_BUILD_TOOLS OR TAVLO_BUILD_SHOT)
  list(APPEND CPACK_COMPONENTS_ALL Tools)
endif()
if(TAVLO_BUILD_TOOLS AND TAVLO_BUILD_BOARD_SIM)
  list(APPEND CPACK_COMPONENTS_ALL BoardSim)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_READELF_EXECUTABLE ${CMAKE_READELF})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtavlo2)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "The shared library; the host program provides the four logging functions.")
# A shlibs file and the ldconfig trigger; hosts built against 2.0.0.15 run on any later 2.x.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtavlo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "The header, the link, tavlo.pc and the CMake package tavlo::tavlo.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtavlo2 (= ${PROJECT_VERSION})")

if(TAVLO_BUILD_TOOLS)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tavlo-tools)
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "tavlo-sim runs a host program against simulated devices (terminal, web view, key
scripts, scenarios for CI); tavlo-shot is the screenshot of the board's LCD.")
else()
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME tavlo-shot)
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "The screenshot of the LCD, read from /dev/fb0 while the upgrade program runs.")
endif()
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)

# The board's (armhf) simulator, for tavlo-sim to run a board build under qemu-arm: a file
# for the board in a package of the build machine, so dpkg-shlibdeps, which knows only this
# machine's libraries, is not asked; it needs the armhf runtime that Debian's cross
# packages put in /usr/arm-linux-gnueabihf, and qemu-arm.
set(CPACK_DEBIAN_BOARDSIM_PACKAGE_NAME tavlo-board-sim)
set(CPACK_DEBIAN_BOARDSIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_BOARDSIM_DESCRIPTION
  "The board's (armhf) simulator, with which tavlo-sim runs a board build under qemu-arm.")
set(CPACK_DEBIAN_BOARDSIM_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_BOARDSIM_PACKAGE_DEPENDS
  "tavlo-tools (= ${PROJECT_VERSION}), qemu-user, libc6-armhf-cross, libstdc++6-armhf-cross, libgcc-s1-armhf-cross")
# tavlo-sim runs hosts in a bubblewrap sandbox.
set(TAVLO_DEB_TOOLS_DEPENDS "libtavlo2 (= ${PROJECT_VERSION})")
if(TAVLO_BUILD_TOOLS)
  string(APPEND TAVLO_DEB_TOOLS_DEPENDS ", bubblewrap")
  # --explore lays its map out with dot where it is installed, in columns otherwise.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "graphviz")
endif()

if(NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  # dpkg-shlibdeps finds libtavlo.so.2 in the build folder and leaves it to the explicit
  # dependency on libtavlo2; the system's libraries it names itself.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${TAVLO_DEB_TOOLS_DEPENDS}")
else()
  # dpkg-shlibdeps knows only the build machine's packages, so a cross build names its
  # architecture and its dependencies itself. The defaults are those of the armhf build
  # (libc.so.6 up to GLIBC_2.34, libgcc_s.so.1 for the division helpers); the package
  # suite of scripts/test.sh checks them against the built library.
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE TAVLO_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(TAVLO_DEB_ARCHITECTURE "${TAVLO_DEB_ARCH}" CACHE STRING
    "Debian architecture of the cross-built packages")
  set(TAVLO_DEB_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.5)" CACHE STRING
    "Dependencies of the cross-built runtime package")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TAVLO_DEB_ARCHITECTURE})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ${TAVLO_DEB_DEPENDS})
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${TAVLO_DEB_TOOLS_DEPENDS}, ${TAVLO_DEB_DEPENDS}")
endif()

# Packages hold their files where Debian's do, in lib/<multiarch>: cpack refuses a build
# configured for another folder (the default prefix /usr/local gives lib) and says how
# to configure it, rather than packaging a layout that no Debian package has.
set(TAVLO_DEB_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT CMAKE_INSTALL_LIBDIR STREQUAL TAVLO_DEB_LIBDIR)
  if(CMAKE_CROSSCOMPILING)
    set(TAVLO_DEB_HOW "-DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=${TAVLO_DEB_LIBDIR}")
  else()
    set(TAVLO_DEB_HOW "-DCMAKE_INSTALL_PREFIX=/usr")
  endif()
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/TavloRefusedPackages.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "message(FATAL_ERROR \"the Debian packages hold \
the library in /usr/${TAVLO_DEB_LIBDIR}, and this build installs it into \
${CMAKE_INSTALL_LIBDIR}: configure the build folder with ${TAVLO_DEB_HOW}, build, and \
run cpack again\")\n")
else()
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/TavloRefusedPackages.cmake)
endif()

include(CPack)
