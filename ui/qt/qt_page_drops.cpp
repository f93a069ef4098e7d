#include "ui/qt/qt_page_drops.h"

#include <QMimeData>
#include <QUrl>

namespace corvane::qt {

bool OfferDrop(QDropEvent* event, bool taking) {
    const bool copy = event->possibleActions().testFlag(Qt::CopyAction);
    if (!taking || !event->mimeData()->hasUrls() ||
        !(copy || event->possibleActions().testFlag(Qt::LinkAction))) {
        event->ignore();
        return false;
    }
    event->setDropAction(copy ? Qt::CopyAction : Qt::LinkAction);
    event->accept();
    return true;
}

std::vector<std::string> DroppedUris(const QDropEvent& event) {
    std::vector<std::string> uris;
    for (const QUrl& url : event.mimeData()->urls()) {
        uris.push_back(url.toEncoded().toStdString());
    }
    return uris;
}

} // namespace corvane::qt
