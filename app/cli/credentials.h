// credentials.h -- the login for a network target, never taken from the command line: the
// password from TARNWICK_PASSWORD, else from the netrc file, else asked on the terminal.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::cli {

struct TLogin {
    std::string User;                     // empty: the protocol's default
    std::optional<std::string> Password;  // nothing: none was found
};

// The netrc file: $NETRC, else ~/.netrc (%USERPROFILE%\_netrc on Windows).
std::string NetrcPath();
// The login and password a netrc text gives for host ("default" when no machine matches); when
// user is given, only an entry for that user (or one without a login) counts.
std::optional<TLogin> NetrcLogin(const std::string& netrcText, const std::string& host, const std::string& user);

// The login for user at host: the user as given, else the netrc file's; the password from
// TARNWICK_PASSWORD, else the netrc file, else asked on the terminal when askOnTerminal and
// there is one.
TLogin FindLogin(const std::string& host, const std::string& user, bool askOnTerminal);

}  // namespace tarnwick::cli
