// terminal_view.cpp -- messages and the progress bar of tarnwick-build.
#include "app/cli/terminal_view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "runtime/names.h"
#include "runtime/printable.h"

namespace tarnwick::cli {
TTerminalView::TTerminalView(TBuildSettings settings, TProgressShow showProgress)
    : settings_(std::move(settings)), progress_(showProgress, "packing")
{
}

void TTerminalView::SetProgressMax(std::int32_t maximum)
{
    max_ = std::max<std::int32_t>(maximum, 0);
    position_ = std::min(position_, max_);
    packing_ = true;
}

void TTerminalView::SetProgressPosition(std::int32_t position) { position_ = std::clamp<std::int32_t>(position, 0, max_); }

void TTerminalView::PackingProgress(const TProgressStep& progress)
{
    if (!packing_)
        return;
    TProgressStep shown = progress;
    shown.Current = PathBelow(progress.Current, settings_.Folder);
    progress_.Update(shown, progress.FilesDone == progress.Files);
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

void TTerminalView::ClearProgress() { progress_.Clear(); }

}  // namespace tarnwick::cli
