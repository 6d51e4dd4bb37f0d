# Read by cpack, for each generator, before it packages the tree (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_MUDLEX_DEB_BUILDFLAGS)
  message(WARNING "This tree was built without Debian's hardening flags: configure it with "
                  "-DMUDLEX_DEB_BUILDFLAGS=ON for a package to install.")
endif()
