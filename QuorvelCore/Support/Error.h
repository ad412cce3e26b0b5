#pragma once

#include <exception>
#include <string>

namespace quorvel {

/// Base of every error the system raises. `what()` is the sentence a user reads.
class Error : public std::exception {
public:
    explicit Error(std::string message)
        : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

/// A value JSON cannot carry (a non-finite number) reached the encoder.
class EncodingError : public Error {
public:
    using Error::Error;
};

/// JSON text that does not hold the record asked for.
class DecodingError : public Error {
public:
    using Error::Error;
};

} // namespace quorvel
