# The board's build of the simulator that tavlo-sim preloads, for a host built for the board
# (armhf) that tavlo-sim runs under qemu-arm: the library and the simulator cross-built in
# a tree of their own (board/build), staged as a firmware team stages its board build
# (board/stage, for the tests' board hosts), and the simulator put where tavlo-sim looks
# for it: beside its own, in a folder named for the board's target. Never instrumented: a
# sanitizer's runtime of this machine has nothing for the board.
find_program(TAVLO_BOARD_CXX arm-linux-gnueabihf-g++)
if(TAVLO_BOARD_CXX AND NOT CMAKE_CROSSCOMPILING)
  set(TAVLO_BOARD_SIM_FOUND ON)
else()
  set(TAVLO_BOARD_SIM_FOUND OFF)
endif()
tavlo_optional_part(TAVLO_BUILD_BOARD_SIM "Build the board's (armhf) simulator for tavlo-sim"
  "${TAVLO_BOARD_SIM_FOUND}"
  "the board's simulator for tavlo-sim, the armhf cross compiler is missing (g++-arm-linux-gnueabihf)")
if(NOT TAVLO_BUILD_BOARD_SIM)
  return()
endif()

include(ExternalProject)
set(TAVLO_BOARD_DIR ${CMAKE_BINARY_DIR}/board)
set(TAVLO_BOARD_PRELOAD_DIR ${CMAKE_BINARY_DIR}/tools/arm-linux-gnueabihf)

# A board tree of this project, NAME, staged in board/NAME-stage: the cross build of
# libtavlo with the given cache settings. Built every time, as the host tree is: the build
# inside finds what changed.
function(tavlo_board_tree name)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${TAVLO_BOARD_DIR}/${name}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/armhf.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_INSTALL_PREFIX=/usr
      -DTAVLO_WERROR=${TAVLO_WERROR} -DTAVLO_REFRESH=${TAVLO_REFRESH}
      -DTAVLO_BUILD_TESTS=OFF -DTAVLO_BUILD_TOOLS=OFF -DTAVLO_BUILD_DOCS=OFF
      -DTAVLO_BUILD_SHOT=OFF ${ARGN}
    INSTALL_COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${TAVLO_BOARD_DIR}/${name}-stage
      ${CMAKE_COMMAND} --install <BINARY_DIR>
    BUILD_ALWAYS ON)
endfunction()

tavlo_board_tree(board_build -DTAVLO_BUILD_PRELOAD=ON)
ExternalProject_Add_Step(board_build place_simulator
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVLO_BOARD_PRELOAD_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/tools/libtavlo-devsim.so
    ${TAVLO_BOARD_PRELOAD_DIR}/
  DEPENDEES build ALWAYS ON
  BYPRODUCTS ${TAVLO_BOARD_PRELOAD_DIR}/libtavlo-devsim.so)
add_dependencies(tavlo-sim board_build)
# Installed beside tavlo-sim's own simulator, as in the build tree; a component of its own,
# since a program for the board is no part of the build machine's tools package.
install(FILES ${TAVLO_BOARD_PRELOAD_DIR}/libtavlo-devsim.so
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/tavlo/arm-linux-gnueabihf COMPONENT BoardSim)
