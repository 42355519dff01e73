// errors.cpp -- message texts of the runtime's exceptions, kept in one place.
#include "errors.h"

#include <cerrno>

namespace tarnwick {

// The five errcode codes get a fixed text. Any other code, such as an errno that
// ErrorCodeFromErrno passes through, shows as "Erreur E/S " followed by its number.
std::string IoErrorMessage(int errorCode)
{
    switch (errorCode) {
    case errcode::kFileNotFound: return "Fichier introuvable";
    case errcode::kPathNotFound: return "Nom de fichier incorrect";
    case errcode::kTooManyOpenFiles: return "Trop de fichiers ouverts";
    case errcode::kAccessDenied: return "Accès au fichier refusé";
    case errcode::kDiskFull: return "Disque plein";
    default: return "Erreur E/S " + std::to_string(errorCode);
    }
}

// The message is fixed from the code at construction, and the code itself is kept as well.
EInOutError::EInOutError(int errorCode) : Exception(IoErrorMessage(errorCode)), errorCode_(errorCode) {}
EIntOverflow::EIntOverflow() : Exception("Débordement d'entier") {}
ERangeError::ERangeError() : Exception("Erreur de vérification d'étendue") {}
EFCreateError::EFCreateError(const std::string& path, int errorCode)
    : Exception("Impossible de créer le fichier " + path), errorCode_(errorCode)
{
}
EFOpenError::EFOpenError(const std::string& path, int errorCode)
    : Exception("Impossible d'ouvrir le fichier " + path), errorCode_(errorCode)
{
}
EReadError::EReadError() : Exception("Erreur de lecture du flux") {}
EWriteError::EWriteError() : Exception("Erreur d'écriture du flux") {}
EListError::EListError(std::int64_t index)
    : Exception("Index de liste hors limites (" + std::to_string(index) + ")")
{
}

namespace {
constexpr int kIoDeviceError = 1117;
}  // namespace

// Turns an errno into the codes IoErrorMessage knows; for example, ENOSPC or EDQUOT becomes
// kDiskFull, shown as "Disque plein". An errno not listed passes through as its own number.
int ErrorCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT: return errcode::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return errcode::kPathNotFound;
    case EMFILE:
    case ENFILE: return errcode::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return errcode::kAccessDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return errcode::kDiskFull;
    case EIO:
    case ESRCH:
    case EINTR:
#ifdef ENETUNREACH
    case ENETUNREACH:
#endif
        // errno values that share their number with a documented code would show its text;
        // they are reported as the device I/O error instead.
        return kIoDeviceError;
    default: return err;
    }
}

void RaiseOSError(int err) { throw EInOutError(ErrorCodeFromErrno(err)); }
// errno is read at the moment of this call, so nothing that may set errno can come between the
// failing call and this one.
void RaiseLastOSError() { RaiseOSError(errno); }

// For an open or create error carrying a nonzero code, the code's text replaces the message that
// names the path. For example, an EFOpenError with kFileNotFound gives "Fichier introuvable". A
// zero code, or any other exception, gives what().
std::string RuntimeText(const std::exception& error)
{
    if (const auto* open = dynamic_cast<const EFOpenError*>(&error); open && open->ErrorCode() != 0)
        return IoErrorMessage(open->ErrorCode());
    if (const auto* create = dynamic_cast<const EFCreateError*>(&error); create && create->ErrorCode() != 0)
        return IoErrorMessage(create->ErrorCode());
    return error.what();
}

}  // namespace tarnwick
