// progress_bar.h -- the one progress bar of the programs: "[####      ] done/total label" on one
// line of standard error, redrawn at most every so often, cut to the terminal's width without
// splitting a UTF-8 character, and taken off again.
#pragma once

#include <chrono>
#include <string>

namespace tarnwick::cli {

class TProgressBar {
public:
    // show: whether to draw at all (standard error is a terminal); interval: the least time
    // between two redraws, so that a tree of many small files does not flood a slow terminal.
    TProgressBar(bool show, int width, std::chrono::milliseconds interval);
    ~TProgressBar() { Clear(); }
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    // Draws done of total and the label (shown as Printable gives it); force draws even within
    // the interval. Nothing is drawn for a total of 0 or less.
    void Draw(long long done, long long total, const std::string& label, bool force);
    // Takes the bar off the line, if drawn.
    void Clear();

private:
    bool show_;
    int width_;
    std::chrono::milliseconds interval_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Cuts text to at most width bytes without splitting a UTF-8 sequence.
std::string FitToWidth(std::string text, std::size_t width);

}  // namespace tarnwick::cli
