# Helpers that keep the per-folder CMakeLists short: each library takes the .cpp files of its
# own folder, each test program the .cpp files of the folder's tests/ subfolder.

# cs_library(<name> [LIBS <libs>...]): a static library of the *.cpp files in this folder.
function(cs_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE ${headers})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# cs_tests(<name> [GUI] [LIBS <libs>...]): one GoogleTest program from tests/*.cpp, with
# every test registered in CTest. GUI tests get a QApplication (offscreen unless told otherwise).
function(cs_tests name)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  if(NOT CS_BUILD_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} cs_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} cs_test_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
