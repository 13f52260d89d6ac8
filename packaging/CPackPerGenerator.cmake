# Read by cpack once for each generator: the tarball carries the INSTALL note at its top.
if(CPACK_GENERATOR STREQUAL "TGZ")
    set(CPACK_INSTALLED_DIRECTORIES "${CPACK_PACKAGE_INSTALL_NOTE_DIR};.")
endif()
