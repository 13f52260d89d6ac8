# Fails when a source folder includes a folder that is not below it, so that dependencies
# between folders point one way and no two folders need each other.
#   cmake -DSOURCE_DIR=<the src folder> -P CheckFolderLayers.cmake
#
# The layers, lowest first. Folders in one layer (joined by ",") are siblings and may not
# include each other. A ui/ folder holds its subsystem's Widgets files: it belongs to the
# window library, above the core.
set(layers
    "platform"
    "framework"
    "util"
    "app"
    "login,update"
    "publish"
    "framework/ui,util/ui"
    "controls"
    "windows"
    "app/ui")

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(rank 0)
foreach(layer IN LISTS layers)
    string(REPLACE "," ";" folders "${layer}")
    foreach(folder IN LISTS folders)
        set("rank_${folder}" ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
endforeach()

# The folder of a path relative to src/: its first part, and "/ui" when the next one is ui.
function(folder_of path out)
    if(path MATCHES "^([a-z]+)/ui/")
        set(${out} "${CMAKE_MATCH_1}/ui" PARENT_SCOPE)
    elseif(path MATCHES "^([a-z]+)/")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
    folder_of("${source}" from)
    if(from STREQUAL "")
        continue() # main.cpp: above everything
    endif()
    if(NOT DEFINED "rank_${from}")
        list(APPEND faults "${source}: its folder ${from} has no layer in cmake/CheckFolderLayers.cmake")
        continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
        folder_of("${included}" to)
        if(to STREQUAL from OR NOT DEFINED "rank_${to}")
            continue() # the folder itself, or a library's header
        endif()
        if(NOT rank_${to} LESS rank_${from})
            list(APPEND faults "${source}: ${from} includes ${included}, which is not below it")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Folders include folders that are not below them:\n  ${text}")
endif()
