# The Debian package: the program, the set-up tool, the office server command
# (scripts/server installed as cylidex-server), the desktop entry and icon, the
# manual pages, the copyright and the changelog. The libraries the binaries
# link are worked out by dpkg-shlibdeps; what they load at run time is named
# by hand below. Built by scripts/package.
include(GNUInstallDirs)

set(CYLIDEX_COPYRIGHT "2026 The Cylidex developers")
set(CPACK_PACKAGE_CONTACT "Cylidex maintainers <maintainers@cylidex.invalid>")

# The changelog's first entry is this version; its date dates the manual pages.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^cylidex \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the first entry is not version ${PROJECT_VERSION}; add an entry for it")
endif()
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_trailer REGEX "^ -- ")
list(GET changelog_trailer 0 changelog_trailer)
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${changelog_trailer}")
execute_process(COMMAND date -d "${changelog_date}" +%s OUTPUT_VARIABLE CYLIDEX_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/cylidex)
set(docbuild ${CMAKE_BINARY_DIR}/packaging)

# The server script as installed (cylidex-server), with this version written
# into it; a checkout's scripts/server reads the version from this project.
set(CYLIDEX_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/scripts/server ${docbuild}/cylidex-server @ONLY)

# The copyright file in Debian's machine-readable format, with the licence
# text of LICENSE (without its title and copyright lines) as the format wants
# it: each line indented, an empty line written as " .".
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE license_lines)
list(FILTER license_lines EXCLUDE REGEX "^(MIT License|Copyright .*)$")
list(GET license_lines 0 first_line)
while(first_line STREQUAL "")
  list(POP_FRONT license_lines)
  list(GET license_lines 0 first_line)
endwhile()
list(TRANSFORM license_lines PREPEND " ")
list(TRANSFORM license_lines REPLACE "^ $" " .")
list(JOIN license_lines "\n" CYLIDEX_LICENSE_TEXT)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${docbuild}/copyright @ONLY)

# The changelog and manual pages, compressed as Debian wants them (gzip -9,
# no name or time stamp inside).
add_custom_command(OUTPUT ${docbuild}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${docbuild}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
set(docs ${docbuild}/changelog.gz)

# The manual pages are made by help2man from each command's --help, so they
# follow the options; packaging/man/NAME.h2m adds the sections --help does
# not have. Not in sanitiser or fuzzing builds, whose binaries are not
# installed.
find_program(HELP2MAN help2man)
if(HELP2MAN AND NOT CYLIDEX_SANITIZE AND NOT CYLIDEX_FUZZ)
  # cylidex_manpage(NAME SECTION PROGRAM SUMMARY [help2man options...]):
  # PROGRAM is a target of this build or a script.
  function(cylidex_manpage name section program summary)
    set(page ${docbuild}/${name}.${section})
    set(command ${program})
    if(TARGET ${program})
      set(command $<TARGET_FILE:${program}>)
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CYLIDEX_RELEASE_EPOCH} --unset=QT_QPA_PLATFORM
              ${HELP2MAN} --no-info --section=${section} --name=${summary}
              --include=${CMAKE_SOURCE_DIR}/packaging/man/${name}.h2m ${ARGN} --output=${page} ${command}
      COMMAND gzip -9nf ${page}
      DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/${name}.h2m ${program}
      VERBATIM)
    set(docs ${docs} ${page}.gz PARENT_SCOPE)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endfunction()
  cylidex_manpage(cylidex 1 cylidex "office program of an LPG cylinder agency")
  cylidex_manpage(cylidex-setup 1 cylidex-setup
    "create the Cylidex tables, copy, back up and restore their data" --version-string=${PROJECT_VERSION})
  # The server script shows its help under the name it is installed as.
  cylidex_manpage(cylidex-server 8 ${docbuild}/cylidex-server
    "set up the PostgreSQL server of a Cylidex office" --version-string=${PROJECT_VERSION})
else()
  message(STATUS "help2man not found or not wanted: no manual pages")
endif()
add_custom_target(cylidex_docs ALL DEPENDS ${docs})

install(FILES ${docbuild}/copyright ${docbuild}/changelog.gz DESTINATION ${docdir})
# A stripped install (the package's) also drops the .comment section, which
# only names the compiler, as Debian strips its own binaries. Runs after the
# binaries' own install rules.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(f cylidex cylidex-setup)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${f}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(PROGRAMS ${docbuild}/cylidex-server DESTINATION ${CMAKE_INSTALL_SBINDIR})

# The variables reach CPack's own configuration file as they are written
# here (quotes included: "gas" in the description).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cylidex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Office program of an LPG cylinder agency")
# The extended description, one line of the control file each (at most 79
# characters), an empty line between paragraphs.
set(CPACK_PACKAGE_DESCRIPTION [[
Cylidex keeps the office work of an LPG cylinder agency: consumers with
domestic or commercial connections, refill bookings under the agency's
rules, deliveries with an invoice, the stock of filled cylinders, the unit
rates, and list reports to preview, print, or export as PDF and CSV.

Its data live in six tables behind the ODBC data source "gas": an embedded
SQLite file on one PC, or a PostgreSQL server that several counters share.
The package holds the program (cylidex), its set-up tool (cylidex-setup,
which creates the tables and copies, backs up and restores the data) and the
server command (cylidex-server, which sets up the office's PostgreSQL
server).]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the binaries link (Qt, unixODBC and its installer
# library, libsodium, the C and C++ run time), with their versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads at run time without linking it, so dpkg-shlibdeps
# cannot see it: Qt's ODBC plugin (QODBC), the SQLite3 and PostgreSQL Unicode
# ODBC drivers (they bring odbcinst, which registers them), Qt's platform
# plugins (xcb, the window system), and the Liberation fonts the forms and
# reports name (Arial and Times New Roman map onto them).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-odbc (>= 6.4.2), qt6-qpa-plugins (>= 6.4.2), libsqliteodbc, odbc-postgresql, fonts-liberation2")
# cylidex-server installs PostgreSQL itself when it is missing; counters need none.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS postgresql)
include(CPack)
