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
    // The output, never finished, goes with the writer.
}

void GifWriter::fail(const std::string& what, int code) {
    if (error_.empty())
        error_ = "cannot write " + path_ + ": " + what + " (" + GifErrorString(code) + ")";
}

bool GifWriter::open(const std::string& path, int width, int height,
                     std::span<const pixel::Rgb> palette) {
    path_ = path;
    start(width, height);
    if (!out_.open(path)) {
        error_ = out_.error();
        return false;
    }
    // giflib closes the descriptor it is given: it gets one of its own, and the output keeps
    // its own for the flush and the rename.
    int fd = ::dup(out_.fd());
    int code = 0;
    gif_ = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &code);
    if (gif_ == nullptr) {
        if (fd >= 0) ::close(fd);
        out_.discard();
        error_ = "cannot write " + path + ": " +
                 (fd < 0 ? std::string(std::strerror(errno)) : GifErrorString(code));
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
        error_ = "cannot write " + path_ + ": " + GifErrorString(code);
    gif_ = nullptr;
    if (!error_.empty()) {
        out_.discard();
        return false;
    }
    if (!out_.finish()) {
        error_ = out_.error();
        return false;
    }
    return true;
}

Exported export_gif(replay::Recording recording, const std::string& path, Drawing drawing,
                    const std::function<void(double)>& progress) {
    Exported out;
    const CanvasSize size = canvas_size(drawing);
    GifWriter gif;
    if (!gif.open(path, size.width, size.height, pixel::kPalette)) {
        out.error = gif.error();
        return out;
    }
    const Played played = play_pictures(std::move(recording), drawing, gif, progress);
    out.status = played.status;
    out.note = played.note;
    out.ok = gif.finish(played.end_ms);
    out.error = gif.error();
    out.frames = gif.frames();
    out.shown_ms = gif.shown_cs() * 10;
    return out;
}

} // namespace exporter
