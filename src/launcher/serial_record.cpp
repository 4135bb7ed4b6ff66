/*
 * Keeps the highest manifest serial accepted so far in a one-line text file and refuses a lower
 * one, so an older manifest cannot come back. With no readable record, any serial is accepted and
 * becomes the record.
 */
#include "launcher/serial_record.h"

#include "launcher/decimal.h"
#include "platform/atomic_file.h"

#include <fstream>
#include <iterator>
#include <string>

std::optional<std::uint64_t> readSerialRecord(const std::filesystem::path& record)
{
    std::ifstream in(record, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line end proves the number whole: 1234 cut to 12 would otherwise pass as a lower serial.
    if (text.empty() || text.back() != '\n') return std::nullopt;
    text.pop_back();
    return parseDecimal(text);
}

Result<void> acceptSerial(const std::filesystem::path& record, std::uint64_t serial)
{
    const auto recorded = readSerialRecord(record);
    if (recorded && serial < *recorded)
        return Failure{"the manifest's serial " + std::to_string(serial) + " is lower than " + std::to_string(*recorded)
                           + ", the highest accepted before",
                       ""};
    if (recorded && serial == *recorded) return {};
    // Not written, the next run holds the serial to the record that is there.
    writeFileAtomically(record, std::to_string(serial) + "\n");
    return {};
}
