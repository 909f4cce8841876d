// The box that tells the user the desktop could not open an address in a browser. The address
// stays in reach: it can be selected in the box or copied with a button, and pasted into a
// browser by hand.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace cobalune {

inline constexpr char kCannotOpenTitle[] = "提示";
inline constexpr char kCannotOpenText[] = "无法在浏览器中打开以下网址：";
inline constexpr char kCopyAddressButton[] = "复制网址";
inline constexpr char kCloseButton[] = "确定";

// A modal box over parent: the text, the address as selectable text, and two buttons. "复制网址"
// puts the addresses on the clipboard, one a line, and leaves the box open; "确定" closes and
// destroys it.
GtkWindow* ShowCannotOpenBox(GtkWindow* parent, const std::string& url);
// One more address in a box ShowCannotOpenBox made, under the others; one it lists already is
// not listed again. There is one box at a time.
void AddToCannotOpenBox(GtkWindow* box, const std::string& url);

}  // namespace cobalune
