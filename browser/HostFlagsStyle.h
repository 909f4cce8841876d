// The host's flags on the document view: the page's scroll bars (none, or thin flat ones)
// through a user style sheet, and the sunken border around the view.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>

#include "GRef.h"

namespace cobalune {

class HostFlagsStyle {
 public:
  // The view and its content manager must outlive this object.
  HostFlagsStyle(GtkWidget* view, WebKitUserContentManager* content);
  // Applies the flags (DOCHOSTUIFLAG_*); the same flags again change nothing.
  void Apply(uint32_t flags);
  uint32_t Applied() const { return applied_; }

 private:
  GtkWidget* view_;
  WebKitUserContentManager* content_;
  GRef<GtkCssProvider> border_css_;
  uint32_t applied_ = 0;
  bool applied_once_ = false;
};

}  // namespace cobalune
