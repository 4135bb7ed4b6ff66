/*
 * Chains several streams into one that moves on to the next when the current one answers 404; a
 * 404 from the last is thrown on.
 */
#include "transfer/first_found.h"

#include "transfer/result.h"

#include <cstddef>
#include <memory>
#include <utility>

ByteStream firstFoundStream(std::vector<ByteStream> streams)
{
    // Shared, so copies of the returned stream agree on the address reached.
    auto at = std::make_shared<std::size_t>(0);
    return [streams = std::move(streams), at](const HttpRequest& request, BodySink& sink) {
        for (;;) {
            try {
                streams.at (*at)(request, sink);
                return;
            } catch (const HttpError& error) {
                // A status that is not 2xx comes before any of the body.
                if (error.status() != STATUS_NOT_FOUND || *at + 1 == streams.size()) throw;
                ++*at;
            }
        }
    };
}
