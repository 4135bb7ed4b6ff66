// One body that may be at several addresses, in order of preference: a byte
// stream whose requests go to the first address that has not answered 404,
// so a body missing at its first address is taken from the next, and every
// request after that (a range, a resume) goes there too. The download sees
// one stream: its part and record are those of the body, whichever address
// served it. Any other failure is the address's own.
#pragma once

#include "platform/http.h"

#include <vector>

// streams: one at least, the preferred first.
ByteStream firstFoundStream(std::vector<ByteStream> streams);
