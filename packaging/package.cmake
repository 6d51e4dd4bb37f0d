# The Debian package, built by `cpack -G DEB` in a build tree from the same install rules as
# `cmake --install`, under /usr, with the documents a Debian package must carry: the copyright
# in Debian's format and a compressed changelog.
set(MUDLEX_MAINTAINER "The mudlex developers <mudlex@users.noreply.github.com>"
    CACHE STRING "The package's maintainer")
# RFC 2822, as a Debian changelog wants it: the day of the version in project().
set(MUDLEX_CHANGELOG_DATE "Fri, 25 Dec 2026 12:00:00 +0000")

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                   COMMAND gzip -n -9 -c changelog > changelog.gz
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
                   WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
add_custom_target(mudlex-package-docs ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mudlex)

set(CPACK_PACKAGE_NAME mudlex)
set(CPACK_PACKAGE_VENDOR "The mudlex developers")
set(CPACK_PACKAGE_CONTACT "${MUDLEX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "steer a smiley to the hearts, never crossing your own trail")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A faithful re-creation of MUDLEX, a 1997 MS-DOS text-mode arcade game, to
play in a terminal or in a window of its own. You steer a smiley one cell per
arrow key over a framed, shaded field; every step leaves a trail behind you,
and stepping back onto it ends the game. Hearts appear on free cells, with the
PC speaker's tunes, a congratulations animation and a table of the three best
scores.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MUDLEX_HOMEPAGE}")
# The libraries the game and its SDL module link, found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
