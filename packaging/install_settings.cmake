# Install-time script: installs the program's settings file, with the
# extension ids written into ORVO_EXTENSION_IDS when there are any (so that
# doctor and instalar work for every user of the installed program). Run by
# `cmake --install` and cpack (install(CODE) in packaging/CMakeLists.txt),
# with:
#   ORVO_EXTENSION_IDS    extension ids (list); empty: the key stays null
#   ORVO_SETTINGS_SOURCE  the settings file of the sources (every key null)
#   ORVO_PROGRAM_DIR      program folder, relative to the prefix
#   ORVO_MANIFEST_WORK    build folder for the generated file
# and the install's CMAKE_INSTALL_PREFIX (DESTDIR is applied by file(INSTALL)).

include("${CMAKE_CURRENT_LIST_DIR}/manifest_ids.cmake")
orvo_split_extension_ids("${ORVO_EXTENSION_IDS}" chrome_ids firefox_ids)

file(READ "${ORVO_SETTINGS_SOURCE}" settings)
set(ids ${ORVO_EXTENSION_IDS})
if(ids)
  # The ids were checked above and need no escaping. A textual edit keeps the
  # file's order and its comment as the deployer sees them elsewhere.
  set(ids_json "")
  foreach(id IN LISTS ids)
    if(ids_json)
      string(APPEND ids_json ", ")
    endif()
    string(APPEND ids_json "\"${id}\"")
  endforeach()
  set(null_entry "\"ORVO_EXTENSION_IDS\": null")
  string(FIND "${settings}" "${null_entry}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${ORVO_SETTINGS_SOURCE} has no ${null_entry} to fill in")
  endif()
  string(REPLACE "${null_entry}" "\"ORVO_EXTENSION_IDS\": [${ids_json}]" settings "${settings}")
endif()

string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
file(WRITE "${ORVO_MANIFEST_WORK}/settings/native.app.orvo.json" "${settings}")
file(INSTALL DESTINATION "${prefix}/${ORVO_PROGRAM_DIR}" TYPE FILE
     FILES "${ORVO_MANIFEST_WORK}/settings/native.app.orvo.json")
