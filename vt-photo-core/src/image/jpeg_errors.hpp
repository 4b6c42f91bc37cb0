// The libjpeg error manager of the JPEG encoder and decoder. libjpeg reports a fatal error by
// calling error_exit, which must not return: this one keeps the library's message and jumps back
// to the `setjmp` of the code that called libjpeg; warnings are dropped.
//
//   JpegErrors errors{};
//   info.err = errors.install();
//   if (setjmp(errors.jump)) return make_error("jpeg: {}", errors.message);
//
// The code between the setjmp and the libjpeg calls must hold no object with a destructor.
#pragma once

#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>

namespace vt_photo_core {

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];

    // The manager to put into a compressor's or decompressor's `err`.
    jpeg_error_mgr* install() {
        jpeg_error_mgr* manager = jpeg_std_error(&base);
        manager->error_exit = exit_with_message;
        manager->emit_message = drop_message;
        return manager;
    }

private:
    static void exit_with_message(j_common_ptr info) {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        (*info->err->format_message)(info, errors->message);
        std::longjmp(errors->jump, 1);
    }
    static void drop_message(j_common_ptr, int) {}
};

}  // namespace vt_photo_core
