# The code page detector (CharsetDetector.cpp, part of codeshift_engine) links uchardet;
# its evaluation tool is built with the tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
target_link_libraries(codeshift_engine PRIVATE PkgConfig::UCHARDET)
if(CS_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/detect-eval ${PROJECT_BINARY_DIR}/tools/detect-eval)
endif()
