#include "koGUI/MimeFormatsSnapshot.h"

namespace Ko::GUI {

MimeFormatsSnapshot::MimeFormatsSnapshot(const QMimeData& source) : source_(source), formats_(source.formats()) {}

MimeFormatsSnapshot::~MimeFormatsSnapshot() = default;

bool MimeFormatsSnapshot::hasFormat(const QString& mimeType) const { return formats_.contains(mimeType); }

QStringList MimeFormatsSnapshot::formats() const { return formats_; }

QVariant MimeFormatsSnapshot::retrieveData(const QString& mimeType, QVariant::Type type) const {
    // QMimeData::text asks for plain text in UTF-8 first, then for plain
    // text: both get the source's own answer, which makes that choice itself.
    if (type == QVariant::String && mimeType.startsWith(QLatin1String("text/plain"))) {
        const QString text = source_.text();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    return source_.data(mimeType);
}

} // namespace Ko::GUI
