// orvzip1.cpp -- the settings of OrvZip1.
#include "builder/orvzip1.h"

#include "runtime/component.h"
#include "zip/OrvZip.h"

namespace tarnwick {
namespace {

// OrvZip1 as the main form's resource sets it up.
constexpr const char* kOrvZip1Resource = R"(
Name = OrvZip1
IsZipFile = False
SaveMethod = FastSave
StoreRelativePath = False
StoreFolders = False
CompressionType = ctMaximum
UseTempFiles = False
OverwriteAction = oaOverwriteAll
ComponentVersion = '2.0'
ReadOnly = False
ApplyAtributes = False
Active = False
)";

}  // namespace

void ConfigureOrvZip1(orvzip::TOrvZip& zip) { ApplyResource(zip, ParseResourceText(kOrvZip1Resource)); }

}  // namespace tarnwick
