# The Debian packages, built by `cpack -G DEB` in a build tree from the same install rules as
# `cmake --install`, under /usr, each with the documents a Debian package must carry: the
# copyright in Debian's format and a compressed changelog. Two packages, split by install
# component: mudlex, the game in a terminal (every install rule without a COMPONENT), and
# mudlex-sdl (COMPONENT sdl), the SDL module the game loads for its window and its sound, with
# the menu entry, the icon and the AppStream metadata that start the window. SDL and what it
# brings (X11, Wayland, PulseAudio) are the module package's dependencies only.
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
# The module's package carries its own copies; `cmake --install` needs them only once.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mudlex-sdl COMPONENT sdl EXCLUDE_FROM_ALL)
# lintian looks for the menu entry's command in the module's package; it is in mudlex, which
# that package depends on.
string(REGEX REPLACE "^/" "" game_path "${CMAKE_INSTALL_FULL_BINDIR}/mudlex")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/mudlex-sdl.lintian-overrides CONTENT
"# The menu entry starts the game, which is in mudlex: this package depends on it.
mudlex-sdl: desktop-command-not-in-package ${game_path} [usr/share/applications/mudlex.desktop]
")
install(FILES ${CMAKE_BINARY_DIR}/packaging/mudlex-sdl.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME mudlex-sdl
        COMPONENT sdl EXCLUDE_FROM_ALL)

# Debian's hardening (stack protector, _FORTIFY_SOURCE, full RELRO with BIND_NOW; GCC makes
# PIE by default there), as dpkg-buildflags gives it, for a tree that builds the package. Off by
# default: the flags carry -O2, which a developer's Debug build does not want. They go onto every
# target of the tree, after the build type's own flags, so the package is built at -O2 whatever
# the build type, as Debian builds its own. DEB_BUILD_MAINT_OPTIONS, when set, chooses the
# features, as it does for dpkg-buildflags; unset, it is hardening=+all, since BIND_NOW is not
# in the default set.
option(MUDLEX_DEB_BUILDFLAGS
       "Build with dpkg-buildflags' flags (Debian's hardening), as for the package" OFF)
if(MUDLEX_DEB_BUILDFLAGS)
  find_program(MUDLEX_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  else()
    set(maint_options hardening=+all)
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # From the source folder, which -ffile-prefix-map then leaves out of the debugging data.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${maint_options}"
                            ${MUDLEX_DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(deb_${kind} UNIX_COMMAND "${flags}")
  endforeach()
  list(JOIN deb_CPPFLAGS " " cppflags)
  list(JOIN deb_CXXFLAGS " " cxxflags)
  list(JOIN deb_LDFLAGS " " ldflags)
  message(STATUS "dpkg-buildflags (${maint_options}): ${cppflags} ${cxxflags}; ${ldflags}")
  function(mudlex_deb_buildflags dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        set_property(TARGET ${target} APPEND
                     PROPERTY COMPILE_OPTIONS ${deb_CPPFLAGS} ${deb_CXXFLAGS})
      endif()
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        set_property(TARGET ${target} APPEND PROPERTY LINK_OPTIONS ${deb_LDFLAGS})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
      mudlex_deb_buildflags(${subdir})
    endforeach()
  endfunction()
  mudlex_deb_buildflags(${CMAKE_SOURCE_DIR})
endif()
# cpack warns when it packages a tree built without them (packaging/cpack_options.cmake).
set(CPACK_MUDLEX_DEB_BUILDFLAGS ${MUDLEX_DEB_BUILDFLAGS})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_options.cmake)

set(CPACK_PACKAGE_NAME mudlex)
set(CPACK_PACKAGE_VENDOR "The mudlex developers")
set(CPACK_PACKAGE_CONTACT "${MUDLEX_MAINTAINER}")
# Each package's description starts with its own summary line; CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset, since CPack would put it before both.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME mudlex)
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
    "steer a smiley to the hearts, never crossing your own trail
A faithful re-creation of MUDLEX, a 1997 MS-DOS text-mode arcade game, to
play in a terminal. You steer a smiley one cell per arrow key over a framed,
shaded field; every step leaves a trail behind you, and stepping back onto it
ends the game. Hearts appear on free cells, with a congratulations animation
and a table of the three best scores.
.
The game's window and the PC speaker's tunes come with the mudlex-sdl
package; without it the game plays in a terminal, silently.")
set(CPACK_DEBIAN_SDL_PACKAGE_NAME mudlex-sdl)
set(CPACK_DEBIAN_SDL_DESCRIPTION
    "window and sound for the mudlex game
The SDL module that mudlex loads to play in a window of its own, drawn as
the PC's screen (mudlex --window, or the desktop's menu entry), and to play
the PC speaker's tunes through the sound card, in the window and in a
terminal; with the menu entry, the icon and the AppStream metadata.")
# Suggested, not recommended: apt installs a package's Recommends by default, and this one
# brings SDL with X11, Wayland and PulseAudio, which a terminal install has no use for. A
# desktop finds the game through the module package, which holds the menu entry and the
# AppStream metadata and brings mudlex with it.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SUGGESTS mudlex-sdl)
# The module is built with the game from the same tree and called through its entry points,
# so it goes with the game of its own version only: CPack writes "mudlex (= <version>)". The
# files it holds were mudlex's before the split: Breaks and Replaces let it take them over
# from any earlier version of mudlex (apt then unpacks the new mudlex first).
set(CPACK_DEB_COMPONENT_INSTALL ON)
# The game's two packages only: other components (the hall's server) are not the game's.
set(CPACK_COMPONENTS_ALL Unspecified sdl)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_SDL_DEPENDS Unspecified)
set(CPACK_DEBIAN_SDL_PACKAGE_REPLACES "mudlex (<< ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SDL_PACKAGE_BREAKS "mudlex (<< ${PROJECT_VERSION})")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Empty unless given (MUDLEX_HOMEPAGE, desktop/CMakeLists.txt): no Homepage field then.
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MUDLEX_HOMEPAGE}")
# The libraries each package's programs link, found by dpkg-shlibdeps (dpkg-dev) for each.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
