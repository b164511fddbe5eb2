# Installation and the Debian package: the programs, their menu entries, software-centre
# entries, icons, the command's manual page and bash completion, and the catalogue folder.
# Included after every program's folder, so that each program's entries follow its target.
include(GNUInstallDirs)

set(CS_DATA_DIR ${PROJECT_SOURCE_DIR}/data)

# Desktop id of each window program that this build makes.
set(cs_desktop_programs base64 org.codeshift.Base64)
if(TARGET codeshift)
  list(APPEND cs_desktop_programs codeshift org.codeshift.Codeshift)
endif()

install(TARGETS codeshift-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# PNG copies of the application icons for desktops that do not draw SVG, rendered from the
# one SVG source at build time.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(WARNING "rsvg-convert (librsvg2-bin) not found: the installation gets no PNG icons")
endif()
set(cs_icon_pngs "")

while(cs_desktop_programs)
  list(POP_FRONT cs_desktop_programs target id)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CS_DATA_DIR}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CS_DATA_DIR}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${CS_DATA_DIR}/icons/${id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  if(RSVG_CONVERT)
    foreach(size 48 128)
      set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${id}.png)
      add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CS_DATA_DIR}/icons/${id}.svg
        DEPENDS ${CS_DATA_DIR}/icons/${id}.svg
        COMMENT "Rendering the ${size} px icon ${id}"
        VERBATIM)
      list(APPEND cs_icon_pngs ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
  endif()
endwhile()

# Debian wants manual pages compressed, without a time stamp in the gzip header.
set(cs_man_page ${PROJECT_BINARY_DIR}/man/codeshift-cli.1.gz)
add_custom_command(
  OUTPUT ${cs_man_page}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${CS_DATA_DIR}/codeshift-cli.1 ${cs_man_page}
  DEPENDS ${CS_DATA_DIR}/codeshift-cli.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(desktop_files ALL DEPENDS ${cs_icon_pngs} ${cs_man_page})
install(FILES ${cs_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CS_DATA_DIR}/codeshift-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME codeshift-cli)

# Message catalogues, compiled into locale/<language>/LC_MESSAGES/ of the build tree; the
# installed recoder looks for them here.
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/codeshift/locale)
install(DIRECTORY ${PROJECT_BINARY_DIR}/locale/ DESTINATION ${CMAKE_INSTALL_DATADIR}/codeshift/locale
        OPTIONAL FILES_MATCHING PATTERN "*.mo")

# cpack -G DEB (scripts/build-deb.sh): one package with the three programs; its Depends
# come from dpkg-shlibdeps. Qt loads its platform plugin at run time, which no linker
# dependency shows, so that one package is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME codeshift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_VENDOR "${CS_COMPANY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Batch recoder of text files and MIME Base64 converter")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
if(CS_CONTACT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CS_COMPANY} <${CS_CONTACT}>")
else()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CS_COMPANY}")
endif()
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "codeshift converts whole folders of text files between legacy code pages
(Windows code page numbers) and UTF-8, UTF-16LE or UTF-16BE; codeshift-cli
runs the same conversion from a terminal. base64-gui is a MIME Base64
encoder and decoder window for text in several character sets and for files.")
include(CPack)
