/*
 * Turns the host's flag bits into styling: scroll bars through a user style sheet in the content
 * manager, the border through a CSS class on the view. The constructor installs the border's rule
 * once; Apply then swaps the sheet and sets or clears the class.
 */
#include "HostFlagsStyle.h"

#include "BrowserComponent.h"

namespace cobalune {
namespace {

constexpr char kBorderClass[] = "cobalune-3d-border";
constexpr char kBorderCss[] = ".cobalune-3d-border { border: 2px inset #a0a0a0; }";

// The document's scroll bars, switched off. Wheel and keyboard still scroll a page that does
// not fit, so nothing becomes unreachable.
constexpr char kNoScrollBarsCss[] =
    "html::-webkit-scrollbar, body::-webkit-scrollbar { display: none !important; }";
// Thin flat scroll bars on the document.
constexpr char kFlatScrollBarsCss[] =
    "html::-webkit-scrollbar, body::-webkit-scrollbar { width: 8px; height: 8px; "
    "background: transparent; }"
    "html::-webkit-scrollbar-thumb, body::-webkit-scrollbar-thumb { "
    "background: rgba(0, 0, 0, 0.28); border-radius: 4px; }"
    "html::-webkit-scrollbar-thumb:hover, body::-webkit-scrollbar-thumb:hover { "
    "background: rgba(0, 0, 0, 0.45); }"
    "html::-webkit-scrollbar-corner, body::-webkit-scrollbar-corner { background: transparent; }";

}  // namespace

HostFlagsStyle::HostFlagsStyle(GtkWidget* view, WebKitUserContentManager* content)
    : view_(view),
      content_(content),
      border_css_(GRef<GtkCssProvider>::Adopt(gtk_css_provider_new())) {
  gtk_css_provider_load_from_data(border_css_.get(), kBorderCss, -1);
  gtk_style_context_add_provider(gtk_widget_get_style_context(view_),
                                 GTK_STYLE_PROVIDER(border_css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void HostFlagsStyle::Apply(uint32_t flags) {
  // Zero is a valid set of flags and also applied_'s initial value: without applied_once_, a first
  // Apply(0) would return here and the border would never appear.
  if (applied_once_ && flags == applied_) return;
  applied_once_ = true;
  applied_ = flags;

  // Sheets add up in the manager, so the old one goes first. This clears every sheet there,
  // whoever added it.
  webkit_user_content_manager_remove_all_style_sheets(content_);
  const char* css = nullptr;
  // With both bits set, hiding the bars wins; with neither, css stays null and the engine's own
  // bars remain.
  if (flags & DOCHOSTUIFLAG_SCROLL_NO)
    css = kNoScrollBarsCss;
  else if (flags & DOCHOSTUIFLAG_FLAT_SCROLLBAR)
    css = kFlatScrollBarsCss;
  if (css) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        css, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_, sheet);
    webkit_user_style_sheet_unref(sheet);
  }

  if (flags & DOCHOSTUIFLAG_NO3DBORDER)
    gtk_widget_remove_css_class(view_, kBorderClass);
  else
    gtk_widget_add_css_class(view_, kBorderClass);
}

}  // namespace cobalune
