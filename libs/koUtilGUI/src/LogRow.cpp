// One row of the log text view.
#include "LogRow.h"

#include <koGUI/AppHelpers.h>
#include <koUtil/Path.h>
#include <koUtil/Xml.h>

#include <QtCore/QByteArray>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextImageFormat>

namespace Ko::GUI::detail {

const char* logLevelIconFile(Ko::LogLevel level) {
    switch (level) {
        case Ko::LogLevelFatal:
        case Ko::LogLevelError: return "dialog-error.svg";
        case Ko::LogLevelWarn: return "dialog-warning.svg";
        case Ko::LogLevelInfo: return "dialog-info.svg";
    }
    return nullptr;
}

QString logRowTextHtml(const std::string& text) {
    // Invalid UTF-8 becomes U+FFFD; the characters that a text document
    // takes as block or frame boundaries become blanks, so that a message
    // stays one row. The counted escape keeps a NUL from cutting the text.
    QString s = QString::fromUtf8(text.data(), int(text.size()));
    for (QChar& c : s)
        if (c == QChar::ParagraphSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1) c = QLatin1Char(' ');
    const QByteArray utf8 = s.toUtf8();
    const char* end = nullptr;
    const std::string xml = Ko::utf8ToXml(utf8.constData(), std::size_t(utf8.size()), end);
    return QString::fromLatin1(xml.data(), int(xml.size()));
}

void insertLogRow(QTextCursor& cursor, const std::string& iconDir, Ko::LogLevel level, const std::string& text) {
    // The image and the blank go in through the cursor, not as markup: an
    // image inserted as HTML makes the document scan all its fragments
    // (quadratic in the rows), a path would need escaping, and a leading
    // blank of a block would be dropped as layout white space.
    if (const char* file = logLevelIconFile(level)) {
        QTextImageFormat image;
        image.setName(imageFilePath(Ko::catFilePaths(Ko::filePathDosToUnix(iconDir), file)));
        image.setWidth(16);
        image.setHeight(16);
        cursor.insertImage(image);
    }
    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    cursor.insertHtml(logRowTextHtml(text));
    cursor.insertBlock();
}

} // namespace Ko::GUI::detail
