// Errors as values. Every fallible operation of the core library answers a `Result<T>`: the value,
// or one `Error` carrying one formatted message that names its subject first and ends with the
// underlying system or library text. Nothing thrown crosses a module boundary.
//
//   FileKey key = VT_TRY(FileKey::of(root, path));  // a failure goes back to the caller unchanged
//   VT_TRY(write_all(file, bytes));                  // a Result<void> is only checked
//   return make_error("журнал: {}", errno_text(errno));
//
//   Json table = VT_MUST(read_json(built_in_table, RepeatedKey::refuse));  // our own constant text
//
// VT_MUST is only for what cannot fail where it is called; a bad file, a bad argument or a lack of
// memory is an error to pass on, never a reason to end the process.
//
// The first, most specific message is passed on unchanged, never re-wrapped on the way up. A
// function that cannot fail answers its value, not a Result.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vt_photo_core {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    bool operator==(const Error&) const = default;

private:
    std::string message_;
};

template <class... Args>
Error make_error(fmt::format_string<Args...> format, Args&&... args) {
    return Error(fmt::format(format, std::forward<Args>(args)...));
}

// The text of an errno value: the system's words and the code, "No such file or directory (код 0x2)".
std::string errno_text(int error_number);

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

private:
    std::optional<Error> error_;
};

}  // namespace vt_photo_core

namespace vt_photo_core::detail {

// The value of a good Result, moved out (nothing for a Result<void>); used by the macros below.
template <class T>
T take_value(Result<T>&& result) {
    return std::move(result).value();
}
inline void take_value(Result<void>&&) {}

// Ends the process for a failure that the caller has said cannot happen.
[[noreturn]] inline void must_failed(const char* expression, const Error& error) {
    std::fprintf(stderr, "не может быть: %s: %s\n", expression, error.message().c_str());
    std::abort();
}

}  // namespace vt_photo_core::detail

// The value of a good Result<...>; a failed one is returned to the caller as it is. Usable as a
// statement (`VT_TRY(f());`) or as an expression (`auto x = VT_TRY(f());`).
#define VT_TRY(expression)                                              \
    ({                                                                  \
        auto vt_try_result_ = (expression);                             \
        if (!vt_try_result_) return std::move(vt_try_result_).error();  \
        ::vt_photo_core::detail::take_value(std::move(vt_try_result_)); \
    })

// The value of a Result<...> that cannot fail where it is called; a failure ends the process with
// the expression and the message. Never for outside input: a bad file or argument is an error.
#define VT_MUST(expression)                                                                               \
    ({                                                                                                    \
        auto vt_must_result_ = (expression);                                                              \
        if (!vt_must_result_) ::vt_photo_core::detail::must_failed(#expression, vt_must_result_.error()); \
        ::vt_photo_core::detail::take_value(std::move(vt_must_result_));                                  \
    })
