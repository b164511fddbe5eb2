# Helpers that keep the per-folder CMakeLists short: each library takes the .cpp files of its
# own folder, each test program the .cpp files of the folder's tests/ subfolder.
#
# Layers are enforced by the include path: a library exposes only its own folder, under its
# layer name (e.g. "fs/FileIO.h", "codeshift/engine/Recoder.h"), through a folder of links in
# the build tree. A target sees the headers of what it links and of nothing else.

# cs_expose(<target> [PREFIX <include prefix>] [DIR <folder>]): makes <folder> (this folder
# by default) includable as "<prefix>/..." by <target> and everything that links it. The
# prefix defaults to the folder's path below the source root, without a leading "lib/".
function(cs_expose target)
  cmake_parse_arguments(ARG "" "PREFIX;DIR" "" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_PREFIX)
    file(RELATIVE_PATH ARG_PREFIX ${PROJECT_SOURCE_DIR} ${ARG_DIR})
    string(REGEX REPLACE "^lib/" "" ARG_PREFIX "${ARG_PREFIX}")
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${ARG_PREFIX} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${ARG_DIR} ${root}/${ARG_PREFIX} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# cs_library(<name> [DIRS <subfolders>...] [LIBS <libs>...]): a static library of the *.cpp
# files in this folder (and in the named subfolders), exposed under its layer name.
function(cs_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;DIRS" ${ARGN})
  set(sources "")
  set(headers "")
  foreach(dir . ${ARG_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    file(GLOB h CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${s})
    list(APPEND headers ${h})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE ${headers})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
  cs_expose(${name})
endfunction()

# cs_tests(<name> [GUI] [LIBS <libs>...]): one GoogleTest program from tests/*.cpp, with
# every test registered in CTest and labelled with the program's name (ctest -L <name>).
# GUI tests get a QApplication (offscreen unless told otherwise).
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
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
endfunction()
