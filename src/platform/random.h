// Random bytes from the operating system's generator: getrandom on Linux,
// BCryptGenRandom on Windows.
#pragma once

#include <cstddef>
#include <string>

// count random bytes; throws std::runtime_error when the generator fails.
std::string randomBytes(std::size_t count);
