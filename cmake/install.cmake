# Install rules and the Debian packages: the programs, the systemd unit with its helper, and the
# documentation. Included at the end of the top-level CMakeLists.txt, after the tools' targets.
#
#   cmake --install build [--prefix P]       (DESTDIR=... works too)
#   scripts/package.sh                       builds the two .debs (Release, prefix /usr)
#
# Two components, one package each: scheduler (plek-scheduler: the service, its unit, the
# inspector) and catalogserver (plek-catalog-server, the test catalog server).

include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME scheduler)

# Off for cmake --install, which must not overwrite an operator's file; the package ships it as a
# conffile, which dpkg keeps.
option(PLEK_INSTALL_ENVIRONMENT_FILE
       "Install /etc/default/plek-scheduler (the commented settings of the unit)" OFF)

# systemd looks in pkg-config's directory (/lib/systemd/system on Debian), which lies outside
# the prefix /usr there; every other prefix keeps the unit inside itself, in lib/systemd/system,
# where a /usr/local install is found too and a private prefix writes nothing outside itself.
set(_plek_unit_dir lib/systemd/system)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(_plek_pc_unit_dir systemd systemdsystemunitdir)
  pkg_get_variable(_plek_pc_prefix systemd prefix)
  if(_plek_pc_unit_dir AND CMAKE_INSTALL_PREFIX STREQUAL _plek_pc_prefix)
    set(_plek_unit_dir ${_plek_pc_unit_dir})
  endif()
endif()
set(PLEK_SYSTEMD_UNIT_DIR ${_plek_unit_dir} CACHE STRING
    "Directory of the systemd unit, absolute or relative to the install prefix")

install(TARGETS plek-scheduler RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
if(TARGET plek-inspect)
  install(TARGETS plek-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET catalog-server)
  # The build keeps the short name that the tests and the demo use.
  install(PROGRAMS $<TARGET_FILE:catalog-server> DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME plek-catalog-server COMPONENT catalogserver)
  # install(PROGRAMS) is not stripped by --strip (nor by CPack) as targets are.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/plek-catalog-server\")
    endif()
  " COMPONENT catalogserver)
endif()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/with-catalog-url
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/plek-scheduler)

# The unit and plek-scheduler-check name the programs by absolute path, so they are written at
# install time, for the prefix actually installed to (--prefix may differ from the configured
# one), straight to their place: installs to several prefixes at once share no file.
install(CODE "
  set(PLEK_SBIN_DIR \"${CMAKE_INSTALL_SBINDIR}\")
  set(PLEK_BIN_DIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PLEK_LIBEXEC_DIR \"${CMAKE_INSTALL_LIBEXECDIR}/plek-scheduler\")
  set(PLEK_DOC_DIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(_plek_unit_dir \"${PLEK_SYSTEMD_UNIT_DIR}\")
  foreach(_var PLEK_SBIN_DIR PLEK_BIN_DIR PLEK_LIBEXEC_DIR PLEK_DOC_DIR _plek_unit_dir)
    if(NOT IS_ABSOLUTE \"\${\${_var}}\")
      set(\${_var} \"\${CMAKE_INSTALL_PREFIX}/\${\${_var}}\")
    endif()
  endforeach()
  set(_plek_unit \"\${_plek_unit_dir}/plek-scheduler.service\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${_plek_unit}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/plek-scheduler.service.in\"
                 \"\$ENV{DESTDIR}\${_plek_unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${_plek_unit}\")
  set(_plek_check \"\${PLEK_SBIN_DIR}/plek-scheduler-check\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${_plek_check}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/plek-scheduler-check.in\"
                 \"\$ENV{DESTDIR}\${_plek_check}\" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${_plek_check}\")
")
if(PLEK_INSTALL_ENVIRONMENT_FILE)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/default DESTINATION /etc/default
          RENAME plek-scheduler)
endif()

# Debian wants a copyright file and a compressed changelog beside the documentation.
set(_plek_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
string(TIMESTAMP _plek_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(PLEK_PACKAGE_MAINTAINER "plek-scheduler maintainers <maintainers@plek-scheduler.invalid>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${_plek_changelog} @ONLY)
execute_process(COMMAND gzip -9nc ${_plek_changelog} OUTPUT_FILE ${_plek_changelog}.gz
                RESULT_VARIABLE _plek_gzip)
if(NOT _plek_gzip EQUAL 0)
  message(FATAL_ERROR "gzip of ${_plek_changelog} failed")
endif()
# Manual pages go compressed, as Debian wants them.
foreach(_plek_page plek-scheduler.8 plek-scheduler-check.8 plek-inspect.1 plek-catalog-server.1)
  string(REGEX REPLACE ".*\\." "" _plek_section ${_plek_page})
  set(_plek_page_gz ${PROJECT_BINARY_DIR}/packaging/man/${_plek_page}.gz)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/man)
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${_plek_page}
                  OUTPUT_FILE ${_plek_page_gz} RESULT_VARIABLE _plek_gzip)
  if(NOT _plek_gzip EQUAL 0)
    message(FATAL_ERROR "gzip of packaging/man/${_plek_page} failed")
  endif()
  set(_plek_component scheduler)
  if(_plek_page STREQUAL "plek-catalog-server.1")
    set(_plek_component catalogserver)
  endif()
  install(FILES ${_plek_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_plek_section}
          COMPONENT ${_plek_component})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_SOURCE_DIR}/packaging/man/plek-scheduler.8
             ${PROJECT_SOURCE_DIR}/packaging/man/plek-scheduler-check.8
             ${PROJECT_SOURCE_DIR}/packaging/man/plek-inspect.1
             ${PROJECT_SOURCE_DIR}/packaging/man/plek-catalog-server.1)

install(FILES README.md examples/scheduler.json ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${_plek_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/default DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME plek-scheduler.default)
# The README links these, so they sit beside it as in the source tree.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
# Each package has its own copyright and changelog.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_plek_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/plek-catalog-server COMPONENT catalogserver)

# The maintainer scripts, in the form Debian's helpers write for a unit, and the conffile list.
set(_plek_control ${PROJECT_BINARY_DIR}/packaging/control)
foreach(_plek_file postinst prerm postrm conffiles)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${_plek_file}
                 ${_plek_control}/${_plek_file} COPYONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plek-scheduler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PLEK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL scheduler catalogserver)
set(CPACK_DEBIAN_SCHEDULER_PACKAGE_NAME plek-scheduler)
set(CPACK_DEBIAN_SCHEDULER_DESCRIPTION
    "workflow scheduler service that loads a workflow from a catalog
plek-scheduler asks a catalog service over HTTP for the user's workflows,
loads one of them with the catalog records of its components into memory,
writes its diagram as graph.xml and then idles. The package holds the
service with a systemd unit that reports readiness, and the plek-inspect
tool that prints the graph as the service loads it.")
set(CPACK_DEBIAN_SCHEDULER_PACKAGE_CONTROL_EXTRA
    ${_plek_control}/postinst ${_plek_control}/prerm ${_plek_control}/postrm
    ${_plek_control}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_CATALOGSERVER_PACKAGE_NAME plek-catalog-server)
set(CPACK_DEBIAN_CATALOGSERVER_DESCRIPTION
    "catalog server for testing plek-scheduler
plek-catalog-server serves a catalog from a directory of JSON files over
HTTP on the loopback interface, and answers chosen paths with other
statuses, redirects, cookies, delays or faults, for tests and demos of
plek-scheduler.")
set(CPACK_DEBIAN_CATALOGSERVER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(PLEK_TESTS)
  add_test(NAME install_layout
           COMMAND ${PROJECT_SOURCE_DIR}/tests/install_test.sh layout ${PROJECT_BINARY_DIR})
  add_test(NAME install_unit
           COMMAND ${PROJECT_SOURCE_DIR}/tests/install_test.sh unit ${PROJECT_BINARY_DIR})
  add_test(NAME install_package
           COMMAND ${PROJECT_SOURCE_DIR}/tests/install_test.sh package ${PROJECT_BINARY_DIR})
  set_tests_properties(install_layout install_unit install_package PROPERTIES SKIP_RETURN_CODE 77)
  # A Release build of its own: outside the ordinary loop, run by scripts/test.sh.
  set_tests_properties(install_package PROPERTIES LABELS package)
endif()
