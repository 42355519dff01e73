// progress_bar.cpp -- the bar and the log lines on standard error.
#include "app/cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cli/messages.h"
#include "app/cli/terminal.h"
#include "runtime/printable.h"

namespace tarnwick::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The rate is taken over this last stretch, so that it follows a link that changes speed.
constexpr auto kRateWindow = std::chrono::seconds(10);
// Before this, rate and time left say little: nothing is shown of them.
constexpr auto kRateSettles = std::chrono::seconds(2);
// A log gets a line at most this often.
constexpr auto kLogInterval = std::chrono::seconds(5);

std::string oneDecimal(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string FitToWidth(std::string text, std::size_t width)
{
    if (text.size() <= width)
        return text;
    std::size_t cut = width;
    // The cut backs off UTF-8 continuation bytes so no character is split. The width is counted in
    // bytes, not columns.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

std::string ShortSize(std::int64_t bytes)
{
    // Below 1000 the size is given in exact bytes, for example "1 byte" or "999 bytes".
    if (bytes < 1000)
        return Counted(bytes, "byte");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    int unit = 0;
    // Units are powers of 1000 and stop at TB. For example, 1,234,567 becomes 1.234567 MB and is
    // shown "1.2 MB", while 5,400,000,000 becomes "5.40 GB".
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    return oneDecimal(value, value < 10 && unit >= 2 ? 2 : 1) + " " + units[unit];
}

std::string ClockTime(std::int64_t seconds)
{
    // Negative times show as "0:00". 125 gives "2:05", and 3725 gives "1:02:05".
    seconds = std::max<std::int64_t>(seconds, 0);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

TProgressShow ProgressShowFor(bool quiet)
{
    // When stderr is not a terminal (a CI log), an in-place bar would not work, so timed lines are
    // used instead.
    if (quiet)
        return TProgressShow::Nothing;
    return StderrIsTerminal() ? TProgressShow::Bar : TProgressShow::Lines;
}

TProgressBar::TProgressBar(bool show, int width, std::chrono::milliseconds interval)
    : show_(show), width_(width), interval_(interval)
{
}

bool TProgressBar::Due(bool force) const
{
    // The first draw is always due, and later ones are held to one per interval_ unless forced.
    return show_ && (force || !drawn_ || Clock::now() - last_ >= interval_);
}

void TProgressBar::Draw(double fraction, const std::string& text, bool force)
{
    if (!Due(force))
        return;
    last_ = Clock::now();
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto filled = static_cast<std::size_t>(fraction * width_);
    std::string line = "[" + std::string(filled, '#') + std::string(static_cast<std::size_t>(width_) - filled, ' ') + "] " +
                       Printable(text);
    // The line is kept under the terminal width, at least 10, so it stays on one line that the
    // erase sequence at its start can clear.
    line = FitToWidth(line, static_cast<std::size_t>(std::max(TerminalColumns() - 1, 10)));
    // No newline follows, so the next draw or Clear overwrites this line.
    std::fprintf(stderr, "%s%s", EraseLineSequence(), line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TProgressBar::Clear()
{
    if (!drawn_)
        return;
    std::fputs(EraseLineSequence(), stderr);
    std::fflush(stderr);
    drawn_ = false;
}

TStepProgress::TStepProgress(TProgressShow show, std::string step)
    : show_(show), step_(std::move(step)), bar_(show == TProgressShow::Bar, 20, std::chrono::milliseconds(100)),
      started_(Clock::now()), lastLine_(started_)
{
}

double TStepProgress::rate(Clock::time_point now, std::int64_t bytesDone)
{
    // A sample is taken at most every 100 ms. The oldest sample is dropped while the second one is
    // already a window old, so the front spans about the last 10 s.
    if (samples_.empty() || now - samples_.back().first >= std::chrono::milliseconds(100))
        samples_.emplace_back(now, bytesDone);
    while (samples_.size() > 2 && now - samples_[1].first >= kRateWindow)
        samples_.pop_front();
    if (now - started_ < kRateSettles || samples_.size() < 2)
        return 0;
    const double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
    const auto bytes = static_cast<double>(bytesDone - samples_.front().second);
    // The rate is bytes gained since the front sample over the time since it. For example, 10 MB
    // then, 30 MB now and 10 s apart give 2 MB/s. It is 0 while still settling or when no bytes
    // were gained.
    return seconds > 0 && bytes > 0 ? bytes / seconds : 0;
}

std::string TStepProgress::Figures(const TProgressStep& progress, double bytesPerSecond, bool forLog)
{
    // The fraction goes by bytes when the total is known, and otherwise by files.
    const double fraction =
        progress.Bytes > 0 ? static_cast<double>(progress.BytesDone) / static_cast<double>(progress.Bytes)
                           : (progress.Files > 0 ? static_cast<double>(progress.FilesDone) / static_cast<double>(progress.Files) : 0);
    std::string text = std::to_string(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100))) + "%";
    std::string amounts = ShortSize(progress.BytesDone) + " of " + ShortSize(progress.Bytes);
    if (progress.Files > 0)
        amounts += ", " + WithThousands(progress.FilesDone) + " of " + Counted(progress.Files, "file");
    text += forLog ? " (" + amounts + ")" : " " + amounts;
    // A rate of 0 hides both the speed and the time left. Otherwise the remaining bytes over the
    // rate are rounded up: 20 MB left at 2 MB/s gives "0:10 left".
    if (bytesPerSecond > 0) {
        text += ", " + ShortSize(static_cast<std::int64_t>(bytesPerSecond)) + "/s";
        const double left = static_cast<double>(std::max<std::int64_t>(progress.Bytes - progress.BytesDone, 0)) / bytesPerSecond;
        text += ", " + ClockTime(static_cast<std::int64_t>(std::ceil(left))) + " left";
    }
    return text;
}

void TStepProgress::Update(const TProgressStep& given, bool force)
{
    // A step with neither a byte total nor a file total shows nothing.
    if (show_ == TProgressShow::Nothing || (given.Bytes <= 0 && given.Files <= 0))
        return;
    TProgressStep progress = given;
    // BytesDone is clamped to the total, so the percent and the time left never pass the end.
    if (progress.Bytes > 0)
        progress.BytesDone = std::min(progress.BytesDone, progress.Bytes);
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // The sample is recorded before the throttle check, so the rate keeps following progress even
    // when nothing is drawn.
    const double perSecond = rate(now, progress.BytesDone);
    if (show_ == TProgressShow::Bar) {
        if (!bar_.Due(force))
            return;
        // Dividing by at least one file avoids a division by zero when Files is zero.
        const double fraction =
            progress.Bytes > 0 ? static_cast<double>(progress.BytesDone) / static_cast<double>(progress.Bytes)
                               : static_cast<double>(progress.FilesDone) / static_cast<double>(std::max<std::int64_t>(progress.Files, 1));
        std::string text = Figures(progress, perSecond, false);
        if (!progress.Current.empty())
            text += "  " + progress.Current;
        bar_.Draw(fraction, text, force);
        return;
    }
    // A log: a line every few seconds, none for a step that ends before the first is due.
    if (now - lastLine_ < kLogInterval)
        return;
    lastLine_ = now;
    std::string line = step_ + ": " + Figures(progress, perSecond, true);
    if (!progress.Current.empty())
        line += "; now " + progress.Current;
    // Note, so these lines follow -q, and each carries the step's name as its lead.
    Note(line);
}

void TStepProgress::Clear()
{
    // The lock keeps a clear from interleaving with a draw in progress from Update.
    std::lock_guard lock(mutex_);
    bar_.Clear();
}

}  // namespace tarnwick::cli
