// The error vocabulary of the whole program: operations return Result<T>, which holds either the
// value or an Error. Nothing is thrown across module boundaries.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace velorin {

enum class ErrorKind {
    InvalidInput,  // a caller handed a value that does not fit (bad label, bad JSON, bad key)
    Parse,         // compiled-in or external text that failed to parse (URL, version, pattern)
    NotFound,      // something looked up by name or key is absent
    Io,            // the file system refused
    Os,            // an operating-system call failed
    Runtime,       // the web engine or the window system failed
    Unsupported,   // the request is valid but this build cannot serve it
};

std::string_view error_kind_name(ErrorKind kind);

struct Error {
    ErrorKind kind = ErrorKind::Runtime;
    std::string message;

    // What a user or a page sees: the message alone.
    const std::string& display() const { return message; }
    // What a developer sees in a report: kind and message.
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;
};

inline Error make_error(ErrorKind kind, std::string message) {
    return Error{kind, std::move(message)};
}

// Either the value or the Error. Must be used: a dropped Result is a failure nobody heard of, so
// the build refuses one (-Werror=unused-result). Where dropping it is right, say so with a void
// cast and a comment why.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
    using Base = std::expected<T, Error>;

public:
    using Base::Base;
    using Base::operator=;
    Result() = default;
    // What the monadic operations (and_then, transform, ...) give back is a plain expected.
    Result(const Base& other) : Base(other) {}
    Result(Base&& other) : Base(std::move(other)) {}
};

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return std::unexpected(Error{kind, std::move(message)});
}

}  // namespace velorin

// Evaluates a Result-returning expression; on error returns the error from the enclosing
// function, otherwise yields the value (nothing for a Result<void>, and a value may be left
// unused). Uses a statement expression (GCC and Clang).
#define VELORIN_TRY(...)                                                 \
    ({                                                                   \
        auto&& velorin_try_result_ = (__VA_ARGS__);                      \
        if (!velorin_try_result_)                                        \
            return std::unexpected(std::move(velorin_try_result_).error()); \
        std::move(velorin_try_result_).value();                          \
    })
