// orvzip1.h -- the archive component as the window's form sets it up (OrvZip1).
#pragma once

namespace orvzip {
class TOrvZip;
}

namespace tarnwick {

// Sets the archive component from the form's resource (the settings the form gives OrvZip1),
// by name and in published order. Every component that packs for a build is set up so.
void ConfigureOrvZip1(orvzip::TOrvZip& zip);

}  // namespace tarnwick
