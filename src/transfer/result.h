// The one shape of failure of the launcher and transfer layers: a public
// function returns its value or a Failure, the step that failed and why.
// Nothing here prints or logs; the caller decides what the user sees.
#pragma once

#include <optional>
#include <string>
#include <utility>

struct Failure {
    std::string step;  // what failed, in the words the log shows
    std::string cause; // why, as far as the system tells; may be empty
    int status = 0;    // the HTTP status of an answer that was not 2xx; 0 for any other failure
};

// The status of an answer that the server has no such file.
constexpr int STATUS_NOT_FOUND = 404;

// What the log shows of a failure: "step: cause", or the step alone when
// there is no cause.
inline std::string describe(const Failure& failure)
{
    return failure.cause.empty() ? failure.step : failure.step + ": " + failure.cause;
}

// A value, or the failure that stands in its place.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : failure_(std::move(failure)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Only when there is no value.
    const Failure& failure() const { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};

// Done, or the failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), failure_(std::move(failure)) {}

    explicit operator bool() const { return !failed_; }
    const Failure& failure() const { return failure_; }

private:
    bool failed_ = false;
    Failure failure_;
};

// Done, or the failure of a problem as the platform layer tells it (in
// words, or nothing when there is none): the problem is its step.
inline Result<void> unlessProblem(const std::optional<std::string>& problem)
{
    if (problem) return Failure{*problem, ""};
    return {};
}
