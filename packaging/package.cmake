# Installation by hand into the program directory, and the Debian package.
#
#   cmake --install build                  # into CMAKE_INSTALL_PREFIX (/opt/kelvra)
#   cmake --build build --target package   # build/kelvra_<version>-1_amd64.deb
#
# The package lays the service out as Debian does: the executable built for
# it (kelvra_packaged, its program directory /var/lib/kelvra) in /usr/sbin,
# its one unit in /usr/lib/systemd/system (where trixie's packages put
# units; bookworm's systemd and deb-systemd-helper read them there too), the
# settings as a conffile in /etc/kelvra, the man pages and the documents
# under /usr/share. Those rules belong to the component Package, which only
# the package installs.

install(TARGETS kelvra RUNTIME DESTINATION .)
install(FILES README.md packaging/copyright DESTINATION .)

set(KELVRA_DEB_MAINTAINER "Kelvra maintainers <kelvra@kelvra.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(KELVRA_PACKAGE_RELEASE 1)
set(KELVRA_PACKAGE_VERSION ${PROJECT_VERSION}-${KELVRA_PACKAGE_RELEASE})

# Compressed without a name or time stamp, so that the package is the same
# from build to build.
set(KELVRA_PACKAGE_STAGE ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${KELVRA_PACKAGE_STAGE})
configure_file(packaging/changelog.Debian.in ${KELVRA_PACKAGE_STAGE}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${KELVRA_PACKAGE_STAGE}/changelog.Debian.gz ${KELVRA_PACKAGE_STAGE}/kelvra.8.gz
         ${KELVRA_PACKAGE_STAGE}/Kelvra.dat.5.gz
  COMMAND gzip -9nc ${KELVRA_PACKAGE_STAGE}/changelog.Debian > ${KELVRA_PACKAGE_STAGE}/changelog.Debian.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/kelvra.8 > ${KELVRA_PACKAGE_STAGE}/kelvra.8.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/Kelvra.dat.5 > ${KELVRA_PACKAGE_STAGE}/Kelvra.dat.5.gz
  DEPENDS ${KELVRA_PACKAGE_STAGE}/changelog.Debian packaging/kelvra.8 packaging/Kelvra.dat.5
  VERBATIM)
add_custom_target(kelvra_package_documents ALL
  DEPENDS ${KELVRA_PACKAGE_STAGE}/changelog.Debian.gz ${KELVRA_PACKAGE_STAGE}/kelvra.8.gz
          ${KELVRA_PACKAGE_STAGE}/Kelvra.dat.5.gz)

install(TARGETS kelvra_packaged RUNTIME DESTINATION usr/sbin
        COMPONENT Package EXCLUDE_FROM_ALL)
install(FILES packaging/kelvra.service DESTINATION usr/lib/systemd/system
        COMPONENT Package EXCLUDE_FROM_ALL)
install(FILES packaging/Kelvra.dat DESTINATION etc/kelvra
        COMPONENT Package EXCLUDE_FROM_ALL)
install(FILES ${KELVRA_PACKAGE_STAGE}/kelvra.8.gz DESTINATION usr/share/man/man8
        COMPONENT Package EXCLUDE_FROM_ALL)
install(FILES ${KELVRA_PACKAGE_STAGE}/Kelvra.dat.5.gz DESTINATION usr/share/man/man5
        COMPONENT Package EXCLUDE_FROM_ALL)
install(FILES README.md packaging/copyright ${KELVRA_PACKAGE_STAGE}/changelog.Debian.gz
        DESTINATION usr/share/doc/kelvra COMPONENT Package EXCLUDE_FROM_ALL)

# Lintian's findings the package keeps, each with its reason.
install(FILES packaging/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME kelvra COMPONENT Package EXCLUDE_FROM_ALL)

foreach(script postinst prerm postrm conffiles)
  list(APPEND KELVRA_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/${script})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disk usage monitor service")
set(CPACK_PACKAGE_DESCRIPTION
    "Every five minutes the service measures every file system of the machine
(or the drives its settings name), keeps a day of figures and the daily
averages of each, draws a usage chart, writes a daily CSV log and sends each
line as a syslog datagram. One process under systemd serves them all as its
own user, with its data in /var/lib/kelvra and its settings in /etc/kelvra.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_COMPONENTS_ALL Package)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVRA_PACKAGE_RELEASE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVRA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends worked out by dpkg-shlibdeps from the shared libraries it uses,
# and what the maintainer scripts call: adduser, and deb-systemd-helper and
# deb-systemd-invoke from init-system-helpers.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KELVRA_CONTROL_EXTRA})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
