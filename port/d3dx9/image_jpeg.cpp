// JPEG through libjpeg (libjpeg-turbo), decoded straight into B, G, R, A
// rows. libjpeg reports errors by calling a function that must not
// return: ours longjmps back to decodeJpeg, whose locals are plain C
// objects declared before the jump point, so nothing is left half-built.
//
// libjpeg is forgiving where we must not be: a file cut short gets a
// made-up end marker, and damaged data a warning and grey blocks. Every
// warning is taken as an error, so both are refused.
#include "d3dx9/image_codecs.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace port::d3dx9 {

namespace {

// A progressive file may hold any number of scans, each a pass over the
// whole image: a small file could keep start-up busy for minutes. Real
// encoders write about ten.
constexpr int kMaxScans = 256;

struct ErrorTrap {
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it is a pointer to the trap
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failJpeg(j_common_ptr info) {
    ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->jump, 1);
}

void onJpegMessage(j_common_ptr info, int level) {
    if (level < 0) failJpeg(info); // a warning: damaged or truncated data
}

void countScans(j_common_ptr info) {
    j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(info->err);
        std::snprintf(trap->message, sizeof trap->message, "more than %d scans", kMaxScans);
        std::longjmp(trap->jump, 1);
    }
}

} // namespace

bool decodeJpeg(const uint8_t* bytes, size_t size, const ImageLimits& limits, Image* image, std::string* reason) {
    jpeg_decompress_struct info{};
    ErrorTrap trap{};
    jpeg_progress_mgr progress{};
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = failJpeg;
    trap.manager.emit_message = onJpegMessage;
    trap.message[0] = '\0';
    if (setjmp(trap.jump)) {
        jpeg_destroy_decompress(&info);
        *reason = std::string("JPEG: ") + trap.message;
        return false;
    }
    jpeg_create_decompress(&info);
    progress.progress_monitor = countScans;
    info.progress = &progress;
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);

    {
        // Scoped: a later longjmp must find no C++ object alive here.
        const std::string refusal = sizeRefusal(info.image_width, info.image_height, limits);
        if (!refusal.empty()) {
            jpeg_destroy_decompress(&info);
            *reason = refusal;
            return false;
        }
    }
    // Grey and colour files alike; CMYK has no conversion here and fails
    // in jpeg_start_decompress with libjpeg's own message.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);

    image->width = info.output_width;
    image->height = info.output_height;
    image->hasAlpha = false;
    image->bgra.assign(size_t(info.output_width) * info.output_height * 4, 0);
    const size_t rowBytes = size_t(info.output_width) * 4;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->bgra.data() + size_t(info.output_scanline) * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace port::d3dx9
