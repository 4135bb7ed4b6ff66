// The range rules that both test servers keep, as one table of cases
// (support/range_cases.txt), which each server's test asks of it: the
// server in memory (memory_server.h) and the loopback server
// (test_server.py).
#pragma once

#include "platform/http.h"

#include <string>

namespace test_support {

// The file the cases ask for: 1000 bytes that differ from their neighbours.
std::string rangeCaseFile();

// Asks the stream, of a server that serves rangeCaseFile(), for each case of
// the table, and expects the answer it gives: the status, and of a 2xx answer
// its Content-Range and the bytes it names (the whole file for 200). The
// file's own validators are those a whole answer of the stream gives.
void expectRangeCases(const ByteStream& stream);

} // namespace test_support
