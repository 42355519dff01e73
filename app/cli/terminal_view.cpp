// terminal_view.cpp -- messages and the progress bar of tarnwick-build.
#include "app/cli/terminal_view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "runtime/names.h"
#include "runtime/printable.h"

namespace tarnwick::cli {
TTerminalView::TTerminalView(TBuildSettings settings, bool showProgress)
    : settings_(std::move(settings)), bar_(showProgress, 30, std::chrono::milliseconds(50))
{
}

void TTerminalView::SetProgressMax(std::int32_t maximum)
{
    max_ = std::max<std::int32_t>(maximum, 0);
    position_ = std::min(position_, max_);
    packing_ = true;
    draw(true);
}

void TTerminalView::SetProgressPosition(std::int32_t position)
{
    position_ = std::clamp<std::int32_t>(position, 0, max_);
    draw(position_ == max_);
}

void TTerminalView::KeepAlive(const std::string& currentFile)
{
    current_ = currentFile;
    draw(false);
}

void TTerminalView::ShowMessage(const std::string& text)
{
    // The closing message ends the build: the bar is taken off and not drawn again.
    packing_ = false;
    ClearProgress();
    lastMessage_ = text;
    if (quiet_)
        return;
    std::fprintf(stdout, "%s\n", Printable(text).c_str());
    std::fflush(stdout);
}

void TTerminalView::ClearProgress() { bar_.Clear(); }

void TTerminalView::draw(bool now)
{
    if (packing_)
        bar_.Draw(position_, max_, PathBelow(current_, settings_.Folder), now);
}

}  // namespace tarnwick::cli
