/*
 * Runs work on a thread with a chosen stack size and waits for it, and names the calling thread.
 */
#include "vt_photo_core/platform/threads.hpp"

#include <pthread.h>

#include <string>

namespace vt_photo_core::platform {

Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (const int error = ::pthread_attr_init(&attributes); error != 0) return Error(errno_text(error));
    int error = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    if (error == 0) {
        // The thread gets only a pointer to the caller's work, which stays valid because the join
        // below waits for it. The pthread calls return their error number and do not set errno.
        error = ::pthread_create(
            &thread, &attributes,
            [](void* data) -> void* {
                (*static_cast<const std::function<void()>*>(data))();
                return nullptr;
            },
            const_cast<std::function<void()>*>(&work));
    }
    ::pthread_attr_destroy(&attributes);
    if (error != 0) return make_error("поток со стеком {} байт: {}", stack_bytes, errno_text(error));
    ::pthread_join(thread, nullptr);
    return {};
}

void name_this_thread(std::string_view name) {
    // Linux refuses a name that is too long instead of shortening it, hence the cut.
    const std::string kept(name.substr(0, thread_name_bytes));
    ::pthread_setname_np(::pthread_self(), kept.c_str());
}

}  // namespace vt_photo_core::platform
