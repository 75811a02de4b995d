#pragma once

#include <dlfcn.h>

#include <optional>

namespace platform::linuxworld {

// Opens libraries at run time and resolves each function by its own name, so that a pointer can
// only ever hold the function its type was taken from. Libraries stay open for the life of the
// process. `ok` is false once any library or function was missing.
class SharedLibraryOpener {
  public:
    bool open(const char* soname) {
        handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        ok_ = ok_ && handle_;
        return ok_;
    }
    template <typename Function>
    void resolve(Function& function, const char* name) {
        function = handle_ ? reinterpret_cast<Function>(::dlsym(handle_, name)) : nullptr;
        ok_ = ok_ && function;
    }
    bool ok() const { return ok_; }

  private:
    void* handle_ = nullptr;
    bool ok_ = true;
};

// Resolves `libraries.name` from the library `opener` opened last.
#define DICTATE_RESOLVE(opener, libraries, name) opener.resolve(libraries.name, #name)

// The `Library` of functions that `resolveAll(opener, library)` opens and resolves, filled once
// per process from any thread; null when any library or function was missing.
template <typename Library, typename ResolveAll>
const Library* openOnce(ResolveAll resolveAll) {
    static const std::optional<Library> library = [&]() -> std::optional<Library> {
        Library functions{};
        SharedLibraryOpener opener;
        resolveAll(opener, functions);
        if (!opener.ok()) return std::nullopt;
        return functions;
    }();
    return library ? &*library : nullptr;
}

}  // namespace platform::linuxworld
