// Names as the hall keeps them: code page 437 bytes, as the game stores them, at most 12; made
// from a submitted UTF-8 name, and shown as UTF-8 in JSON and escaped in HTML.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hall {

// As many characters as the game keeps of a name typed.
inline constexpr std::size_t kNameChars = 12;

// The code page 437 bytes of a UTF-8 name, its first kNameChars characters kept; nothing, with
// why in `error`, when it is not UTF-8 or holds a character the PC cannot show (a control, a
// character outside code page 437).
std::optional<std::string> name_from_utf8(std::string_view utf8, std::string* error = nullptr);

// The UTF-8 of code page 437 bytes, each byte as the glyph the PC shows for it.
std::string name_to_utf8(std::string_view cp437);

// `text` (UTF-8) with &, <, >, " and ' escaped, for HTML text and attribute values.
std::string html_escape(std::string_view text);

} // namespace hall
