// What is thrown, as the Failure of result.h: a transfer's HttpError
// becomes one by failureOf, a Failure can be thrown as it is (ThrownFailure)
// through code that can only throw, and guarded is the edge of a function
// that never throws, where any exception becomes its failure.
#pragma once

#include "platform/http.h"
#include "transfer/result.h"

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The failure of a transfer: the step that failed in the platform's words
// (what()), its cause, and the status of an answer that was not 2xx.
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

namespace guarded_detail {

template <class T>
struct ResultOf {
    using type = Result<T>;
};
template <class T>
struct ResultOf<Result<T>> {
    using type = Result<T>;
};

} // namespace guarded_detail

// Runs f, which returns a Result<T>, a T or nothing, and returns its
// Result<T> (Result<void> for nothing). What f throws is the failure
// instead: a ThrownFailure's own, an HttpError's by failureOf, any other
// exception's words as the step, with no cause.
template <class F>
auto guarded(F&& f) -> typename guarded_detail::ResultOf<std::invoke_result_t<F&>>::type
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            f();
            return {};
        } else {
            return f();
        }
    } catch (const ThrownFailure& thrown) {
        return thrown.failure();
    } catch (const HttpError& error) {
        return failureOf(error);
    } catch (const std::exception& error) {
        return Failure{error.what(), ""};
    }
}
