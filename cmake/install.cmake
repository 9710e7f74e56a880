# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts in place: the four programs, the configuration
# tool and the LPRng input filter once more under the name of every bundled
# model, every model's files below QX_PRINTERS_DIR, the manual pages
# (compressed, as Debian wants, with a link per model name), the
# package's documentation: copyright, changelog and the example printcaps,
# and its lintian overrides.
# Where Ghostscript's library was found, also the renderer qxrender and its
# manual page; where PAPPL was, the printer application with its systemd unit
# and manual page.
include(GNUInstallDirs)

install(TARGETS rastertoquorvex qxprintconf qxlprfilter qxjobinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET qxrender)
  install(TARGETS qxrender RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(TARGET quorvex-printer-app)
  install(TARGETS quorvex-printer-app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The unit names the program where this install puts it, read when
  # installing as the model links are, so that --prefix moves both.
  set(QX_APP_UNIT ${CMAKE_BINARY_DIR}/systemd/quorvex-printer-app.service)
  install(CODE "set(QX_APP_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/printer_app/quorvex-printer-app.service.in\" \"${QX_APP_UNIT}\" @ONLY)")
  install(FILES ${QX_APP_UNIT} DESTINATION lib/systemd/system)
endif()

file(GLOB QX_MODELS RELATIVE ${PROJECT_SOURCE_DIR}/models ${PROJECT_SOURCE_DIR}/models/*)
foreach(model IN LISTS QX_MODELS)
  # The prefix is read when installing, so that --prefix and packaging move
  # the link along with the programs.
  foreach(program qxprintconf qxlprfilter)
    install(CODE "file(CREATE_LINK ${program}
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}_${model}\" SYMBOLIC)")
    # So that `man <program>_<model>` finds the program's page.
    install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man8\")
      file(CREATE_LINK ${program}.8.gz
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man8/${program}_${model}.8.gz\" SYMBOLIC)")
  endforeach()
  # Settings file and all: read by everyone, written by the owner only.
  install(DIRECTORY models/${model} DESTINATION ${QX_PRINTERS_DIR}
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
endforeach()

set(QX_MAN_PAGES man/rastertoquorvex.8 man/qxprintconf.8 man/qxlprfilter.8 man/qxjobinfo.1)
if(TARGET qxrender)
  list(APPEND QX_MAN_PAGES man/qxrender.8)
endif()
if(TARGET quorvex-printer-app)
  list(APPEND QX_MAN_PAGES man/quorvex-printer-app.8)
endif()
set(QX_MAN_OUTPUTS)
foreach(page IN LISTS QX_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  set(output ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${page} > ${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/${page}
    VERBATIM)
  list(APPEND QX_MAN_OUTPUTS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QX_MAN_OUTPUTS})

# The package's documentation, where Debian keeps it.
set(QX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvex-print-path)
set(QX_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${QX_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/doc/changelog > ${QX_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${QX_CHANGELOG})
install(FILES doc/copyright ${QX_CHANGELOG} DESTINATION ${QX_DOC_DIR})
# What lintian should not hold against the Debian package, with why.
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME quorvex-print-path)
install(FILES examples/printcap.file examples/printcap.network DESTINATION ${QX_DOC_DIR}/examples)
