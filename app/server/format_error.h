#pragma once
// An answer or stored record whose JSON is not of the shape its reader expects. It is not an
// ApiError: the server answered, but with something this client cannot read.

#include <stdexcept>
#include <string>

class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string &what) : std::runtime_error("FormatException: " + what) {}
};
