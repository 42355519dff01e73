// resource.h -- the resources of Tarnwick.exe: the globe icon (16, 32 and 48 pixels), the
// version and the manifest.
#pragma once

#define IDI_GLOBE 1
