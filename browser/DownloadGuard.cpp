#include "DownloadGuard.h"

#include <array>

#include "ScriptWorld.h"

namespace cobalune {
namespace {

// A click on a link with a download attribute, by the user or by a script, keeps the page as it
// is: the link's default action is the download.
constexpr char kGuard[] = R"JS(
addEventListener('click', event => {
  const target = event.target;
  if (target instanceof Element && target.closest('a[download], area[download]'))
    event.preventDefault();
}, true);
)JS";

constexpr std::array<WebKitContextMenuAction, 4> kSavingActions = {
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK};

bool Saves(WebKitContextMenuItem* item) {
  const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  for (WebKitContextMenuAction saving : kSavingActions)
    if (action == saving) return true;
  return false;
}

}  // namespace

void GuardAgainstDownloads(WebKitUserContentManager* content) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kGuard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kScriptWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void RemoveDownloadItems(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* at = items; at; at = at->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(at->data);
    if (Saves(item)) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
}

}  // namespace cobalune
