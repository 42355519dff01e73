// progress_bar.cpp -- the bar on standard error.
#include "app/cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "app/cli/terminal.h"
#include "runtime/printable.h"

namespace tarnwick::cli {

std::string FitToWidth(std::string text, std::size_t width)
{
    if (text.size() <= width)
        return text;
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

TProgressBar::TProgressBar(bool show, int width, std::chrono::milliseconds interval)
    : show_(show), width_(width), interval_(interval)
{
}

void TProgressBar::Draw(long long done, long long total, const std::string& label, bool force)
{
    if (!show_ || total <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - last_ < interval_)
        return;
    last_ = now;
    done = std::clamp(done, 0LL, total);
    const auto filled = static_cast<std::size_t>(done * width_ / total);
    std::string line = "[" + std::string(filled, '#') + std::string(static_cast<std::size_t>(width_) - filled, ' ') +
                       "] " + std::to_string(done) + "/" + std::to_string(total);
    if (!label.empty())
        line += " " + Printable(label);
    line = FitToWidth(line, static_cast<std::size_t>(std::max(TerminalColumns() - 1, 10)));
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

}  // namespace tarnwick::cli
