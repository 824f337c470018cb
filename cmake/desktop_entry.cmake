# Installs the desktop entry. Its Exec names the program by name where every session's PATH has
# it (a system prefix) and by its full path elsewhere, such as ~/.local, whose bin folder a
# session's PATH may lack. Run by `cmake --install` with
#   DESKTOP_ENTRY  the entry in the source tree (Exec=sonalto)
#   STAGED         where the entry as installed is written first
#   BINDIR         the program's folder, relative to the prefix or absolute
#   DATADIR        the data folder, likewise
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(IS_ABSOLUTE "${BINDIR}")
  set(bin "${BINDIR}")
else()
  set(bin "${prefix}/${BINDIR}")
endif()
if(IS_ABSOLUTE "${DATADIR}")
  set(applications "${DATADIR}/applications")
else()
  set(applications "${prefix}/${DATADIR}/applications")
endif()
file(READ "${DESKTOP_ENTRY}" entry)
cmake_path(NORMAL_PATH bin)
string(REGEX REPLACE "/$" "" bin "${bin}")
if(NOT bin MATCHES "^/usr(/local)?/bin$")
  # Quoted as the desktop entry format wants: ", `, $ and \ take a backslash inside the quotes,
  # every backslash is doubled again as the value is a string, and % is doubled for field codes.
  set(program "${bin}/sonalto")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
  string(REPLACE "\\" "\\\\" program "${program}")
  string(REPLACE "%" "%%" program "${program}")
  string(REPLACE "\nExec=sonalto\n" "\nExec=\"${program}\"\n" entry "${entry}")
endif()
get_filename_component(name "${DESKTOP_ENTRY}" NAME)
file(WRITE "${STAGED}/${name}" "${entry}")
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${STAGED}/${name}")
