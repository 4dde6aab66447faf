// The HTML of one row of the log text view.
#include "LogRowHtml.h"

#include <koUtil/LocText.h>
#include <koUtil/Path.h>
#include <koUtil/Xml.h>

#include <QtCore/QByteArray>

namespace Ko::GUI::detail {

namespace {

// Not looked up in the catalogue: it is markup, not text. The source is in
// double quotes: Qt's HTML reader resolves character references only there
// (in single quotes an apostrophe of the path would end the value).
const char* const iconImgHtml = "<img src=\"%1\" width='16' height='16'/>";

/// The path as an attribute value that Qt's HTML reader gives back
/// unchanged: a quote would end the value, an ampersand or angle bracket
/// garble the row.
std::string escapeAttribute(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        switch (c) {
            case '&': out += "&#38;"; break;
            case '<': out += "&#60;"; break;
            case '>': out += "&#62;"; break;
            case '\'': out += "&#39;"; break;
            case '"': out += "&#34;"; break;
            default: out += c;
        }
    }
    return out;
}

/// The text as escaped UTF-8. Invalid UTF-8 becomes U+FFFD; the characters
/// that a text document takes as block or frame boundaries become blanks,
/// so that a message stays one row.
std::string escapeRowText(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), int(text.size()));
    for (QChar& c : s)
        if (c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1) c = QLatin1Char(' ');
    const QByteArray utf8 = s.toUtf8();
    const char* end = nullptr;
    return Ko::utf8ToXml(utf8.constData(), std::size_t(utf8.size()), end);
}

} // namespace

const char* logLevelIconFile(Ko::LogLevel level) {
    switch (level) {
        case Ko::LogLevelFatal:
        case Ko::LogLevelError: return "dialog-error.svg";
        case Ko::LogLevelWarn: return "dialog-warning.svg";
        case Ko::LogLevelInfo: return "dialog-info.svg";
    }
    return nullptr;
}

QString logRowHtml(const std::string& iconDir, Ko::LogLevel level, const std::string& text) {
    std::string row;
    if (const char* file = logLevelIconFile(level))
        row = Ko::compose(iconImgHtml, escapeAttribute(Ko::catFilePaths(Ko::filePathDosToUnix(iconDir), file)));
    // Kept as written: a leading blank of a block would be dropped as layout
    // white space.
    row += "<span style='white-space:pre'> </span>";
    row += escapeRowText(text);
    return QString::fromUtf8(row.data(), int(row.size()));
}

} // namespace Ko::GUI::detail
