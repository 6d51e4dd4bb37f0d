// The tests' PNG reader: chunks with a bitwise CRC, and an inflater after the deflate format's
// own description (stored, fixed and dynamic Huffman blocks).
#include "png_reader.h"

#include <array>
#include <fstream>
#include <iterator>

namespace pixel_test {

namespace {

// The CRC-32 that PNG chunks carry, low bit first: the register starts as all ones and is inverted
// at the end.
std::uint32_t crc_bitwise(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        c ^= b;
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Big-endian, as PNG and the zlib trailer store numbers: 00 00 01 00 gives 256. `p` must hold at
// least four bytes. The casts come before the shifts because a byte would otherwise be promoted to
// signed int.
std::uint32_t be32(std::span<const std::uint8_t> p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// ---------------------------------------------------------------- inflate

struct Bits {
    std::span<const std::uint8_t> in;
    std::size_t pos = 0; // next byte
    // Bits loaded but not yet handed out, the next one lowest; `count` says how many there are.
    std::uint32_t acc = 0;
    int count = 0;
    // Stays set once raised, so a caller may do several reads and check afterwards.
    bool overrun = false;

    // Takes the next n bits, the first one read as the lowest: from the byte 0xB5, get(3) gives 5
    // and leaves 0x16 in `acc`. With n = 0 it returns 0 and reads nothing, which the tables of
    // extra bits rely on. Past the end it returns 0 as well, so only `overrun` tells that from
    // real data.
    int get(int n) {
        while (count < n) {
            if (pos >= in.size()) {
                overrun = true;
                return 0;
            }
            acc |= static_cast<std::uint32_t>(in[pos++]) << count;
            count += 8;
        }
        const int v = static_cast<int>(acc & ((1u << n) - 1));
        acc >>= n;
        count -= n;
        return v;
    }
    // get() loads a byte only when it needs one, so fewer than 8 bits are left over, all from the
    // byte before `pos`. Dropping them makes `pos` the next byte boundary.
    void align() {
        acc = 0;
        count = 0;
    }
};

// A canonical Huffman code as the counts of each code length and the symbols in code order.
struct Huffman {
    std::array<int, 16> count{};
    std::vector<int> symbol;
};

// Sorts the symbols by code length, then by value, which is the canonical code order. Lengths {2,
// 1, 0, 2} give count[1] = 1, count[2] = 2 and symbols 1, 0, 3, with a spare 0 at the end. Each
// length must lie in 0 to 15, and 0 means the symbol has no code.
Huffman build(std::span<const int> lengths) {
    Huffman h;
    for (int l : lengths) ++h.count[static_cast<std::size_t>(l)];
    // Unused symbols must not shift the offsets of the real ones: with this cleared, offset[1] is
    // 0.
    h.count[0] = 0;
    std::array<int, 16> offset{};
    for (std::size_t l = 1; l < 16; ++l) offset[l] = offset[l - 1] + h.count[l - 1];
    h.symbol.assign(lengths.size(), 0);
    // Going up through the symbols keeps those of equal length in ascending order; each placement
    // moves that length's offset on by one.
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0)
            h.symbol[static_cast<std::size_t>(offset[static_cast<std::size_t>(lengths[s])]++)] =
                static_cast<int>(s);
    }
    return h;
}

// The next symbol, or -1 for a code the table does not hold.
int decode(Bits& b, const Huffman& h) {
    // `first` is the lowest code of the current length and `index` the place of its symbol. With
    // the lengths {2, 1, 0, 2}, the bits 1, 1 miss at length 1, which leaves index = 1 and first =
    // 2; at length 2 the code is 3, so the result is symbol[1 + 3 - 2] = 3.
    int code = 0, first = 0, index = 0;
    for (std::size_t len = 1; len < 16; ++len) {
        code |= b.get(1);
        const int n = h.count[len];
        if (code - n < first) return h.symbol[static_cast<std::size_t>(index + code - first)];
        index += n;
        first = (first + n) << 1;
        code <<= 1;
        // A match on the very bit that ran out has already returned above, so callers still have
        // to check `overrun` themselves.
        if (b.overrun) return -1;
    }
    return -1;
}

// Indexed by symbol - 257, like the extra-bit counts below. Symbol 266 is entry 9: base 13 and one
// extra bit, so a length of 13 or 14.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself: symbol 4 has base 5 and one extra bit, so a distance of 5
// or 6.
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes one block's body until its end symbol, 256. `out` holds the output of earlier blocks
// too, because a copy may reach back across a block boundary.
bool codes(Bits& b, const Huffman& lit, const Huffman& dist, std::vector<std::uint8_t>& out,
           std::string& error) {
    for (;;) {
        const int s = decode(b, lit);
        if (s < 0) {
            error = "bad literal/length code";
            return false;
        }
        if (s < 256) {
            out.push_back(static_cast<std::uint8_t>(s));
        } else if (s == 256) {
            return true;
        } else {
            const auto l = static_cast<std::size_t>(s - 257);
            // The fixed code has 288 symbols, so 286 and 287 can be decoded although no length
            // belongs to them.
            if (l >= kLengthBase.size()) {
                error = "bad length symbol";
                return false;
            }
            const int length = kLengthBase[l] + b.get(kLengthExtra[l]);
            const int ds = decode(b, dist);
            // A dynamic block can declare up to 32 distance codes, but the tables have 30 entries.
            if (ds < 0 || ds >= 30) {
                error = "bad distance code";
                return false;
            }
            const auto d = static_cast<std::size_t>(ds);
            const auto distance =
                static_cast<std::size_t>(kDistanceBase[d] + b.get(kDistanceExtra[d]));
            // Keeps the copy below inside `out`; 32768 is the largest window deflate allows.
            if (distance > out.size() || distance > 32768) {
                error = "distance reaches before the start or past the window";
                return false;
            }
            // Copies byte by byte because source and target may overlap: after "ab", distance 2
            // and length 5 append "ababa". out.size() grows with each push, so the source moves
            // along.
            for (int k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
        }
        if (b.overrun) {
            error = "stream ends inside a block";
            return false;
        }
    }
}

// Reads the two code tables a dynamic block carries, themselves Huffman-coded: first the lengths
// of a small helper code, then with it the lengths of both real codes. The three counts must be
// read in this order.
bool dynamic_tables(Bits& b, Huffman& lit, Huffman& dist, std::string& error) {
    const int nlen = b.get(5) + 257, ndist = b.get(5) + 1, ncode = b.get(4) + 4;
    constexpr std::array<int, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    // Only the first `ncode` entries of kOrder are sent; the others keep length 0 and get no code.
    std::array<int, 19> code_lengths{};
    for (int i = 0; i < ncode; ++i)
        code_lengths[static_cast<std::size_t>(kOrder[static_cast<std::size_t>(i)])] = b.get(3);
    const Huffman lencode = build(code_lengths);
    std::vector<int> lengths;
    // Both alphabets form one list, so a repeat may start in the literal lengths and end in the
    // distance lengths.
    while (static_cast<int>(lengths.size()) < nlen + ndist) {
        const int s = decode(b, lencode);
        if (s < 0) {
            error = "bad code length code";
            return false;
        }
        if (s < 16) {
            lengths.push_back(s);
            continue;
        }
        int repeat = 0, value = 0;
        if (s == 16) {
            if (lengths.empty()) {
                error = "repeat with nothing before";
                return false;
            }
            // 16 repeats the previous length 3 to 6 times; 17 and 18 leave `value` at 0 and add
            // runs of 3 to 10 and 11 to 138 zeros.
            value = lengths.back();
            repeat = 3 + b.get(2);
        } else if (s == 17) {
            repeat = 3 + b.get(3);
        } else {
            repeat = 11 + b.get(7);
        }
        for (int k = 0; k < repeat; ++k) lengths.push_back(value);
    }
    // The last repeat can overshoot the total, which would give the distance code more lengths
    // than were declared.
    if (static_cast<int>(lengths.size()) != nlen + ndist) {
        error = "code lengths overrun";
        return false;
    }
    lit = build(std::span(lengths).first(static_cast<std::size_t>(nlen)));
    dist = build(std::span(lengths).subspan(static_cast<std::size_t>(nlen)));
    return true;
}

} // namespace

// Unpacks a zlib stream: two header bytes, deflate blocks, then a four-byte checksum of the
// output. On failure it returns nothing and sets `error`.
std::optional<std::vector<std::uint8_t>> inflate_zlib(std::span<const std::uint8_t> stream,
                                                      std::string& error) {
    if (stream.size() < 6) {
        error = "zlib stream too short";
        return std::nullopt;
    }
    // Method 8 is deflate, and a window field above 7 would exceed 32 KB. The two bytes as one
    // number must be a multiple of 31: 0x78 0x01 is 30721 = 31 * 991. Streams that need a preset
    // dictionary are refused.
    if ((stream[0] & 0x0F) != 8 || (stream[0] >> 4) > 7 ||
        (stream[0] * 256 + stream[1]) % 31 != 0 || (stream[1] & 0x20) != 0) {
        error = "bad zlib header";
        return std::nullopt;
    }
    // The reader sees neither header nor checksum, so a damaged block cannot take checksum bytes
    // for data. The size check above keeps this subtraction from wrapping.
    Bits b{stream.subspan(2, stream.size() - 6)};
    std::vector<std::uint8_t> out;
    bool last = false;
    while (!last) {
        last = b.get(1) == 1;
        const int type = b.get(2);
        if (type == 0) {
            // A stored block's length starts on a byte boundary. From here the bytes are taken
            // through `pos` directly, which works only while `acc` is empty.
            b.align();
            if (b.pos + 4 > b.in.size()) {
                error = "stored block header cut short";
                return std::nullopt;
            }
            // Little-endian, unlike the PNG fields, and followed by its complement: a length of 5
            // is stored as 05 00 FA FF.
            const std::size_t len = b.in[b.pos] | static_cast<std::size_t>(b.in[b.pos + 1]) << 8;
            const std::size_t nlen = b.in[b.pos + 2] | static_cast<std::size_t>(b.in[b.pos + 3])
                                                           << 8;
            if ((len ^ 0xFFFF) != nlen || b.pos + 4 + len > b.in.size()) {
                error = "bad stored block";
                return std::nullopt;
            }
            out.insert(out.end(), b.in.begin() + static_cast<std::ptrdiff_t>(b.pos + 4),
                       b.in.begin() + static_cast<std::ptrdiff_t>(b.pos + 4 + len));
            b.pos += 4 + len;
        } else if (type == 1) {
            std::array<int, 288> lit{};
            for (std::size_t s = 0; s < 288; ++s)
                lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            std::array<int, 30> dist{};
            dist.fill(5);
            if (!codes(b, build(lit), build(dist), out, error)) return std::nullopt;
        } else if (type == 2) {
            Huffman lit, dist;
            if (!dynamic_tables(b, lit, dist, error) || !codes(b, lit, dist, out, error))
                return std::nullopt;
        } else {
            error = "reserved block type";
            return std::nullopt;
        }
        // codes() returns on symbol 256 before its own overrun check. The fixed code for 256 is
        // seven zero bits, and get() returns zeros past the end, so a cut stream can seem to end
        // properly.
        if (b.overrun) {
            error = "stream ends inside a block";
            return std::nullopt;
        }
    }
    // A partly used last byte counts as read, since `pos` is already past it.
    if (b.pos != b.in.size()) {
        error = "bytes after the last block";
        return std::nullopt;
    }
    // Adler-32: `a` sums the bytes starting from 1, `s2` sums the successive values of `a`, and
    // `s2` forms the upper half. The single byte 97 gives 98 in both, so 0x00620062.
    std::uint32_t a = 1, s2 = 0;
    for (std::uint8_t x : out) {
        a = (a + x) % 65521;
        s2 = (s2 + a) % 65521;
    }
    if ((s2 << 16 | a) != be32(stream.last(4))) {
        error = "Adler-32 mismatch";
        return std::nullopt;
    }
    return out;
}

// Reads only 8-bit indexed images with unfiltered rows and no interlace, and refuses others with a
// message in `error`. The chunks are walked first; the pixels are unpacked after IEND.
std::optional<Image> read_png(std::span<const std::uint8_t> file, std::string& error) {
    constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1A, '\n'};
    // A missing file arrives here as an empty span from read_file and fails the size test before
    // any byte is compared.
    if (file.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        error = "no PNG signature";
        return std::nullopt;
    }
    Image image;
    std::vector<std::uint8_t> idat;
    bool header = false, end = false;
    std::size_t pos = 8;
    while (!end) {
        // Twelve bytes is the smallest chunk: length, type and CRC, four each, with no data.
        if (pos + 12 > file.size()) {
            error = "file ends before IEND";
            return std::nullopt;
        }
        const std::size_t length = be32(file.subspan(pos));
        if (pos + 12 + length > file.size()) {
            error = "chunk runs past the end";
            return std::nullopt;
        }
        // The CRC covers the type and the data but not the length field, so the two are kept in
        // one span.
        const auto typed = file.subspan(pos + 4, 4 + length);
        const std::string type(typed.begin(), typed.begin() + 4);
        const auto data = typed.subspan(4);
        if (crc_bitwise(typed) != be32(file.subspan(pos + 8 + length))) {
            error = "CRC mismatch in " + type;
            return std::nullopt;
        }
        if (!header && type != "IHDR") {
            error = "first chunk is not IHDR";
            return std::nullopt;
        }
        if (type == "IHDR") {
            // The length is tested first because the bytes up to data[12] are read after it.
            if (length != 13 || data[8] != 8 || data[9] != 3 || data[10] != 0 || data[11] != 0 ||
                data[12] != 0) {
                error = "not an 8-bit indexed image without interlace";
                return std::nullopt;
            }
            image.width = static_cast<int>(be32(data));
            image.height = static_cast<int>(be32(data.subspan(4)));
            header = true;
        } else if (type == "PLTE") {
            if (length % 3 != 0 || length == 0 || length > 768) {
                error = "bad palette size";
                return std::nullopt;
            }
            for (std::size_t i = 0; i < length; i += 3)
                image.palette.push_back({data[i], data[i + 1], data[i + 2]});
        } else if (type == "IDAT") {
            // One compressed stream may be split over several IDAT chunks, so the parts are joined
            // before inflating.
            idat.insert(idat.end(), data.begin(), data.end());
        } else if (type == "IEND") {
            end = true;
        }
        // Chunks of other types are passed over once their CRC has matched.
        pos += 12 + length;
    }
    if (pos != file.size()) {
        error = "bytes after IEND";
        return std::nullopt;
    }
    if (image.palette.empty()) {
        error = "no palette";
        return std::nullopt;
    }
    const auto raw = inflate_zlib(idat, error);
    if (!raw) return std::nullopt;
    const auto w = static_cast<std::size_t>(image.width);
    const auto h = static_cast<std::size_t>(image.height);
    // Each row is one filter byte followed by w indices: an image 2 wide and 3 high needs 3 * (2 +
    // 1) = 9 bytes.
    if (raw->size() != h * (w + 1)) {
        error = "image data of the wrong size";
        return std::nullopt;
    }
    for (std::size_t y = 0; y < h; ++y) {
        if ((*raw)[y * (w + 1)] != 0) {
            error = "a row filter other than none";
            return std::nullopt;
        }
        const auto row = raw->begin() + static_cast<std::ptrdiff_t>(y * (w + 1) + 1);
        image.pixels.insert(image.pixels.end(), row, row + static_cast<std::ptrdiff_t>(w));
    }
    // Lets callers look up any returned pixel in the palette without a range check.
    for (std::uint8_t p : image.pixels) {
        if (p >= image.palette.size()) {
            error = "pixel index past the palette";
            return std::nullopt;
        }
    }
    return image;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. A failed open, for instance in a directory that does not exist,
// also comes back as false.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace pixel_test
