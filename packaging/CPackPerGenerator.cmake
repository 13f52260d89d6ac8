# Read by cpack once for each generator. The .deb: the players' package and the operator's,
# without the INSTALL note; the tarball: the players' files below one folder, with the note
# at its top.
if(CPACK_GENERATOR STREQUAL "DEB")
    list(REMOVE_ITEM CPACK_COMPONENTS_ALL note)
else()
    list(REMOVE_ITEM CPACK_COMPONENTS_ALL publish)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
