// An animated GIF written as a run goes, its pictures folded into frames (export/fold.h).
// Written with giflib to a file without a name beside FILE, put in its place once it is whole
// (store/output_file.h): an export that fails or is killed leaves nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "export/fold.h"
#include "pixel/palette.h"
#include "store/output_file.h"

struct GifFileType;

namespace exporter {

class GifWriter final : public FrameFolder {
  public:
    GifWriter() = default;
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Starts the file for pictures of `width` x `height` in `palette` (16 colours), shown
    // in a loop. False, with the reason in error().
    bool open(const std::string& path, int width, int height, std::span<const pixel::Rgb> palette);
    // The last picture stands until `end_ms`; the file is put in its place. False, with the
    // reason in error(), when any of it could not be written.
    bool finish(std::int64_t end_ms);

    const std::string& error() const { return error_; }

  private:
    bool write_frame(std::span<const std::uint8_t> canvas, Rect rect, int delay_cs) override;
    void fail(const std::string& what, int code);

    GifFileType* gif_ = nullptr;
    store::OutputFile out_;
    std::string path_;
    std::string error_;
};

} // namespace exporter
