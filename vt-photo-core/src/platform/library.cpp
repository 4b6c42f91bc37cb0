/*
 * Owns a dlopen handle: load() obtains it, symbol() looks names up in it, and the destructor
 * closes it. Pointers from symbol() hold only while the library stays loaded, which keep_loaded()
 * arranges by giving up the handle.
 */
#include "vt_photo_core/platform/library.hpp"

#include "vt_photo_core/base/text.hpp"

#include <dlfcn.h>

namespace vt_photo_core::platform {

Result<Library> Library::load(const std::string& name) {
    ::dlerror();
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return Library(handle);
    const char* text = ::dlerror();
    return Error(text ? to_valid_utf8(text) : std::string("dlopen failed, but system did not report the error"));
}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Library::~Library() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* Library::symbol(const char* name) const { return ::dlsym(handle_, name); }

// With handle_ null the destructor skips dlclose, so the library stays loaded unless the caller
// closes the returned handle.
void* Library::keep_loaded() && {
    void* handle = handle_;
    handle_ = nullptr;
    return handle;
}

}  // namespace vt_photo_core::platform
