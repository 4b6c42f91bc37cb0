// Errors as values. Every fallible operation of the core library answers a `Result<T>`: the value,
// or one `Error` carrying one formatted message that names its subject first and ends with the
// underlying system or library text. Nothing thrown crosses a module boundary.
//
//   Result<FileKey> key = FileKey::of(root, path);
//   if (!key) return key.error();          // pass the first, most specific message on unchanged
//   use(*key);
//
//   return make_error("журнал: {}", std::strerror(errno));
#pragma once

#include <fmt/format.h>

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

// The text of an errno value as the system words it.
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

// Passes a failed Result<...> on to the caller; the value of a good one is dropped.
#define VT_TRY(expression)                                   \
    do {                                                     \
        auto vt_try_result_ = (expression);                  \
        if (!vt_try_result_) return std::move(vt_try_result_).error(); \
    } while (false)
