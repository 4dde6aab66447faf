// A snapshot of mime data's formats: it answers every question as its
// source does, and asks the source for the list of formats once.
#include <koGUI/MimeFormatsSnapshot.h>

#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>

#include <functional>
#include <ostream>
#include <string>

namespace {

/// Counts what a reader asks of it.
class CountingMimeData : public QMimeData {
public:
    // The counters are `mutable` because the overridden functions are const. Each call is passed
    // on to `QMimeData`, so the answers are the usual ones.
    bool hasFormat(const QString& mimeType) const override {
        ++formatTests;
        return QMimeData::hasFormat(mimeType);
    }
    QStringList formats() const override {
        ++formatLists;
        return QMimeData::formats();
    }
    mutable int formatTests = 0;
    mutable int formatLists = 0;
};

struct SnapshotSource {
    const char* what;
    std::function<void(QMimeData&)> fill;
};

// GoogleTest finds this by argument lookup and prints the parameter's name in place of its bytes.
void PrintTo(const SnapshotSource& source, std::ostream* out) { *out << source.what; }

class MimeFormatsSnapshotOf : public ::testing::TestWithParam<SnapshotSource> {};

// First the answers of snapshot and source are compared, then the counters are reset and the
// snapshot is asked alone. The source is declared first and so outlives the snapshot.
TEST_P(MimeFormatsSnapshotOf, AnswersAsItsSource) {
    KoTest::qtApp();
    CountingMimeData source;
    GetParam().fill(source);
    const Ko::GUI::MimeFormatsSnapshot snapshot(source);
    EXPECT_EQ(source.formatLists, 1);
    EXPECT_EQ(snapshot.formats(), source.formats());
    QStringList asked = source.formats();
    // Formats most sources lack are asked for too, since a missing format has to get the same
    // answer as well.
    asked << "Ko::double[3]"
          << "text/plain"
          << "text/plain;charset=utf-8"
          << "text/uri-list"
          << "absent";
    // The comparisons above called `formats()` on the source themselves, so counting starts over.
    source.formatTests = 0;
    source.formatLists = 0;
    for (const QString& format : asked) {
        EXPECT_EQ(snapshot.hasFormat(format), source.hasFormat(format)) << format.toStdString();
        EXPECT_EQ(snapshot.data(format), source.data(format)) << format.toStdString();
    }
    EXPECT_EQ(snapshot.hasText(), source.hasText());
    EXPECT_EQ(snapshot.text(), source.text());
    // Comparing strings does not tell a null `QString` from an empty one, so this is checked
    // separately; the "emptyText" source is a case where it could differ.
    EXPECT_EQ(snapshot.text().isNull(), source.text().isNull());
    EXPECT_EQ(snapshot.hasUrls(), source.hasUrls());
    // Only the source's own answers above asked it for formats; the
    // snapshot asked for none.
    const int ownTests = source.formatTests, ownLists = source.formatLists;
    source.formatTests = 0;
    source.formatLists = 0;
    for (const QString& format : asked) (void)snapshot.hasFormat(format);
    (void)snapshot.hasText();
    (void)snapshot.formats();
    EXPECT_EQ(source.formatTests, 0);
    EXPECT_EQ(source.formatLists, 0);
    // Shows that the counters do count. Otherwise the zeros above would prove nothing.
    EXPECT_GT(ownTests + ownLists, 0);
}

// The last argument names each test after its source, so `what` must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, MimeFormatsSnapshotOf,
    ::testing::Values(SnapshotSource{"nothing", [](QMimeData&) {}},
                      SnapshotSource{"text", [](QMimeData& data) { data.setText("1 2 3"); }},
                      SnapshotSource{
                          "utf8Text",
                          [](QMimeData& data) { data.setData("text/plain;charset=utf-8", QByteArray("x\xc3\xa4y")); }},
                      SnapshotSource{"bytesAndText",
                                     [](QMimeData& data) {
                                         // 24 bytes are three doubles of eight bytes; the text
                                         // beside them makes this a source with two formats.
                                         data.setData("Ko::double[3]", QByteArray(24, '\1'));
                                         data.setText("1\t1\t1");
                                     }},
                      SnapshotSource{"emptyText", [](QMimeData& data) { data.setText(QString("")); }},
                      SnapshotSource{"urls", [](QMimeData& data) { data.setUrls({QUrl("file:///tmp/a")}); }}),
    [](const ::testing::TestParamInfo<SnapshotSource>& param) { return std::string(param.param.what); });

} // namespace
