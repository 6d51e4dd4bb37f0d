// Key decoding: the bytes a terminal sends for keys (escape sequences, UTF-8, controls) turned
// into the key codes a PC keyboard gives, extended keys as 0 followed by their scan code.
#pragma once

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

class KeyDecoder {
  public:
    // With `utf8` false, bytes 128 and up belong to some other character set and are dropped.
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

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

  private:
    void decode();
    // Each returns the bytes it used up, or 0 when the sequence is not complete yet.
    std::size_t decode_escape();
    // A sequence that starts `at` bytes in (ESC [ or ESC O); `alt` when an Esc came before it.
    std::size_t decode_sequence(std::size_t at, bool alt);
    std::size_t decode_utf8();
    // An extended key: 0, then the code; nothing when the code is 0 (no such key on a PC).
    void extended(std::uint8_t scan_code);

    bool utf8_;
    std::string buf_;               // bytes not decoded yet
    std::deque<std::uint8_t> keys_; // decoded key codes, oldest first
};

} // namespace term
