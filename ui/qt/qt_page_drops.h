// Files dropped on a page from a file manager.
#pragma once

#include <QDropEvent>

#include <string>
#include <vector>

namespace corvane::qt {

// Answers a drag over the page or its drop: files are taken while `taking`, as a copy or
// a link, never as a move (the files stay where they are, so the file manager must not
// delete them). Returns whether the page takes them.
bool OfferDrop(QDropEvent* event, bool taking);

// The dropped files as the URIs of the drag's text/uri-list.
std::vector<std::string> DroppedUris(const QDropEvent& event);

} // namespace corvane::qt
