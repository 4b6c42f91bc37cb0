// Loading a shared library at run time and finding its functions, for optional parts (the neural
// network runtime) that the application works without. The message of a failure is the loader's
// own, made valid UTF-8, for the caller to put into words.
//
//   Result<platform::Library> library = platform::Library::load("/opt/x/libthing.so.1");
//   if (!library) return make_error("the library does not load: {}", library.error().message());
//   auto entry = reinterpret_cast<EntryFunction>(library->symbol("ThingEntry"));
//   if (entry == nullptr) return make_error("not the library we need");
//   std::move(*library).keep_loaded();  // its functions stay valid for the life of the process
#pragma once

#include "vt_photo_core/base/error.hpp"

#include <string>

namespace vt_photo_core::platform {

// A loaded shared library (dlopen with RTLD_NOW | RTLD_LOCAL). Move-only; unloaded when the object
// goes, unless it was kept.
class Library {
public:
    // Loads the library as the dynamic loader is given it: a name with a slash is a path, a bare
    // name is searched in the system's library folders.
    static Result<Library> load(const std::string& name);

    Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // The address of an exported symbol, or null when the library has none by that name.
    void* symbol(const char* name) const;

    // Leaves the library loaded for the life of the process and answers its handle.
    void* keep_loaded() &&;

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace vt_photo_core::platform
