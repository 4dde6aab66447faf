// The statistics overlay and the frame-rate text of the simulation view.
#include "koTesuSimGUI/Texts.h"
#include "koTesuSimGUI/View3d.h"

#include <koUtil/LocText.h>

#include <QtGui/QPainter>
#include <QtGui/QPen>

namespace Ko::Tesu::Sim::GUI {

// The GUI:: qualifier is needed: unqualified, the name would find this member instead of the free
// function.
void View3d::updateStats(const ManagerImg::Stats& record) { GUI::updateStats(stats, record); }

void View3d::paintStats(QPainter& painter) { GUI::paintStats(stats, painter, width(), statsGraphs, statsColor.get()); }

void View3d::paintRenderStats(QPainter& painter) {
    // Counts before composing, so the text can include this frame.
    countFrame(getNow(), fpsTime, fpsFrames, fps);
    painter.setPen(QPen(toQColor(statsColor.get())));
    const QString text = QString::fromStdString(compose(getLocText(_View3dFPS_1), fps));
    // QRect takes both corners as inclusive, hence the minus one.
    painter.drawText(QRect(QPoint(0, 0), QPoint(width() - 1, height() - 1)), Qt::AlignRight | Qt::AlignTop, text);
}

} // namespace Ko::Tesu::Sim::GUI
