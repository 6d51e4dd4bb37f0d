// The animated GIF through giflib: the screen and its palette, the loop, and one frame a change.
#include "export/gif.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

namespace exporter {

namespace {

std::int64_t to_cs(std::int64_t ms) {
    return (ms + 5) / 10;
}

} // namespace

GifWriter::~GifWriter() {
    if (gif_ == nullptr) return;
    int code = 0;
    EGifCloseFile(gif_, &code);
    ::unlink(part_.c_str());
}

void GifWriter::fail(const std::string& what, int code) {
    if (error_.empty())
        error_ = "cannot write " + part_ + ": " + what + " (" + GifErrorString(code) + ")";
}

bool GifWriter::open(const std::string& path, int width, int height,
                     std::span<const pixel::Rgb> palette) {
    path_ = path;
    part_ = path + ".part";
    width_ = width;
    height_ = height;
    int fd = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno == EEXIST ? part_ + " is in the way (left by an export that did not end?)"
                                 : "cannot create " + part_ + ": " + std::strerror(errno);
        return false;
    }
    int code = 0;
    gif_ = EGifOpenFileHandle(fd, &code);
    if (gif_ == nullptr) {
        ::close(fd);
        ::unlink(part_.c_str());
        error_ = std::string("cannot start ") + part_ + ": " + GifErrorString(code);
        return false;
    }
    EGifSetGifVersion(gif_, true);
    std::vector<GifColorType> colors;
    for (const pixel::Rgb& c : palette) colors.push_back({c.r, c.g, c.b});
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    if (map == nullptr || EGifPutScreenDesc(gif_, width, height, 4, 0, map) == GIF_ERROR) {
        fail("the screen", gif_->Error);
    }
    GifFreeMapObject(map);
    // Shown in a loop, for ever (the NETSCAPE2.0 extension every viewer knows).
    static const GifByteType kLoop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kForever[] = {1, 0, 0};
    if (error_.empty() && (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
                           EGifPutExtensionBlock(gif_, sizeof kLoop, kLoop) == GIF_ERROR ||
                           EGifPutExtensionBlock(gif_, sizeof kForever, kForever) == GIF_ERROR ||
                           EGifPutExtensionTrailer(gif_) == GIF_ERROR))
        fail("the loop", gif_->Error);
    written_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return error_.empty();
}

void GifWriter::write_pending(int delay_cs) {
    if (!error_.empty()) return;
    // The rectangle that changed since the last frame; the first frame is whole.
    int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(x);
            if (frames_ == 0 || pending_[i] != written_[i]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    if (x1 < 0) x0 = y0 = x1 = y1 = 0; // nothing changed: one pixel carries the time

    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay_cs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    std::size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR ||
        EGifPutImageDesc(gif_, x0, y0, x1 - x0 + 1, y1 - y0 + 1, false, nullptr) == GIF_ERROR) {
        fail("a frame", gif_->Error);
        return;
    }
    for (int y = y0; y <= y1; ++y) {
        auto* row = pending_.data() +
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(x0);
        if (EGifPutLine(gif_, row, x1 - x0 + 1) == GIF_ERROR) {
            fail("a frame", gif_->Error);
            return;
        }
    }
    written_ = pending_;
    ++frames_;
    shown_cs_ += delay_cs;
}

void GifWriter::picture(std::span<const std::uint8_t> pixels, std::int64_t at_ms) {
    std::int64_t at = to_cs(at_ms);
    if (pending_cs_ >= 0) {
        if (std::equal(pixels.begin(), pixels.end(), pending_.begin())) return; // it stands on
        if (at - pending_cs_ < kMinDelayCs) {
            // Too short to be seen: the new picture takes its place and its start.
            pending_.assign(pixels.begin(), pixels.end());
            return;
        }
        write_pending(static_cast<int>(at - pending_cs_));
    }
    pending_.assign(pixels.begin(), pixels.end());
    pending_cs_ = at;
}

bool GifWriter::finish(std::int64_t end_ms) {
    if (gif_ == nullptr) return false;
    if (pending_cs_ >= 0)
        write_pending(
            static_cast<int>(std::max<std::int64_t>(kMinDelayCs, to_cs(end_ms) - pending_cs_)));
    int code = 0;
    if (EGifCloseFile(gif_, &code) == GIF_ERROR && error_.empty())
        error_ = "cannot write " + part_ + ": " + GifErrorString(code);
    gif_ = nullptr;
    if (!error_.empty()) {
        ::unlink(part_.c_str());
        return false;
    }
    if (std::rename(part_.c_str(), path_.c_str()) != 0) {
        error_ = "cannot put " + part_ + " in the place of " + path_ + ": " + std::strerror(errno);
        ::unlink(part_.c_str());
        return false;
    }
    return true;
}

} // namespace exporter
