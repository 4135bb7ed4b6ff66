#include "launcher/release/serial_record.h"

#include "base/decimal.h"
#include "platform/atomic_file.h"
#include "platform/plain_file.h"

#include <string>

namespace {

// The longest record: the 20 digits of the largest serial and a line end.
// Only that much is read: a longer file is no record.
constexpr std::size_t SERIAL_RECORD_LIMIT = 21;

} // namespace

std::optional<std::uint64_t> readSerialRecord(const std::filesystem::path& record)
{
    std::string text = readFileStart(record, SERIAL_RECORD_LIMIT + 1);
    if (text.empty() || text.size() > SERIAL_RECORD_LIMIT || text.back() != '\n') return std::nullopt;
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
