/*
 * Fills a string with bytes from the system's preferred random generator, and throws when that
 * fails, so a caller never gets the zeros it started with.
 */
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(count),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw std::runtime_error("The system's random generator failed");
    return bytes;
}
