// Key decoding: the bytes a terminal sends for keys (escape sequences, UTF-8, controls) turned
// into the key codes a PC keyboard gives, extended keys as 0 followed by their scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace term {

// PC scan codes of the extended keys the terminal can send.
namespace scan {
inline constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kCenter = 76,
                              kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83,
                              kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134, kShiftTab = 15,
                              kCtrlAt = 3;
} // namespace scan

// How long the bytes of one escape sequence may lag behind each other; a lone Esc is a key
// once this has passed without more bytes.
inline constexpr int kEscWaitMs = 25;

class KeyDecoder {
  public:
    // With `utf8` false, bytes 128 and up belong to some other character set and are dropped.
    explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

    // Bytes as they came from the terminal; they may end in the middle of a sequence.
    void feed(std::string_view bytes);
    // True when the bytes fed so far end in a sequence that more bytes could still complete.
    bool pending() const { return !buf_.empty(); }
    // No more bytes came in time: an Esc that began a sequence is a key of its own, and the
    // bytes after it are read as typed; an unfinished UTF-8 character is dropped.
    void flush();
    // The next decoded key code.
    std::optional<std::uint8_t> next();

  private:
    void decode();
    // Each returns the bytes it used up, or 0 when the sequence is not complete yet.
    std::size_t decode_escape();
    std::size_t decode_utf8();
    void extended(std::uint8_t scan_code);

    bool utf8_;
    std::string buf_;               // bytes not decoded yet
    std::deque<std::uint8_t> keys_; // decoded key codes, oldest first
};

} // namespace term
