# Installation into the program directory and the Debian package.
#
#   cmake --install build                  # into CMAKE_INSTALL_PREFIX (/opt/kelvra)
#   cmake --build build --target package   # build/kelvra_<version>_amd64.deb

install(TARGETS kelvra RUNTIME DESTINATION .)
install(FILES README.md packaging/copyright DESTINATION .)

set(KELVRA_PACKAGE_MAINTAINER "Kelvra maintainers <kelvra@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

# The maintainer scripts name the program directory the package installs.
set(KELVRA_PROGRAM_DIR /opt/kelvra)
foreach(script postinst prerm postrm)
  configure_file(packaging/debian/${script}.in ${CMAKE_CURRENT_BINARY_DIR}/debian/${script} @ONLY)
  list(APPEND KELVRA_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/${script})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk usage monitor service")
set(CPACK_PACKAGE_DESCRIPTION
    "Every five minutes the service measures one drive, keeps a day of figures
and the daily averages, draws a usage chart, writes a daily CSV log and sends
each line as a syslog datagram. Everything lives in /opt/kelvra.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${KELVRA_PROGRAM_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVRA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends worked out by dpkg-shlibdeps from the shared libraries it uses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KELVRA_CONTROL_EXTRA})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
