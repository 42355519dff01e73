// Error texts of the runtime, chosen by the cause of the failure.
#include <cerrno>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif
#include <vector>

#include "runtime/errors.h"
#include "runtime/fault.h"
#include "runtime/stream.h"
#include "runtime/textfile.h"
#include "support/test_support.h"

using namespace tarnwick;
using tarnwick::test::TempDir;

TEST(Errors, MessagesByCode)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {2, "Fichier introuvable"},      {3, "Nom de fichier incorrect"}, {4, "Trop de fichiers ouverts"},
        {5, "Accès au fichier refusé"},  {101, "Disque plein"},           {32, "Erreur E/S 32"},
        {1117, "Erreur E/S 1117"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(EInOutError(code).what(), text) << code;
    EXPECT_STREQ(EIntOverflow().what(), "Débordement d'entier");
    EXPECT_STREQ(ERangeError().what(), "Erreur de vérification d'étendue");
    EXPECT_STREQ(EFCreateError("/x/a.zip").what(), "Impossible de créer le fichier /x/a.zip");
    EXPECT_STREQ(EFOpenError("/x/a.zip").what(), "Impossible d'ouvrir le fichier /x/a.zip");
    EXPECT_STREQ(Exception("any text").what(), "any text");
    // The accented texts are UTF-8 bytes as they stand.
    EXPECT_EQ(std::string(EInOutError(5).what()), "Acc\xC3\xA8s au fichier refus\xC3\xA9");
}

TEST(Errors, ErrnoThatSharesADocumentedNumberIsNotMistakenForIt)
{
    EXPECT_EQ(ErrorCodeFromErrno(EIO), 1117);  // EIO is 5 on Linux, which is "access denied"
    EXPECT_EQ(ErrorCodeFromErrno(ENOENT), 2);
    EXPECT_EQ(ErrorCodeFromErrno(ENOSPC), 101);
    EXPECT_EQ(ErrorCodeFromErrno(EMFILE), 4);
    EXPECT_EQ(ErrorCodeFromErrno(EACCES), 5);
}

TEST(Errors, TextFileErrorsFollowTheCause)
{
    TempDir dir;
    TTextFile file;
    EXPECT_THROW_MSG(file.Append(dir / "missing.lst"), EInOutError, "Fichier introuvable");
    EXPECT_THROW_MSG(file.Rewrite(dir / "no-such-folder/updates.lst"), EInOutError, "Nom de fichier incorrect");
    EXPECT_THROW_MSG(file.Rewrite(dir.path()), EInOutError, "Accès au fichier refusé");
    EXPECT_FALSE(file.IsOpen());
}

TEST(Errors, FileStreamErrorsNameThePath)
{
    TempDir dir;
    const std::string missing = dir / "missing.zip";
    EXPECT_THROW_MSG(TFileStream(missing, FileMode::OpenRead), EFOpenError, "Impossible d'ouvrir le fichier " + missing);
    const std::string inMissingFolder = dir / "nope/a.zip";
    EXPECT_THROW_MSG(TFileStream(inMissingFolder, FileMode::Create), EFCreateError,
                     "Impossible de créer le fichier " + inMissingFolder);
    // A folder is no file: opening it as one fails rather than giving a stream of a folder.
    EXPECT_THROW_MSG(TFileStream(dir.path(), FileMode::OpenRead), EFOpenError,
                     "Impossible d'ouvrir le fichier " + dir.path());
    EXPECT_THROW(TFileStream(dir.path(), FileMode::Create), EFCreateError);
}

TEST(Errors, TooManyOpenFiles)
{
    TempDir dir;
    test::WriteFileBytes(dir / "a.txt", "x");
    {
        fault::Scoped rule({fault::Op::Open, EMFILE});
        TTextFile file;
        EXPECT_THROW_MSG(file.Append(dir / "a.txt"), EInOutError, "Trop de fichiers ouverts");
    }
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no descriptor limit to meet; the seam's case above holds there";
#elif defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors (a pipe) while the exception is made, so
    // the real limit is only met in the plain build.
    GTEST_SKIP() << "real descriptor limit not tried under the sanitizers";
#endif
#ifndef _WIN32
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Use up the descriptors with plain dup()s, then let the text file meet the limit.
    std::vector<int> held;
    for (int fd; (fd = ::dup(0)) >= 0;)
        held.push_back(fd);
    std::string message;
    TTextFile file;
    try {
        file.Append(dir / "a.txt");
    } catch (const EInOutError& e) {
        message = e.what();
    }
    for (int fd : held)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(message, "Trop de fichiers ouverts");
#endif
}

TEST(Errors, FullDiskAndUnknownCodeThroughTheSeam)
{
    TempDir dir;
    struct Case {
        int errnoValue;
        const char* message;
    };
    for (const Case& c : {Case{ENOSPC, "Disque plein"}, Case{EFBIG, "Erreur E/S 27"}}) {
        {
            fault::Scoped rule({fault::Op::Write, c.errnoValue});
            TTextFile file;
            file.Rewrite(dir / "updates.lst");
            file.WriteLine("[self]");
            EXPECT_THROW_MSG(file.Close(), EInOutError, c.message);
            EXPECT_FALSE(file.IsOpen());  // closed although the write failed
        }
        {
            fault::Scoped rule({fault::Op::Write, c.errnoValue});
            TFileStream stream(dir / "a.zip", FileMode::Create);
            stream.WriteBuffer("PK\5\6", 4);
            EXPECT_THROW_MSG(stream.Flush(), EInOutError, c.message);
        }
    }
}
