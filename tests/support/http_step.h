// How a test shows an HttpStep that was not the one expected: in the
// platform's words for it, beside its number.
#pragma once

#include "platform/http.h"

#include <ostream>

inline void PrintTo(HttpStep step, std::ostream* out)
{
    *out << static_cast<int>(step) << " (" << httpStepWords(step) << ")";
}
