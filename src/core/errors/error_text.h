#pragma once

#include <QString>
#include <exception>

// The text form of any raised error: an std::exception's what() read as UTF-8, or a fixed text
// for anything else. Every error type of the application renders its text form through what().
QString errorText(const std::exception_ptr& error);
