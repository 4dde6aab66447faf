/*
 * Builds the window title from the state of the open trace: modification marks, file name and
 * application title.
 */
#include <koTesuPly/WindowTitle.h>

#include <koUtil/LocText.h>
#include <koUtil/Path.h>

namespace Ko::Tesu {

const char* const _AppTitle = "[Ko::Tesu::AppTitle]Ko Tesu Trace View (Ko::TesuPly)";
const char* const _NonameFile = "[Ko::Tesu::NonameFile]Untitled";

namespace {

// An asterisk and a modifier letter: U+1D2C (capital A), U+1D40 (capital T).
constexpr const char* MarkAnnotations = "*\u1D2C";
constexpr const char* MarkTrace = "*\u1D40";

} // namespace

// Without a trace the result is the application title alone, whatever the flags say. With both
// flags set and the file run.x it is the two marks, "run.x", " - " and the title.
std::string makeWindowTitle(const TitleState& state) {
    std::string title;
    if (state.hasTrace) {
        if (state.isProjectModified) title += MarkAnnotations;
        if (state.isTraceModified) title += MarkTrace;
        if (state.filePath.empty()) {
            title += Ko::getLocText(_NonameFile);
        } else {
            std::string dir, name;
            Ko::splitFilePath(state.filePath.c_str(), dir, name);
            title += name;
        }
        title += " - ";
    }
    title += Ko::getLocText(_AppTitle);
    return title;
}

} // namespace Ko::Tesu
