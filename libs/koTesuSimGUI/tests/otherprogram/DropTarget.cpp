// Another program on the X server of a drag test: a window that takes any
// drop and writes down what it got, so that a test sees its drag leave the
// program through the platform's drag service.
//
//     koTesuSimGUI_DropTarget OUT FORMAT X Y SIZE
//
// Shows a SIZE × SIZE window at (X, Y) and prints "ready" once the window is
// exposed, then "move" for every drag move it accepts. At a drop it writes
// the bytes of FORMAT to OUT (an empty file when the drop lacks it) and the
// drop's formats, one a line, to OUT.formats, and exits with status 0.
#include <koUtil/Process.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <fstream>
#include <iostream>
#include <string>
#include <utility>

namespace {

class Target : public QWidget {
public:
    Target(std::string out, QString format) : out_(std::move(out)), format_(std::move(format)) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* e) override {
        e->acceptProposedAction();
        std::cout << "move" << std::endl;
    }
    void dropEvent(QDropEvent* e) override {
        const QByteArray bytes = e->mimeData()->data(format_);
        std::ofstream(out_, std::ios::binary).write(bytes.constData(), bytes.size());
        std::ofstream formats(out_ + ".formats");
        for (const QString& format : e->mimeData()->formats()) formats << format.toStdString() << "\n";
        e->acceptProposedAction();
        // After the handler, so that the source hears that the drop ended.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

private:
    std::string out_;
    QString format_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6) {
        std::cerr << "usage: koTesuSimGUI_DropTarget OUT FORMAT X Y SIZE\n";
        return 2;
    }
    Target target(args[1].toStdString(), args[2]);
    const int size = args[5].toInt();
    target.setGeometry(args[3].toInt(), args[4].toInt(), size, size);
    target.show();
    if (!QTest::qWaitForWindowExposed(&target)) return 1;
    std::cout << "ready" << std::endl;
    const int status = app.exec();
    // Qt's GL integration loaded Mesa's driver, which closing the display
    // would unload before the leak check of a sanitizer run.
    Ko::keepLibrariesLoaded("_dri.so");
    return status;
}
