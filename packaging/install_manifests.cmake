# Install-time script: writes and installs the system-wide native-messaging
# manifests for the installed executable. Run by `cmake --install` and cpack
# (install(CODE) in packaging/CMakeLists.txt), with:
#   ORVO_EXTENSION_IDS    extension ids (list); Chrome-format ids (32 letters
#                         a-p) go to the Chromium family's allowed_origins,
#                         the others to Firefox's allowed_extensions. Empty:
#                         no manifest is installed.
#   ORVO_PROGRAM_DIR      program folder, relative to the prefix
#   ORVO_HOST_NAME        host name (file name and "name")
#   ORVO_HOST_DESCRIPTION "description"
#   ORVO_MANIFEST_WORK    build folder for the generated files
# and the install's CMAKE_INSTALL_PREFIX (DESTDIR is applied by file(INSTALL)).
# Manifests go to /etc/chromium, /etc/opt/chrome, /etc/opt/edge (under
# <prefix>/etc instead of /etc when the prefix is not /usr) and to
# <prefix>/lib/mozilla/native-messaging-hosts.

include("${CMAKE_CURRENT_LIST_DIR}/manifest_ids.cmake")
orvo_split_extension_ids("${ORVO_EXTENSION_IDS}" chrome_ids firefox_ids)
if(NOT chrome_ids AND NOT firefox_ids)
  return()
endif()

string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(etc "/etc")
else()
  set(etc "${prefix}/etc")
endif()
set(exe "${prefix}/${ORVO_PROGRAM_DIR}/${ORVO_HOST_NAME}")
string(REPLACE "\\" "\\\\" exe "${exe}")
string(REPLACE "\"" "\\\"" exe "${exe}")

# json_list(OUT items...) writes ["a", "b"] with each item quoted; the items
# were checked above and need no escaping.
function(json_list out)
  set(text "")
  foreach(item IN LISTS ARGN)
    if(text)
      string(APPEND text ", ")
    endif()
    string(APPEND text "\"${item}\"")
  endforeach()
  set(${out} "[${text}]" PARENT_SCOPE)
endfunction()

function(write_manifest folder key values)
  set(file "${ORVO_MANIFEST_WORK}/${folder}/${ORVO_HOST_NAME}.json")
  file(WRITE "${file}"
       "{\n"
       "  \"name\": \"${ORVO_HOST_NAME}\",\n"
       "  \"description\": \"${ORVO_HOST_DESCRIPTION}\",\n"
       "  \"path\": \"${exe}\",\n"
       "  \"type\": \"stdio\",\n"
       "  \"${key}\": ${values}\n"
       "}\n")
endfunction()

if(chrome_ids)
  set(origins)
  foreach(id IN LISTS chrome_ids)
    list(APPEND origins "chrome-extension://${id}/")
  endforeach()
  json_list(origins_json ${origins})
  write_manifest(chromium allowed_origins "${origins_json}")
  foreach(dest IN ITEMS "${etc}/chromium/native-messaging-hosts" "${etc}/opt/chrome/native-messaging-hosts"
                        "${etc}/opt/edge/native-messaging-hosts")
    file(INSTALL DESTINATION "${dest}" TYPE FILE FILES "${ORVO_MANIFEST_WORK}/chromium/${ORVO_HOST_NAME}.json")
  endforeach()
endif()

if(firefox_ids)
  json_list(extensions_json ${firefox_ids})
  write_manifest(firefox allowed_extensions "${extensions_json}")
  file(INSTALL DESTINATION "${prefix}/lib/mozilla/native-messaging-hosts" TYPE FILE
       FILES "${ORVO_MANIFEST_WORK}/firefox/${ORVO_HOST_NAME}.json")
endif()
