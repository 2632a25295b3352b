# What `make install` lays out beside the programs, and the packages of
# `make package`: a Debian package on Linux, a zip of the exe on Windows.
# The programs' own install rules are beside their targets.

set(ZENTRO_CONTACT "the zentrohost authors <zentrohost@example.org>")
set(example_sources ${PROJECT_SOURCE_DIR}/examples/station.cfg
                    ${PROJECT_SOURCE_DIR}/examples/filter.rul)

if(WIN32)
  # One folder to unpack beside the user's own files: the exe, the README
  # and licence with CR LF line ends for Notepad, the examples.
  set(ZENTRO_EXAMPLE_FIRMWARE "" CACHE FILEPATH
      "The example firmware file of a native build, to carry in the zip")
  set(crlf_dir ${CMAKE_BINARY_DIR}/crlf)
  set(crlf_files README.md=README.txt LICENSE=LICENSE.txt examples/station.cfg=station.cfg
                 examples/filter.rul=filter.rul)
  foreach(pair ${crlf_files})
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 from)
    list(GET pair 1 to)
    file(READ ${PROJECT_SOURCE_DIR}/${from} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${crlf_dir}/${to} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
  endforeach()
  install(FILES ${crlf_dir}/README.txt ${crlf_dir}/LICENSE.txt DESTINATION .)
  install(FILES ${crlf_dir}/station.cfg ${crlf_dir}/filter.rul DESTINATION examples)
  if(ZENTRO_EXAMPLE_FIRMWARE)
    install(FILES ${ZENTRO_EXAMPLE_FIRMWARE} DESTINATION examples)
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "zentrohost-${PROJECT_VERSION}-windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # bash loads a command's completion on first use from this folder.
  install(FILES ${PROJECT_SOURCE_DIR}/completion/zentrohost ${PROJECT_SOURCE_DIR}/completion/zentrosim
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${example_sources} ${CMAKE_BINARY_DIR}/examples/zentrovane-fw.hex
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The licence in Debian's machine-readable form, and the changelog
  # compressed reproducibly, where Debian looks for both.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
  if(NOT changelog_head MATCHES "^zentrohost \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog does not start with version ${PROJECT_VERSION}")
  endif()
  set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(
    OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${GZIP_TOOL} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(changelog_gz ALL DEPENDS ${changelog_gz})
  install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZENTRO_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

set(CPACK_PACKAGE_NAME zentrohost)
set(CPACK_PACKAGE_VENDOR "the zentrohost authors")
set(CPACK_PACKAGE_CONTACT "${ZENTRO_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure a Zentrovane APRS digipeater over a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "zentrohost reads a configuration file and a rules file, compiles them into
the records a Zentrovane digipeater takes and downloads them over a serial
port. It also changes the link rate, runs a serial loop-back test and
replaces the device's firmware from an Intel HEX file.

The package also holds zentrosim, a simulated device on a pseudo-terminal
for trying every exchange without hardware, and commented example files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
include(CPack)
