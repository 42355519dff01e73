// credentials.h -- the login for a network target, never taken from the command line: the
// password from TARNWICK_PASSWORD, else from the netrc file, else asked on the terminal.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarnwick::net {

struct TLogin {
    std::string User;                     // empty: the protocol's default
    std::optional<std::string> Password;  // nothing: none was found
};

// A login that must not be used as found (a netrc file with a password that others can read).
class ELoginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The netrc file: $NETRC, else ~/.netrc (%USERPROFILE%\_netrc on Windows).
std::string NetrcPath();
// The login and password a netrc text gives for host ("default" when no machine matches); when
// user is given, only an entry for that user (or one without a login) counts.
std::optional<TLogin> NetrcLogin(const std::string& netrcText, const std::string& host, const std::string& user);

// The login for user at host: the user as given, else the netrc file's; the password from
// TARNWICK_PASSWORD, else the netrc file, else what ask answers to a prompt (when ask is given
// and a user is known; ask gives nothing when there is nobody to ask). ELoginError when the
// netrc file gives a password and others may read the file.
using TAskPassword = std::function<std::optional<std::string>(const std::string& prompt)>;
TLogin FindLogin(const std::string& host, const std::string& user, const TAskPassword& ask);

// True when neither the user name nor the password holds a control character: in FTP's USER
// and PASS a line break would start another command, and no login holds one.
bool LoginIsClean(const TLogin& login);

}  // namespace tarnwick::net
