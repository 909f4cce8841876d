// The program saves nothing a page offers for download, and asks the engine to start no download
// in the first place: a download the engine starts and the program then cancels costs the
// engine's network process work it has been seen to die in. Links with a download attribute do
// nothing, and the page's menu offers no "save" items. A download that starts all the same is
// still cancelled where the engine reports it.
#pragma once

#include <webkit/webkit.h>

namespace cobalune {

// Adds the guard to every page and frame the manager's views load, in a script world of its own.
void GuardAgainstDownloads(WebKitUserContentManager* content);

// Takes the items that save a link, picture or medium to disk out of the menu.
void RemoveDownloadItems(WebKitContextMenu* menu);

}  // namespace cobalune
