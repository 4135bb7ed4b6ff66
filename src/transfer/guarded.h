// What is thrown, as the Failure of result.h: a transfer's HttpError
// becomes one by failureOf, and a Failure can be thrown as it is
// (ThrownFailure) through code that can only throw.
#pragma once

#include "platform/http.h"
#include "transfer/result.h"

#include <stdexcept>
#include <utility>

// The failure of a transfer: the step that failed in the platform's words
// (what()), and its cause.
Failure failureOf(const HttpError& error);

// A failure thrown through code that can only throw, such as a byte stream
// (platform/http.h), to the caller that takes it back as it is. what() is
// the failure described.
class ThrownFailure : public std::runtime_error {
public:
    explicit ThrownFailure(Failure failure) : std::runtime_error(describe(failure)), failure_(std::move(failure)) {}
    const Failure& failure() const { return failure_; }

private:
    Failure failure_;
};
