# Installation (scripts/build-deb.sh makes the Debian package from it): the programs, their menu entries, software-centre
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

# Debian wants manual pages and documents compressed, without a time stamp in the gzip header.
set(cs_man_pages codeshift-cli)
if(TARGET codeshift)
  list(APPEND cs_man_pages codeshift)
endif()
list(APPEND cs_man_pages base64-gui)
set(cs_compressed "")
function(cs_gzip source output comment)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "mkdir -p \"$(dirname \"$2\")\" && gzip -9n -c \"$1\" > \"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    COMMENT "${comment}"
    VERBATIM)
endfunction()
foreach(page ${cs_man_pages})
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  cs_gzip(${CS_DATA_DIR}/${page}.1 ${gz} "Compressing the manual page ${page}(1)")
  list(APPEND cs_compressed ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(cs_changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
cs_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${cs_changelog} "Compressing the changelog")
add_custom_target(desktop_files ALL DEPENDS ${cs_icon_pngs} ${cs_compressed} ${cs_changelog})
# The licence in the machine-readable Debian form, and the user-visible changes.
install(FILES ${CS_DATA_DIR}/copyright ${cs_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/codeshift)

install(FILES ${CS_DATA_DIR}/codeshift-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME codeshift-cli)

# Message catalogues, compiled into locale/<language>/LC_MESSAGES/ of the build tree; the
# installed recoder looks for them here.
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/codeshift/locale)
install(DIRECTORY ${PROJECT_BINARY_DIR}/locale/ DESTINATION ${CMAKE_INSTALL_DATADIR}/codeshift/locale
        OPTIONAL FILES_MATCHING PATTERN "*.mo" PATTERN "CMakeFiles" EXCLUDE)
