// progress_bar.h -- the progress of the programs' long steps on standard error: on a terminal one
// line "[####      ]  45% 120.3 of 427.0 MB, 35.2 MB/s, 0:08 left  data/big.pak" redrawn at
// most every so often, cut to the terminal's width without splitting a UTF-8 character and taken
// off again; in a log a line of the same figures every few seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/progress.h"

namespace tarnwick::cli {

// The bar itself.
class TProgressBar {
public:
    // show: whether to draw at all (standard error is a terminal); interval: the least time
    // between two redraws, so that a tree of many small files does not flood a slow terminal.
    TProgressBar(bool show, int width, std::chrono::milliseconds interval);
    ~TProgressBar() { Clear(); }
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    // Whether a draw now would be shown (force draws even within the interval).
    bool Due(bool force) const;
    // Draws the bar filled to fraction (0 to 1), then text (shown as Printable gives it).
    void Draw(double fraction, const std::string& text, bool force);
    // Takes the bar off the line, if drawn.
    void Clear();

private:
    bool show_;
    int width_;
    std::chrono::milliseconds interval_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Sizes as people read them: "980 bytes", "41.3 KB", "120.3 MB", "2.10 GB" (powers of 1000).
std::string ShortSize(std::int64_t bytes);
// A duration in whole seconds as "0:08", "12:30", "1:02:03".
std::string ClockTime(std::int64_t seconds);

// How a long step shows its progress: a bar on a terminal, lines in a log, or nothing (-q, JSON
// on a terminal).
enum class TProgressShow { Bar, Lines, Nothing };
// Bar when standard error is a terminal, else Lines; Nothing when quiet.
TProgressShow ProgressShowFor(bool quiet);

// One step's progress by bytes: the fill is bytes done of all, with the rate (over the last
// seconds) and the time left once a few seconds have passed and some bytes are done. Update may
// be called from any thread.
class TStepProgress {
public:
    // step names the work in a log's lines ("packing", "sending").
    TStepProgress(TProgressShow show, std::string step);
    ~TStepProgress() { Clear(); }

    void Update(const TProgressStep& progress, bool force = false);
    void Clear();

    // The figures of one moment as a line shows them: "45% (120.3 of 427.0 MB, 2,003 of 5,872
    // files), 35.2 MB/s, 0:08 left"; rate and time left only when known (rate > 0).
    static std::string Figures(const TProgressStep& progress, double bytesPerSecond, bool forLog);

private:
    // Samples bytesDone (at most every 100 ms) and gives the rate over the last seconds; 0 while
    // it says little yet.
    double rate(std::chrono::steady_clock::time_point now, std::int64_t bytesDone);

    TProgressShow show_;
    std::string step_;
    std::mutex mutex_;
    TProgressBar bar_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastLine_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::int64_t>> samples_;
};

// Cuts text to at most width bytes without splitting a UTF-8 sequence.
std::string FitToWidth(std::string text, std::size_t width);

}  // namespace tarnwick::cli
