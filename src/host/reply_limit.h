// The size limit of a reply: browsers drop a host-to-browser message longer
// than 1 MiB, so the page would see only a communication error. A reply that
// would be longer has its texts cut, each cut text ending with a visible
// marker, and the whole texts go to the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo {

// kMaxReplyBytes is the longest reply body (the JSON text, without the
// 4-byte length) a browser accepts.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{1024} * 1024;

// CutMarker returns the text that ends a cut text whose whole form has
// original_bytes bytes: " […] (texto cortado: N bytes; texto completo no log)".
std::string CutMarker(std::size_t original_bytes);

// BuildLimitedReply returns BuildHostMessage(command_id, success, message,
// description) when it is at most max_bytes long. Otherwise the description
// is cut to what fits, at a UTF-8 character boundary and counting the growth
// of JSON escaping, and ends with CutMarker; when command_id and message
// alone leave no room for that, all three texts share the room and each one
// longer than its share is cut the same way. Every cut text is logged whole
// (Logger()). The result is valid JSON of at most max_bytes bytes for any
// max_bytes of 256 or more. Invalid UTF-8 counts as the U+FFFD the reply
// carries in its place.
std::string BuildLimitedReply(std::string_view command_id, bool success, std::string_view message,
                              std::string_view description, std::size_t max_bytes = kMaxReplyBytes);

}  // namespace orvo
