// build_command.h -- the Build command (Btn_BuildClick) as the window, the command line and the
// tests run it.
#pragma once

#include <string>

#include "builder/build_state.h"
#include "builder/build_view.h"

namespace orvzip {
class TOrvZip;
}

namespace tarnwick {

// Runs one whole build: reads the view, walks the chosen folder (refusing what it must before
// anything is written), packs the files into a staged set beside the previous one, switches it
// into place (archives first, updates.lst last) and shows the closing message; with
// options.Prune, then deletes the archives the new list does not name. An error ends the build
// after the clean-up (the previous set as it was, temporary files removed, tree enabled, state
// reset) and is then thrown on to the caller, whose handler shows its message.
TBuildResult RunBuildCommand(IBuildView& view, orvzip::TOrvZip& zip, TBuildState& state,
                             const TBuildOptions& options = {}, TBuildReport* report = nullptr);

}  // namespace tarnwick
