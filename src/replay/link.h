// A recording as a share link carries it, before it is deflated: the same lines, each event's
// time given as the milliseconds since the line before (the first since the start). Small
// numbers that repeat deflate far better than a clock that keeps growing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "replay/recording.h"

namespace replay {

// The link's text of a recording's text. A line that starts with no time is passed as it is
// (the reader refuses it later, naming the line).
std::string to_link_text(std::string_view recording);
// The recording's text back; nothing, with why in `error` (naming the line), when a time is no
// number or the steps add up past kMaxTimeMs.
std::optional<std::string> from_link_text(std::string_view link, std::string* error = nullptr);
// A link's text read as a recording: from_link_text(), then parse(), either refusal in `error`.
// The page reads its links with it, and so may any native tool.
Parsed read_link(std::string_view link);

} // namespace replay
