/*
 * Fills a string with random bytes from the kernel, calling getrandom again for the rest when it
 * returns fewer than asked.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        // A signal came before any byte did: nothing is lost by asking again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("The system's random generator failed");
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}
