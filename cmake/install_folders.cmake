# Remembers which of the folders an install puts files in it had to make, so that uninstall can
# take them back once they are empty, and only those. Run by `cmake --install` before any file
# is put in place, with
#   RECORD   the list kept beside install_manifest.txt
#   FOLDERS  the destination folders, relative to the prefix or absolute
# A folder an earlier install made stays on the list while it exists.
set(made)
if(EXISTS "${RECORD}")
  file(STRINGS "${RECORD}" earlier)
  foreach(folder IN LISTS earlier)
    if(IS_DIRECTORY "${folder}")
      list(APPEND made "${folder}")
    endif()
  endforeach()
endif()
if("$ENV{DESTDIR}" STREQUAL "")
  foreach(folder IN LISTS FOLDERS)
    if(NOT IS_ABSOLUTE "${folder}")
      set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    cmake_path(NORMAL_PATH folder)
    string(REGEX REPLACE "/$" "" folder "${folder}")
    # The folder and each parent up to the first that exists.
    while(NOT IS_DIRECTORY "${folder}" AND NOT folder STREQUAL "/")
      list(APPEND made "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
endif()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${RECORD}" "${text}\n")
