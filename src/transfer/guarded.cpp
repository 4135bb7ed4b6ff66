/*
 * Copies an HttpError's words, cause and status into a Failure.
 */
#include "transfer/guarded.h"

Failure failureOf(const HttpError& error)
{
    return {error.what(), error.cause(), error.status()};
}
