/*
 * Works out per-user folders and the message locale from environment variables, and asks the
 * account database only when HOME gives nothing. An unset variable and an empty one count alike,
 * because both come out of the lookup as an empty string. That string is also how a caller learns
 * that nothing was found. No result is cached, so a changed environment shows at the next call.
 */
#include "platform/KnownFolder.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Ko::Platform {

namespace {

std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// $HOME, or the home of the user's account when the variable is missing
// (as under some service managers).
std::string homeFolder() {
    std::string home = envValue("HOME");
    if (!home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then. An entry too
    // long for the buffer makes getpwuid_r fail, and the result stays empty.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw;
    passwd* result = nullptr;
    // A user id without an entry gives 0 with a null result, so both are tested.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr)
        home = result->pw_dir;
    return home;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string localAppDataFolder() {
    std::string dir = envValue("XDG_CONFIG_HOME");
    if (!dir.empty()) return dir;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string documentsFolder() {
    std::string dir = envValue("XDG_DOCUMENTS_DIR");
    if (!dir.empty()) return dir;
    const std::string home = homeFolder();
    if (home.empty()) return {};
    std::string documents = home + "/Documents";
    return isDirectory(documents) ? documents : home;
}

std::string userLocaleName() {
    std::string name;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = envValue(var);
        if (!name.empty()) break;
    }
    // Cut before the comparison, so that "C.UTF-8" counts as "C" too; without either character the
    // whole name stays.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

} // namespace Ko::Platform
