// Exceptions and text routines of the class library, as far as the updater needs them.
// Pure C++: no Windows headers, so that the text rules build and test natively too.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vcl {

// Root of every failure the library raises; the message is what the user sees.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

class EStringListError : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

class EReadError : public Exception {
public:
    EReadError() : Exception("Stream-Lesefehler") {}
};

class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Zu wenig Arbeitsspeicher") {}
};

// Removes every character of code 0 to 32 from both ends; nothing inside, nothing above 127.
std::string_view Trim(std::string_view text) noexcept;

// Turns a to z into A to Z and changes no other byte.
std::string UpperCase(std::string_view text);

// The number grammar of the integer conversions (optional blanks, one sign, decimal or
// "$"/"x"/"X"/"0x"/"0X" hexadecimal, 32-bit range). Empty when the text breaks it.
std::optional<std::int32_t> TryStrToInt(std::string_view text) noexcept;

// As TryStrToInt, but a text that breaks the grammar raises EConvertError
// "'<text>' ist kein gültiger Integerwert".
std::int32_t StrToInt(std::string_view text);

// As TryStrToInt, with `fallback` for a text that breaks the grammar.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) noexcept;

}  // namespace vcl
