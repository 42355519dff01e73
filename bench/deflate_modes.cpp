// deflate_modes.cpp -- what each compression mode costs and gives on a tree: every regular file
// read into memory, then deflated (raw) by zlib at level 9 (standard) and by libdeflate at each
// level asked for, one file at a time on one thread. Prints, per deflater, the bytes written
// and the CPU time of deflating alone, and both against zlib 9. Nothing is written to disk.
//
//     bench-deflate-modes FOLDER [LEVEL...]     (default levels: 5 6 7 8 9 12)
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Process CPU time in seconds, summed over all the process's threads. Each run deflates on one
// thread, so a difference of two calls is that run's deflating time alone, with file reading and
// output left out.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One printed row: a deflater's name, the total compressed bytes over every file, and the CPU
// seconds spent deflating them.
struct Result {
    std::string Name;
    std::uint64_t Bytes = 0;
    double Seconds = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-deflate-modes FOLDER [LEVEL...]\n");
        return 2;
    }
    std::vector<int> levels;
    // Each argument after FOLDER is one libdeflate level. std::atoi turns text that is not a
    // number into 0.
    for (int i = 2; i < argc; ++i)
        levels.push_back(std::atoi(argv[i]));
    if (levels.empty())
        levels = {5, 6, 7, 8, 9, 12};

    std::vector<std::string> files;
    std::uint64_t input = 0;
    std::error_code ec;
    // A walk error, including a folder that cannot be opened, ends the walk quietly with whatever
    // was read so far.
    for (auto it = std::filesystem::recursive_directory_iterator(argv[1], ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Empty files, and files that could not be read (they read as empty), are skipped. So are
        // files over 512 MiB (536870912 bytes), which also keeps each size within zlib's 32-bit
        // uInt counts.
        if (bytes.empty() || bytes.size() > (512u << 20))
            continue;
        input += bytes.size();
        files.push_back(std::move(bytes));
    }

    std::vector<Result> results;
    std::vector<unsigned char> out;
    {
        // zlib 9 is pushed first, and every row's ratio columns divide by results[0], so a ratio
        // of 1.0 means the same as zlib 9.
        Result zlib9{"zlib 9 (standard)"};
        z_stream zs{};
        // Window bits of -15 give a raw deflate stream with no zlib header or checksum, which
        // matches what libdeflate_deflate_compress writes. Memory level 8 is zlib's default.
        deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        const double start = cpuSeconds();
        for (const std::string& file : files) {
            // The output buffer grows to the worst-case bound for this file, so a single Z_FINISH
            // call can finish the stream.
            out.resize(deflateBound(&zs, file.size()));
            deflateReset(&zs);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
            zs.avail_in = static_cast<uInt>(file.size());
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, Z_FINISH);
            zlib9.Bytes += zs.total_out;
        }
        zlib9.Seconds = cpuSeconds() - start;
        deflateEnd(&zs);
        results.push_back(zlib9);
    }
    for (const int level : levels) {
        Result r{"libdeflate " + std::to_string(level)};
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
        // libdeflate gives no compressor for a level it lacks, and the run then exits with 2
        // before printing any rows.
        if (!compressor) {
            std::fprintf(stderr, "libdeflate has no level %d\n", level);
            return 2;
        }
        const double start = cpuSeconds();
        for (const std::string& file : files) {
            out.resize(libdeflate_deflate_compress_bound(compressor, file.size()));
            r.Bytes += libdeflate_deflate_compress(compressor, file.data(), file.size(), out.data(), out.size());
        }
        r.Seconds = cpuSeconds() - start;
        libdeflate_free_compressor(compressor);
        results.push_back(r);
    }

    std::printf("%zu files, %.1f MB in %s\n", files.size(), static_cast<double>(input) / 1e6, argv[1]);
    std::printf("%-20s %14s %8s %9s %8s\n", "deflater", "bytes", "x bytes", "cpu s", "x cpu");
    for (const Result& r : results)
        std::printf("%-20s %14llu %8.4f %9.2f %8.3f\n", r.Name.c_str(), static_cast<unsigned long long>(r.Bytes),
                    static_cast<double>(r.Bytes) / static_cast<double>(results[0].Bytes), r.Seconds,
                    r.Seconds / results[0].Seconds);
    return 0;
}
