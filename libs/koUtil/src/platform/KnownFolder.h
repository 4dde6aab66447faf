// The user's folders and locale, as the desktop environment names them.
#pragma once

#include <string>

namespace Ko::Platform {

/// Where programs keep the user's settings: $XDG_CONFIG_HOME, else
/// $HOME/.config; empty when neither is known.
std::string localAppDataFolder();

/// The user's documents: $XDG_DOCUMENTS_DIR, else $HOME/Documents when that
/// directory exists, else $HOME; empty when none is known.
std::string documentsFolder();

/// The user's locale for messages from LC_ALL, then LC_MESSAGES, then LANG
/// (the first one set and not empty decides), with the encoding (".UTF-8")
/// and modifier ("@euro") dropped and "-" turned into "_", e.g. "de_DE".
/// Empty when that is "C" or "POSIX" or nothing is set.
std::string userLocaleName();

} // namespace Ko::Platform
