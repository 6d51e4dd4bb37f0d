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
    start(width, height);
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
    return error_.empty();
}

bool GifWriter::write_frame(std::span<const std::uint8_t> canvas, Rect rect, int delay_cs) {
    if (!error_.empty()) return false;
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay_cs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    std::size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR ||
        EGifPutImageDesc(gif_, rect.x, rect.y, rect.w, rect.h, false, nullptr) == GIF_ERROR) {
        fail("a frame", gif_->Error);
        return false;
    }
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        // giflib takes the row as writable, though it only reads it.
        auto* row = const_cast<GifPixelType*>(canvas.data()) +
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                    static_cast<std::size_t>(rect.x);
        if (EGifPutLine(gif_, row, rect.w) == GIF_ERROR) {
            fail("a frame", gif_->Error);
            return false;
        }
    }
    return true;
}

bool GifWriter::finish(std::int64_t end_ms) {
    if (gif_ == nullptr) return false;
    end(end_ms);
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

Exported export_gif(replay::Recording recording, const std::string& path, pixel::Look look,
                    const std::function<void(double)>& progress) {
    Exported out;
    const CanvasSize size = canvas_size(look);
    GifWriter gif;
    if (!gif.open(path, size.width, size.height, pixel::kPalette)) {
        out.error = gif.error();
        return out;
    }
    const Played played = play_pictures(std::move(recording), look, gif, progress);
    out.status = played.status;
    out.note = played.note;
    out.ok = gif.finish(played.end_ms);
    out.error = gif.error();
    out.frames = gif.frames();
    out.shown_ms = gif.shown_cs() * 10;
    return out;
}

} // namespace exporter
