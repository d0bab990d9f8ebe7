# find_package(TolmecDoor): TolmecDoor::door (shared), TolmecDoor::door_static and
# TolmecDoor::test, the test board for a door's own tests.
include(CMakeFindDependencyMacro)
find_dependency(PkgConfig)
# The machine draws the sysop's screen with ncursesw; the static library needs it named.
if(NOT TARGET PkgConfig::NCURSESW)
  pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/TolmecDoorTargets.cmake)
