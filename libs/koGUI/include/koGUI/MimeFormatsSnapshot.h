// Mime data whose list of formats is read once: a reader that tests format
// after format asks its source once, not at every test. The clipboard of
// the X window system answers each test of its source with a round trip to
// the server.
#pragma once

#include <QtCore/QMimeData>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace Ko::GUI {

/// Shows what `source` offers: its formats as they were at construction,
/// its text and its bytes as the source gives them when asked. Meant for
/// one read that runs without the event loop, so that what the source
/// offers cannot change meanwhile; the source outlives it.
class MimeFormatsSnapshot : public QMimeData {
public:
    explicit MimeFormatsSnapshot(const QMimeData& source);
    ~MimeFormatsSnapshot() override;
    MimeFormatsSnapshot(const MimeFormatsSnapshot&) = delete;
    MimeFormatsSnapshot& operator=(const MimeFormatsSnapshot&) = delete;

    bool hasFormat(const QString& mimeType) const override;
    QStringList formats() const override;

protected:
    /// Text as the source's text, anything else as the source's bytes of
    /// that format: what the value readers ask for.
    QVariant retrieveData(const QString& mimeType, QVariant::Type type) const override;

private:
    const QMimeData& source_;
    const QStringList formats_;
};

} // namespace Ko::GUI
