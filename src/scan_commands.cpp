// Opening a folder, the folder to open at start, and cancelling the scan.
#include "command_handlers.hpp"
#include "scan/open_folder.hpp"

#include "vt_photo_core/base/text.hpp"
#include "vt_photo_core/platform/environment.hpp"

#include <system_error>

namespace marlowen {
namespace {

bool is_valid_directory(const std::string& text) {
    if (!vt_photo_core::is_valid_utf8(text)) return false;
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(text), error);
}

}  // namespace

namespace handlers {

Result<Json> open_folder(const Args& args, Context& context) {
    const std::string path = VT_TRY(args.text("path"));
    const OpenFolderResult opened = VT_TRY(marlowen::open_folder(path, context.state, context.scan_state, context.app));
    return open_folder_json(opened);
}

Result<Json> startup_folder_command(const Args&, Context& context) {
    auto folder = startup_folder(context.arguments, vt_photo_core::platform::environment_text("YQM_OPEN_FOLDER"));
    if (!folder) return Json(nullptr);
    return Json(*folder);
}

Result<Json> cancel_scan(const Args&, Context& context) {
    context.scan_state.cancel->store(true, std::memory_order_seq_cst);
    return Json(nullptr);
}

}  // namespace handlers

std::optional<std::string> startup_folder(const std::vector<std::string>& arguments,
                                          const std::optional<std::string>& open_folder_variable) {
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (is_valid_directory(arguments[index])) return arguments[index];
    }
    if (open_folder_variable && is_valid_directory(*open_folder_variable)) return open_folder_variable;
    return std::nullopt;
}

}  // namespace marlowen
