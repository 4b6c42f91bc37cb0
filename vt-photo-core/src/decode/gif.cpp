// GIF through giflib: the first frame drawn on the logical screen. Pixels the frame leaves
// uncovered or marks transparent come out transparent (RGBA); a fully opaque result is RGB.
#include "vt_photo_core/decode/decode.hpp"

#include "formats.hpp"

#include <gif_lib.h>

#include <memory>
#include <vector>

namespace vt_photo_core::codec {

namespace {

// Closes the file on every return path of the functions below. A deleter has no way to report
// failure, so the close error is dropped.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// GifErrorString returns null for a code it does not know, hence the fallback text.
Error gif_error(int code) {
    const char* text = GifErrorString(code);
    return Error(text ? text : "GIF: decoding failed");
}

// Opening also reads the screen descriptor, so the logical screen size is available before any
// record is read.
Result<GifHandle> open(const std::filesystem::path& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return gif_error(error);
    return GifHandle(gif);
}

}  // namespace

// Reports the logical screen, which is also the size decode_gif returns, not the size of the first
// frame. Negative values become 0 before the unsigned conversion.
Result<ImageSize> probe_gif(const std::filesystem::path& path) {
    const GifHandle gif = VT_TRY(open(path));
    return ImageSize{static_cast<std::uint32_t>(std::max(0, gif->SWidth)),
                     static_cast<std::uint32_t>(std::max(0, gif->SHeight))};
}

// Walks the records in file order, as giflib requires, until the first image; that frame is drawn
// and returned, and later ones are not read. Extensions before it may set its transparent colour.
Result<Image> decode_gif(const std::filesystem::path& path) {
    const GifHandle opened = VT_TRY(open(path));
    GifFileType* gif = opened.get();
    if (gif->SWidth <= 0 || gif->SHeight <= 0) return make_error("GIF: image has no pixels");
    const auto width = static_cast<std::uint32_t>(gif->SWidth);
    const auto height = static_cast<std::uint32_t>(gif->SHeight);
    VT_TRY(check_allocation(width, height, 4, 1));

    // Colour indices are never negative, so -1 matches no pixel until a graphics control block
    // names a transparent colour.
    int transparent = -1;
    while (true) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return gif_error(gif->Error);
        if (record == TERMINATE_RECORD_TYPE) return make_error("GIF: the file has no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gif_error(gif->Error);
            // block[0] holds the length of the data that starts at block + 1; a graphics control
            // block needs 4 bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            // The remaining sub-blocks must be read until giflib returns null, or the next record
            // read would start in the middle of this extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gif_error(gif->Error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) return gif_error(gif->Error);
        const GifImageDesc& frame = gif->Image;
        // A frame's own colour table takes precedence over the global one.
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours || frame.Width <= 0 || frame.Height <= 0) return make_error("GIF: the first frame has no colours");
        // The frame states its own size, independent of the screen checked above, so its index
        // buffer of one byte per pixel needs a separate check.
        VT_TRY(
            check_allocation(static_cast<std::uint32_t>(frame.Width), static_cast<std::uint32_t>(frame.Height), 1, 1));
        std::vector<GifByteType> indices(std::size_t(frame.Width) * std::size_t(frame.Height));
        // Interlaced frames store rows in four passes.
        std::vector<int> order;
        // The order list maps each row as stored to its row in the picture. For a height of 10 the
        // passes give 0 8, then 4, then 2 6, then 1 3 5 7 9.
        if (frame.Interlace) {
            constexpr int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = starts[pass]; y < frame.Height; y += steps[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < frame.Height; ++y) order.push_back(y);
        }
        for (int y : order)
            if (DGifGetLine(gif, indices.data() + std::size_t(y) * std::size_t(frame.Width), frame.Width) == GIF_ERROR)
                return gif_error(gif->Error);

        Image canvas = Image::make(width, height, PixelLayout::rgba8);
        std::uint8_t* out = canvas.u8().data();
        for (int fy = 0; fy < frame.Height; ++fy) {
            // A frame may reach beyond the screen, so each row and column is clipped. The wider
            // type keeps offset plus position from overflowing int.
            const long long y = static_cast<long long>(frame.Top) + fy;
            if (y < 0 || y >= height) continue;
            for (int fx = 0; fx < frame.Width; ++fx) {
                const long long x = static_cast<long long>(frame.Left) + fx;
                if (x < 0 || x >= width) continue;
                const int index = indices[std::size_t(fy) * std::size_t(frame.Width) + std::size_t(fx)];
                // Transparent indices and those past the end of the colour table are skipped,
                // leaving the canvas pixel as it was created.
                if (index == transparent || index >= colours->ColorCount) continue;
                std::uint8_t* pixel = out + (std::size_t(y) * width + std::size_t(x)) * 4;
                pixel[0] = colours->Colors[index].Red;
                pixel[1] = colours->Colors[index].Green;
                pixel[2] = colours->Colors[index].Blue;
                pixel[3] = 255;
            }
        }
        bool opaque = true;
        // Starts at the first alpha byte and steps by pixel; a single value other than 255 keeps
        // the RGBA canvas as the result.
        for (std::size_t i = 3; i < canvas.u8().size(); i += 4)
            if (out[i] != 255) {
                opaque = false;
                break;
            }
        if (!opaque) return canvas;
        Image rgb = Image::make(width, height, PixelLayout::rgb8);
        std::uint8_t* target = rgb.u8().data();
        // Drops each fourth byte: pixel 2 moves from bytes 8 to 10 of the canvas to bytes 6 to 8
        // of the RGB image.
        for (std::size_t i = 0, n = canvas.pixel_count(); i < n; ++i) {
            target[3 * i] = out[4 * i];
            target[3 * i + 1] = out[4 * i + 1];
            target[3 * i + 2] = out[4 * i + 2];
        }
        return rgb;
    }
}

}  // namespace vt_photo_core::codec
