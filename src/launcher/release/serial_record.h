// The highest serial accepted of a kind of manifest, kept in a file of the
// install folder: decimal digits and a line end, written atomically.
#pragma once

#include "transfer/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>

// The record's serial; nothing when the file is missing or does not read as one.
std::optional<std::uint64_t> readSerialRecord(const std::filesystem::path& record);

// Fails, the record untouched, when serial is lower than the recorded one.
// Otherwise done; the record is rewritten when the serial is higher or the
// record missing or unreadable. A record that cannot be written does not
// refuse the serial: the next run holds it to the record that is there.
Result<void> acceptSerial(const std::filesystem::path& record, std::uint64_t serial);
