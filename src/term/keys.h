// Key decoding: the bytes a terminal sends for keys (escape sequences, UTF-8, controls) turned
// into the key codes a PC keyboard gives, extended keys as 0 followed by their scan code.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "dos/keys.h"

namespace term {

// How long the bytes of one escape sequence may lag behind each other; a lone Esc is a key
// once this has passed without more bytes, and an Esc with a character within it is that
// character with Alt held.
inline constexpr int kEscWaitMs = 25;

// What the bytes 128 to 255 from the terminal are: parts of UTF-8 characters, or each one
// character of an 8-bit character set (Latin-1 and the like).
struct InputCharset {
    bool utf8 = true;
    bool latin1_fallback = false;     // with utf8: a byte of no UTF-8 character is Latin-1's
    std::array<char32_t, 128> high{}; // without utf8: bytes 128 to 255 in Unicode, 0 for none
};

// The character set called `codeset` (as nl_langinfo(CODESET) names a locale's). A multibyte
// set other than UTF-8, or one the system cannot convert, leaves every high byte without a
// character. Plain ASCII (the C locale) names no character above 127, yet a terminal sends
// them: UTF-8 where they make UTF-8 (most terminals today), otherwise Latin-1.
InputCharset input_charset(const char* codeset);

// Whether the locale that the environment names for the character set (LC_ALL, else LC_CTYPE,
// else LANG; an empty one counts as unset, as in the C library) says UTF-8 in its name:
// "en_GB.UTF-8", "C.utf8", "de_DE.UTF-8@euro". Such a locale is taken at its word without being
// loaded, even where it is not installed; any other is loaded to ask it.
bool locale_names_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// Terminal strings (OSC, DCS, SOS, PM, APC) longer than this are no answer of a terminal that
// anyone asked for: the rest is read as keys again, so that a string that never ends cannot eat
// the rest of the session. 4 KiB holds every answer a terminal gives (colours, titles,
// capabilities); the player's first arrow, Enter or Esc ends such a string sooner.
inline constexpr std::size_t kMaxTerminalString = 4096;

class KeyDecoder {
  public:
    // With `utf8` false and no character set, bytes 128 and up belong to some character set
    // that is not known and are dropped.
    explicit KeyDecoder(bool utf8 = true) { charset_.utf8 = utf8; }
    explicit KeyDecoder(const InputCharset& charset) : charset_(charset) {}

    // Bytes as they came from the terminal; they may end in the middle of a sequence.
    void feed(std::string_view bytes);
    // True when the bytes fed so far end in a sequence that more bytes could still complete.
    bool pending() const { return !buf_.empty(); }
    // No more bytes came in time: a lone Esc is a key of its own ("Esc O" and "Esc [" are Alt
    // with that character), the bytes of an unfinished sequence after it are read as typed, and
    // an unfinished UTF-8 character is dropped.
    void flush();
    // The next decoded key code.
    std::optional<std::uint8_t> next();
    // How many key codes are decoded and not taken yet.
    std::size_t queued() const { return keys_.size(); }
    // Drops every decoded key code after the first `n`.
    void keep_first(std::size_t n) {
        if (keys_.size() > n) keys_.resize(n);
    }

  private:
    void decode();
    // Each returns the bytes it used up, or 0 when the sequence is not complete yet.
    std::size_t decode_escape();
    // A sequence that starts `at` bytes in (ESC [ or ESC O); `alt` when an Esc came before it.
    std::size_t decode_sequence(std::size_t at, bool alt);
    std::size_t decode_utf8();
    std::size_t decode_high_byte();
    // Bytes that make no UTF-8 character: the first as Latin-1 (1 used) with the fallback,
    // else `drop` of them dropped.
    std::size_t not_utf8(std::size_t drop);
    void latin1(unsigned char b);
    // Inside a terminal string: swallows its bytes up to and with its terminator.
    std::size_t decode_string();
    // A C1 control from an 8-bit byte or a UTF-8 character (U+0080 to U+009F).
    void c1_control(char32_t cp);
    // An extended key: 0, then the code; nothing when the code is 0 (no such key on a PC).
    void extended(std::uint8_t scan_code);

    InputCharset charset_;
    bool in_string_ = false;        // inside an OSC, DCS, SOS, PM or APC string
    std::size_t string_len_ = 0;    // bytes of that string so far
    std::string buf_;               // bytes not decoded yet
    std::deque<std::uint8_t> keys_; // decoded key codes, oldest first
};

} // namespace term
