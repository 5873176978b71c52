# orvo_split_extension_ids(IDS CHROME_OUT FIREFOX_OUT) sorts a list of browser
# extension ids: Chrome-format ids (32 letters a-p, the Chromium family's
# allowed_origins) and Firefox add-on ids (allowed_extensions: letters,
# digits and @ . _ { } + -). Any other id stops with an error naming it.
function(orvo_split_extension_ids ids chrome_out firefox_out)
  string(REPEAT "[a-p]" 32 chrome_pattern)
  set(chrome)
  set(firefox)
  foreach(id IN LISTS ids)
    if(id MATCHES "^${chrome_pattern}$")
      list(APPEND chrome "${id}")
    elseif(id MATCHES "^[A-Za-z0-9@._{}+-]+$")
      list(APPEND firefox "${id}")
    else()
      message(FATAL_ERROR "ORVO_EXTENSION_IDS: \"${id}\" is neither a Chrome extension id (32 letters a-p) "
                          "nor a Firefox add-on id (letters, digits and @ . _ { } + -)")
    endif()
  endforeach()
  set(${chrome_out} "${chrome}" PARENT_SCOPE)
  set(${firefox_out} "${firefox}" PARENT_SCOPE)
endfunction()
