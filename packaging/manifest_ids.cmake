# orvo_split_extension_ids(IDS CHROME_OUT FIREFOX_OUT) sorts a list of browser
# extension ids as the program's own registration does: Chrome-format ids (32
# letters a-p, the Chromium family's allowed_origins) and Firefox add-on ids
# (allowed_extensions: name@domain, each side letters, digits and . _ -, or
# a {guid}). Any other id stops with an error naming it.
function(orvo_split_extension_ids ids chrome_out firefox_out)
  string(REPEAT "[a-p]" 32 chrome_pattern)
  set(hex4 "[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]")
  set(guid_pattern "{${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}}")
  set(chrome)
  set(firefox)
  foreach(id IN LISTS ids)
    if(id MATCHES "^${chrome_pattern}$")
      list(APPEND chrome "${id}")
    elseif(id MATCHES "^[A-Za-z0-9._-]+@[A-Za-z0-9._-]+$" OR id MATCHES "^${guid_pattern}$")
      list(APPEND firefox "${id}")
    else()
      message(FATAL_ERROR "ORVO_EXTENSION_IDS: \"${id}\" is neither a Chrome extension id (32 letters a-p) "
                          "nor a Firefox add-on id (name@domain or {guid})")
    endif()
  endforeach()
  set(${chrome_out} "${chrome}" PARENT_SCOPE)
  set(${firefox_out} "${firefox}" PARENT_SCOPE)
endfunction()
