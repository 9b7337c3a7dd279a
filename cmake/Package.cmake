# The Debian package, made by CPack from the install rules (see scripts/package). Only a build
# configured with BRINDLEKEEP_PACKAGING=deb makes one: such a program leaves upgrades to apt.
if(NOT BRINDLEKEEP_PACKAGING STREQUAL "deb")
  return()
endif()
if(NOT BRINDLEKEEP_VERSION MATCHES "^[0-9]+(\\.[0-9]+)+$")
  message(FATAL_ERROR "a Debian package needs a release version in BRINDLEKEEP_VERSION, not \"${BRINDLEKEEP_VERSION}\"")
endif()

set(BRINDLEKEEP_MAINTAINER "brindlekeep maintainers <maintainers@${BRINDLEKEEP_EXAMPLE_HOST}>"
    CACHE STRING "Maintainer field of the Debian package")
set(BRINDLEKEEP_DEB_RELEASE 1 CACHE STRING "Debian revision of the package")

# Debian wants its copyright file and a changelog (compressed without a time stamp) in the
# package's documentation directory; a plain `cmake --install` leaves them out.
string(TIMESTAMP bk_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
                   COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/debian/changelog.Debian
                   DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian)
add_custom_target(bk_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brindlekeep)
set(CPACK_PACKAGE_VERSION ${BRINDLEKEEP_VERSION})
set(CPACK_PACKAGE_CONTACT ${BRINDLEKEEP_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for end-to-end encrypted secrets")
# One text (a list would join its parts with ";"), each line short enough for apt's display.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "brindlekeep signs in to a secrets service, lists projects and environments,\n"
       "reads and writes secrets, exports them as dotenv, shell or JSON, and runs\n"
       "programs with them in their environment. Read-only machine tokens serve\n"
       "servers and CI. Every secret is encrypted and decrypted on this machine;\n"
       "the service only ever stores ciphertext.")
set(CPACK_PACKAGE_HOMEPAGE_URL ${BRINDLEKEEP_DEFAULT_SERVER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BRINDLEKEEP_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the program's shared libraries (dpkg-shlibdeps)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Both components in one package: the program's files and the Debian documents.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program debian)
include(CPack)
