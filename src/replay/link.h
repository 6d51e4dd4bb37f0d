// A recording as a share link carries it, before it is deflated: "mudlex-link 1", the header,
// then each event as a token, its time the step in ms since the event before in two digits of
// base 32, an arrow one letter and only where it turns (doc/recording.md). Printable ASCII and
// newlines only, so that it passes the page's UTF-8 strings and C strings unchanged. Links made
// before the tokens hold the recording's lines with each time as the step from the line before;
// they are read too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "replay/recording.h"

namespace replay {

// The link's text of a recording's text: tokens where they give it back byte for byte, else
// its lines with times as steps (a line that starts with no time is passed as it is, and the
// reader refuses it later, naming the line).
std::string to_link_text(std::string_view recording);
// The recording's text back, from either form; nothing, with why in `error` (naming the line of
// the recording), when a token or a time does not read, the steps add up past kMaxTimeMs, or
// the recording would pass kMaxRecordingBytes.
std::optional<std::string> from_link_text(std::string_view link, std::string* error = nullptr);
// A link's text read as a recording: from_link_text(), then parse(), either refusal in `error`.
// The page reads its links with it, and so may any native tool.
Parsed read_link(std::string_view link);

} // namespace replay
