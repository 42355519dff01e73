// crc_test.cpp -- the CRC-32 table, the register update and the CRC of files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <fstream>
#include <memory>

#include "builder/crc.h"
#include "builder_test_util.h"
#include "runtime/errors.h"
#include "runtime/fault.h"
#include "support/test_support.h"

namespace tarnwick::test {
namespace {

std::uint32_t Crc32Of(const std::string& bytes)
{
    // Presets the register to all ones and inverts the result, the usual CRC-32 convention;
    // UpdateCrc32 does neither itself, so the tests below can feed it a register in pieces.
    return ~UpdateCrc32(0xFFFFFFFFu, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

TEST(Crc32, TableAndKnownAnswers)
{
    // Entry 0 is zero because a zero byte run through a zero register stays zero; entries 1 and
    // 255 tie the table to the standard reflected CRC-32 table.
    EXPECT_EQ(Crc32Table[0], 0x00000000u);
    EXPECT_EQ(Crc32Table[1], 0x77073096u);
    EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);

    // Empty input: the preset 0xFFFFFFFF passes through unchanged and the inversion turns it back
    // into 0.
    EXPECT_EQ(Crc32Of(""), 0u);
    // 0xCBF43926 is the standard CRC-32 check value of the nine ASCII digits.
    EXPECT_EQ(Crc32Of("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32Of("a"), 0xE8B7BE43u);

    // In pieces, the register carried from one call to the next.
    std::uint32_t r = UpdateCrc32(0xFFFFFFFFu, "1234", 4);
    // Feeding "1234" and then "56789" with the register carried over must equal one pass over all
    // nine bytes, which is what lets a file be summed block by block.
    r = UpdateCrc32(r, "56789", 5);
    EXPECT_EQ(~r, 0xCBF43926u);

    // No bytes: the register is given back as it came, neither preset nor inverted.
    EXPECT_EQ(UpdateCrc32(0x12345678u, nullptr, 9), 0x12345678u);
    // A zero count leaves the register untouched even with a valid pointer, just as a null pointer
    // does above.
    EXPECT_EQ(UpdateCrc32(0x12345678u, "x", 0), 0x12345678u);
}

TEST(FileCrc32, EqualsZlibAcrossBlockEdges)
{
    TempDir dir;
    // Sizes sit on and around a 65536-byte boundary (one below, exactly on, one above, and three
    // blocks plus 11), plus the empty and one-byte files.
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 3u * 65536u + 11u}) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        const std::string path = dir / "f.bin";
        WriteFileBytes(path, bytes);
        // zlib's result and the in-memory Crc32Of both serve as references, so block-wise file
        // reading and the register update must agree with each other.
        EXPECT_EQ(FileCrc32(path), ZlibCrc32(bytes));
        EXPECT_EQ(FileCrc32(path), Crc32Of(bytes));
    }
}

TEST(FileCrc32, ReadsAFileThatAnotherWriterHoldsOpen)
{
    TempDir dir;
    std::ofstream writer(dir / "open.txt", std::ios::binary);
    // The flush makes the nine bytes visible on disk before FileCrc32 opens the file; the stream
    // stays open throughout.
    writer << "123456789" << std::flush;
    EXPECT_EQ(FileCrc32(dir / "open.txt"), 0xCBF43926u);
    writer << "more";
}

TEST(FileCrc32, FailuresRaiseTheIoErrorOfTheirCode)
{
    TempDir dir;
    WriteFileBytes(dir / "data.bin", "abc");
    // A missing file, a missing parent folder and a folder passed as a file each raise EInOutError
    // with their own message.
    EXPECT_THROW_MSG(FileCrc32(dir / "missing.bin"), EInOutError, "Fichier introuvable");
    EXPECT_THROW_MSG(FileCrc32(dir / "nofolder/data.bin"), EInOutError, "Nom de fichier incorrect");
    EXPECT_THROW_MSG(FileCrc32(dir.path()), EInOutError, "Accès au fichier refusé");
    {
        // While this scope lives, reads of data.bin fail with EACCES; the inner block ends that
        // rule before the next one is set.
        fault::Scoped readFails({fault::Op::Read, EACCES, 0, "data.bin"});
        EXPECT_THROW_MSG(FileCrc32(dir / "data.bin"), EInOutError, "Accès au fichier refusé");
    }
    {
        fault::Scoped closeFails({fault::Op::Close, ENOSPC, 0, "data.bin"});
        // A failing close still raises, even though every byte was read and summed.
        EXPECT_THROW_MSG(FileCrc32(dir / "data.bin"), EInOutError, "Disque plein");
    }
}

TEST(FileCrc32, AnUnreadableFileIsAccessDenied)
{
    TempDir dir;
    WriteFileBytes(dir / "data.bin", "abc");
    ::chmod((dir / "data.bin").c_str(), 0);
    // Where this process may read any file, the fault seam refuses the open instead.
    std::unique_ptr<fault::Scoped> refused;
    if (::access((dir / "data.bin").c_str(), R_OK) == 0)
        refused = std::make_unique<fault::Scoped>(fault::Rule{fault::Op::Open, EACCES, 0, "data.bin"});
    // Whether refused by mode 0 or by the injected open failure, the message is the same.
    EXPECT_THROW_MSG(FileCrc32(dir / "data.bin"), EInOutError, "Accès au fichier refusé");
}

#ifdef _WIN32
TEST(FileCrc32, ReadsAFileThatAnotherHandleHoldsOpenForWriting)
{
    TempDir dir;
    WriteFileBytes(dir / "busy.dat", "hello");
    const HANDLE writer = ::CreateFileA((dir / "busy.dat").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The writer's handle shares read and write, so FileCrc32 can open the file and sum the five
    // bytes written before that handle was opened.
    EXPECT_EQ(FileCrc32(dir / "busy.dat"), 0x3610A686u);
    ::CloseHandle(writer);
}
#endif

}  // namespace
}  // namespace tarnwick::test
