# kw_library(<name> [DEPS <targets>...])
# A static library of every .cpp in the calling folder.
function(kw_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# kw_test(<name> [DEPS <targets>...] [LABELS <labels>...] [SERIAL <gtest filter>])
# One GoogleTest executable of every .cpp in the calling folder, run by ctest.
# The tests SERIAL matches run with no other test beside them.
function(kw_test name)
  cmake_parse_arguments(ARG "" "SERIAL" "DEPS;LABELS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(ARG_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_SERIAL}" PROPERTIES LABELS "${ARG_LABELS}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_SERIAL}"
                         PROPERTIES LABELS "${ARG_LABELS}" RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# kw_add_subdirs(): add every direct sub-folder that has a CMakeLists.txt.
function(kw_add_subdirs)
  file(GLOB _entries RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _entries)
  foreach(_e ${_entries})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_e} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_e}/CMakeLists.txt)
      add_subdirectory(${_e})
    endif()
  endforeach()
endfunction()

# kw_missing_under_ci(<test name> <program> <label>): where a program that
# scripts/setup.sh installs was not found, the tests that need it are left
# out; configured under CI (CI set, not "0" or "false") a test of the given
# name and label stands in for them and fails, so that a CI run never passes
# without them.
function(kw_missing_under_ci name program label)
  if(NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "0" AND NOT "$ENV{CI}" STREQUAL "false")
    add_test(NAME ${name} COMMAND sh -c "echo '${program} not found: required in CI (scripts/setup.sh installs it)'; exit 1")
    set_tests_properties(${name} PROPERTIES LABELS ${label})
  endif()
endfunction()
