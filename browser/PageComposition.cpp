#include "PageComposition.h"

#include "GRef.h"

namespace cobalune {

bool PageComposing(WebKitWebView* view) {
  WebKitInputMethodContext* context =
      view ? webkit_web_view_get_input_method_context(view) : nullptr;
  if (!context) return false;
  gchar* text = nullptr;
  webkit_input_method_context_get_preedit(context, &text, nullptr, nullptr);
  const GCharPtr preedit(text);
  // The engine's context answers an empty text when no composition is shown (an input method
  // that hides its composition has none to protect in the page either).
  return preedit && *preedit;
}

bool PageInputMethodTakes(WebKitWebView* view, GdkEvent* key) {
  WebKitInputMethodContext* context =
      view ? webkit_web_view_get_input_method_context(view) : nullptr;
  return context && key && webkit_input_method_context_filter_key_event(context, key);
}

}  // namespace cobalune
