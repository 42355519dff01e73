// crc.cpp -- the CRC-32 table, the register update and the CRC of a file.
#include "builder/crc.h"

#include <memory>

#include "runtime/crc32.h"
#include "runtime/errors.h"
#include "runtime/stream.h"

namespace tarnwick {

std::array<std::uint32_t, 256> Crc32Table{};

void BuildCrc32Table() { Crc32Table = kCrc32Table; }

namespace {
// The unit's initialisation: the table is ready before main runs.
const bool kTableBuilt = (BuildCrc32Table(), true);
}  // namespace

std::uint32_t UpdateCrc32(std::uint32_t crc, const void* buffer, std::int32_t length)
{
    if (buffer == nullptr || length <= 0)
        return crc;
    return FoldCrc32(crc, buffer, static_cast<std::size_t>(length));
}

namespace {

std::uint32_t crcOfFile(const std::string& path, FileMode mode, TFileId* identity)
{
    constexpr std::int32_t kBlockSize = 65536;
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(path, mode);
        if (identity)
            *identity = file->Identity();
    } catch (const EFOpenError& e) {
        // The file is read as an untyped file would be: a failed open is an I/O error by code.
        throw EInOutError(e.ErrorCode() != 0 ? e.ErrorCode() : errcode::kAccessDenied);
    }
    // Not cleared: every byte the CRC reads was read into it first.
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlockSize]);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (;;) {
        const auto got = static_cast<std::int32_t>(file->Read(buffer.get(), kBlockSize));
        crc = UpdateCrc32(crc, buffer.get(), got);
        if (got < kBlockSize)
            break;  // a short read is the end of the file
    }
    file->Close();
    return ~crc;
}

}  // namespace

std::uint32_t FileCrc32(const std::string& path) { return crcOfFile(path, FileMode::OpenRead, nullptr); }

std::uint32_t FileCrc32NoLink(const std::string& path, TFileId& identity)
{
    return crcOfFile(path, FileMode::OpenReadNoLink, &identity);
}

}  // namespace tarnwick
