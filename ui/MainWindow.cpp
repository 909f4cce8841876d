#include "MainWindow.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AuthWords.h"
#include "BoxGate.h"
#include "CacheClearing.h"
#include "CannotOpenBox.h"
#include "ChannelList.h"
#include "ErrorBox.h"
#include "FirstDocumentReveal.h"
#include "Layout.h"
#include "Log.h"
#include "NetworkProxy.h"
#include "OneLineTooltip.h"
#include "PageZoom.h"
#include "ProgressLine.h"
#include "Settings.h"
#include "SharpPicture.h"
#include "TextForms.h"
#include "TextScale.h"
#include "Utils.h"
#include "WebsiteDataCache.h"
#include "ZoomKeeper.h"

namespace cobalune {

namespace {

constexpr char kSelfKey[] = "cobalune-main-window";

// FormResize: the error panel's left and top follow the window's size; its width is its own
// (620) or, when its message needs more, that, growing to the right as far as the window goes.
gboolean PlaceErrorPanel(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation,
                         gpointer panel) {
  if (child != panel) return FALSE;
  GtkWidget* area = gtk_overlay_get_child(overlay);
  int width = 0, height = 0, needed_width = 0, needed_height = 0;
  gtk_widget_get_size_request(child, &width, &height);
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &needed_width, nullptr, nullptr,
                     nullptr);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &needed_height, nullptr, nullptr,
                     nullptr);
  allocation->x = (gtk_widget_get_width(area) - width) / 2;
  allocation->y = (gtk_widget_get_height(area) - height) / 2 - 50;
  allocation->width = std::max(width, needed_width);
  allocation->height = std::max(height, needed_height);
  // A message grown with larger text on a small screen moves left rather than off the window.
  allocation->x =
      std::max(0, std::min(allocation->x, gtk_widget_get_width(area) - allocation->width));
  return TRUE;
}

// A question kept until its prompt shows (the window may be off the screen when it is asked).
std::shared_ptr<const AuthQuestion> KeptQuestion(const AuthQuestion& question) {
  auto kept = std::make_shared<AuthQuestion>();
  kept->kind = question.kind;
  kept->for_proxy = question.for_proxy;
  kept->host = question.host;
  kept->port = question.port;
  kept->realm = question.realm;
  kept->proposed_user = question.proposed_user;
  kept->proposed_password = SecretText(question.proposed_password.view());
  kept->can_save = question.can_save;
  kept->retry = question.retry;
  kept->certificates = question.certificates;
  kept->chosen = question.chosen;
  kept->token_label = question.token_label;
  kept->certificate_name = question.certificate_name;
  kept->final_try = question.final_try;
  return kept;
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, Settings& settings, const LoadBounds& bounds,
                       GNetworkMonitor* monitor)
    : settings_(settings),
      wb_(std::make_unique<WebKitBrowser>(*this, control_, bounds, ProbeResolver(settings.Proxy))),
      form_(*this, *wb_, settings) {
  wb_->SetChannelHosts(settings_.ChannelHosts);
  // The page is hidden behind the error panel whenever a channel fails: nothing to draw.
  wb_->SetDrawsErrorPages(false);
  builder_ = LoadLayout("main.ui", {{"cbChanelChange", G_CALLBACK(cbChanelChange)},
                                    {"btnClearCacheClick", G_CALLBACK(btnClearCacheClick)},
                                    {"btnSettingsClick", G_CALLBACK(btnSettingsClick)},
                                    {"btnRetryClick", G_CALLBACK(btnRetryClick)}});
  window_ = GRef<GtkWindow>::Ref(GTK_WINDOW(Control("fmMain")));
  g_object_set_data(G_OBJECT(window_.get()), kSelfKey, this);
  g_signal_connect_swapped(window_.get(), "destroy",
                           G_CALLBACK(+[](MainWindow* self) { self->destroyed_ = true; }), this);
  g_signal_connect_swapped(window_.get(), "close-request", G_CALLBACK(OnCloseRequest), this);
  if (application) gtk_window_set_application(window_.get(), application);
  // Every box over the window goes through the gate: none shows without the window.
  gate_ = std::make_unique<BoxGate>(window_.get(), [this] {
    if (!closed_) gtk_window_close(window_.get());
  });

  ShowSharpPicture(Control("Image1"), "pictures/warning.png");
  ShowSharpPicture(Control("imgSettings"), "pictures/gear.png");
  ShowTooltipOnOneLine(Control("btnSettings"));
  // Without its picture the bar stays white.
  ShowSharpPicture(Control("Image2"), "pictures/header.jpg");
  NameChannelList(GTK_DROP_DOWN(Control("cbChanel")), GTK_LABEL(Control("Label1")));
  // Larger text gets a larger header and error panel, also when the desktop's text scale
  // changes later; the page follows by its zoom.
  text_scale_ =
      std::make_unique<TextScaleFollower>(GTK_WIDGET(window_.get()), Control("clientArea"));

  // The login page: no scroll bars, no sunken border, the engine's own context menu.
  TEnhancedWebBrowserUI& ui = control_.UISettings();
  ui.SetEnableScrollBars(false);
  ui.SetEnableFlatScrollBars(false);
  ui.SetEnableContextMenu(true);
  ui.SetEnable3DBorder(false);

  GtkWidget* view = wb_->Widget();
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  gtk_box_append(GTK_BOX(Control("pnlWb")), PageWithProgressLine(wb_->View()));
  DrawFromFirstDocument(wb_->View());

  g_signal_connect(Control("clientArea"), "get-child-position", G_CALLBACK(PlaceErrorPanel),
                   Control("pnlError"));
  // Reload, retry, stop and history keys reach the window before the page, as do Tab and the
  // zoom keys.
  keys_ = std::make_unique<WindowKeys>(
      window_.get(),
      std::vector<GtkWidget*>{Control("cbChanel"), Control("btnClearCache"),
                              Control("btnSettings")},
      std::vector<GtkWidget*>{Control("btnRetry")}, *wb_, [this](ZoomKey key) { ZoomPage(key); },
      [this](PageKey key) { return OnPageKey(key); });
  zoom_ = ReadZoom(settings_);
  zoom_keeper_ = std::make_unique<ZoomKeeper>(settings_);
  ApplyZoom();

  // The error panel lies under the page and is seen only while the page is hidden.
  g_object_bind_property(Control("pnlWb"), "visible", Control("pnlError"), "visible",
                         GBindingFlags(G_BINDING_SYNC_CREATE | G_BINDING_INVERT_BOOLEAN));

  WatchChannelPicks();

  monitor_ = GRef<GNetworkMonitor>::Ref(monitor ? monitor : g_network_monitor_get_default());
  OnNetworkChanged(this);
  g_signal_connect_swapped(monitor_.get(), "network-changed", G_CALLBACK(OnNetworkChanged), this);
  // Limited to full connectivity (a captive portal signed in to, an upstream fault mended) is a
  // return too, and the availability alone does not show it.
  g_signal_connect_swapped(monitor_.get(), "notify::connectivity", G_CALLBACK(OnNetworkChanged),
                           this);
}

MainWindow::~MainWindow() {
  // The dialog first: it is modal over this window, and its close handler never runs.
  frmSettings.reset();
  password_prompt_.reset();
  certificate_box_.reset();
  pin_box_.reset();
  gate_.reset();
  keys_.reset();
  if (retry_timer_) g_source_remove(retry_timer_);
  if (after_clearing_timer_) g_source_remove(after_clearing_timer_);
  text_scale_.reset();
  // A zoom step not yet written is written now; the program ends only after it.
  zoom_keeper_.reset();
  g_signal_handlers_disconnect_by_data(monitor_.get(), this);
  if (channel_list_) {
    g_signal_handlers_disconnect_by_data(channel_list_, this);
    if (GtkWidget* popup = gtk_widget_get_ancestor(GTK_WIDGET(channel_list_), GTK_TYPE_POPOVER))
      g_signal_handlers_disconnect_by_data(popup, this);
  }
  if (window_)
    g_signal_handlers_disconnect_by_data(gtk_widget_get_settings(GTK_WIDGET(window_.get())), this);
  if (cannot_open_box_)
    g_object_remove_weak_pointer(G_OBJECT(cannot_open_box_),
                                 reinterpret_cast<gpointer*>(&cannot_open_box_));
  if (window_) {
    g_object_set_data(G_OBJECT(window_.get()), kSelfKey, nullptr);
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (!destroyed_) gtk_window_destroy(window_.get());
  }
}

void MainWindow::Show() {
  // The first channel's load starts before the window maps: the engine starts its processes
  // meanwhile. An error it raises is shown over the window, once that is up.
  std::optional<std::string> error;
  try {
    form_.FormCreate();
  } catch (const std::exception& raised) {
    error = raised.what();
  }
  gtk_window_present(window_.get());
  if (error) ShowErrorBox(window_.get(), *error);
  // The list is made at creation; the first channel's load asks for it only later.
  wb_->SetChannelAddresses(form_.ChannelUrls());
}

const WindowBoxes& MainWindow::Boxes() const {
  return gate_->Boxes();
}

GtkWidget* MainWindow::Control(const char* id) const {
  return GTK_WIDGET(gtk_builder_get_object(builder_.get(), id));
}

gboolean MainWindow::OnCloseRequest(MainWindow* self) {
  // The program may run on for a while (a launch still under way holds it): the page must not
  // reach the closed window's logic.
  self->closed_ = true;
  self->password_prompt_.reset();
  self->certificate_box_.reset();
  self->pin_box_.reset();
  self->wb_->Detach();
  return FALSE;  // closes
}

MainWindow* MainWindow::From(gpointer widget) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(widget));
  return root ? static_cast<MainWindow*>(g_object_get_data(G_OBJECT(root), kSelfKey)) : nullptr;
}

void MainWindow::ZoomPage(ZoomKey key) {
  zoom_ = key == ZoomKey::kIn    ? ZoomIn(zoom_)
          : key == ZoomKey::kOut ? ZoomOut(zoom_)
                                 : kDefaultZoom;
  ApplyZoom();
  zoom_keeper_->Keep(zoom_);
}

void MainWindow::ApplyZoom() {
  // The engine itself enlarges the page with the desktop's text scale.
  wb_->SetZoom(zoom_ / 100.0);
}

void MainWindow::SetTitle(const std::string& text, int32_t color) {
  GtkLabel* label = GTK_LABEL(Control("lblTitle"));
  gtk_label_set_text(label, text.c_str());
  // An empty header has no label to lay out, so its face is not even loaded.
  gtk_widget_set_visible(GTK_WIDGET(label), !text.empty());
  const uint32_t rgb = ColorToRgb(color);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(
      attributes, pango_attr_foreground_new(((rgb >> 16) & 0xFF) * 257, ((rgb >> 8) & 0xFF) * 257,
                                            (rgb & 0xFF) * 257));
  gtk_label_set_attributes(label, attributes);
  pango_attr_list_unref(attributes);
}

void MainWindow::SelectChannel(int index) {
  // A selection made by the program raises no change event.
  GtkDropDown* list = GTK_DROP_DOWN(Control("cbChanel"));
  g_signal_handlers_block_by_func(list, reinterpret_cast<gpointer>(cbChanelChange), nullptr);
  const guint count = g_list_model_get_n_items(gtk_drop_down_get_model(list));
  const bool listed = index >= 0 && static_cast<guint>(index) < count;
  channel_ = listed ? index : -1;
  gtk_drop_down_set_selected(list, listed ? static_cast<guint>(index) : GTK_INVALID_LIST_POSITION);
  g_signal_handlers_unblock_by_func(list, reinterpret_cast<gpointer>(cbChanelChange), nullptr);
}

int MainWindow::SelectedChannel() const {
  return channel_;
}

void MainWindow::SetBrowserVisible(bool visible) {
  gtk_widget_set_visible(Control("pnlWb"), visible);
}

void MainWindow::Close() {
  // A box the user still needs keeps the window until it is closed (WindowBoxes).
  if (gate_->HandedOff()) gtk_window_close(window_.get());
}

void MainWindow::SetOnScreen(bool shown) {
  if (shown)
    gate_->Back();
  else
    gate_->Leave();  // stays while a box of failed addresses is open
}

void MainWindow::ShowCannotOpenAddress(const std::string& url) {
  if (closed_) return;
  // One box at a time: a further address joins the box that is open, or that waits for the
  // window to be on the screen.
  if (cannot_open_box_) {
    AddToCannotOpenBox(cannot_open_box_, url);
    return;
  }
  const bool waiting = !cannot_open_waiting_.empty();
  if (std::find(cannot_open_waiting_.begin(), cannot_open_waiting_.end(), url) ==
      cannot_open_waiting_.end())
    cannot_open_waiting_.push_back(url);
  if (waiting) return;
  gate_->Present(BoxKind::kCannotOpen, [this] {
    const std::vector<std::string> urls = std::exchange(cannot_open_waiting_, {});
    cannot_open_box_ = ShowCannotOpenBox(window_.get(), urls.front());
    for (size_t i = 1; i < urls.size(); ++i) AddToCannotOpenBox(cannot_open_box_, urls[i]);
    g_object_add_weak_pointer(G_OBJECT(cannot_open_box_),
                              reinterpret_cast<gpointer*>(&cannot_open_box_));
    return cannot_open_box_;
  });
}

std::string MainWindow::ChannelName(int index) const {
  auto* names = GTK_STRING_LIST(gtk_builder_get_object(builder_.get(), "channelNames"));
  const char* name =
      index >= 0 ? gtk_string_list_get_string(names, static_cast<guint>(index)) : nullptr;
  return name ? name : std::to_string(index);
}

void MainWindow::ShowOutcomes(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  gtk_label_set_text(GTK_LABEL(Control("lblOutcome")), text.c_str());
}

void MainWindow::DocumentComplete() {
  if (closed_) return;
  LogFailedTitle();
  RunEvent(window_.get(), [this] { form_.wbDocumentComplete(); });
}

void MainWindow::LogFailedTitle() {
  if (!wb_->HasDocument()) return;
  const std::string_view phrase = form_.ErrorPhraseInTitle();
  if (!phrase.empty())
    COBALUNE_LOG_EVENT("the page's title marks a failed channel (\"%.*s\")",
                       static_cast<int>(phrase.size()), phrase.data());
}

void MainWindow::NewWindow2() {
  if (closed_) return;
  RunEvent(window_.get(), [this] { form_.wbNewWindow2(control_.LastUrl()); });
}

void MainWindow::NewWindowLaunching(const std::string& url) {
  if (closed_) return;
  RunEvent(window_.get(), [this, &url] { form_.wbNewWindowLaunching(url); });
}

void MainWindow::NewWindowOpened(const std::string& url) {
  if (closed_) return;
  RunEvent(window_.get(), [this, &url] { form_.wbNewWindowOpened(url); });
}

void MainWindow::NewWindowFailed(const std::string& url) {
  if (closed_) return;
  RunEvent(window_.get(), [this, &url] { form_.wbNewWindowFailed(url); });
}

void MainWindow::AuthenticationAsked(const AuthQuestion& question) {
  if (closed_) return;
  // A newer question takes the place of one still open, or still waiting for the window.
  AuthenticationEnded();
  gate_->Present(
      BoxKind::kPassword,
      [this, question = KeptQuestion(question)] {
        if (question->kind == AuthKind::kCertificate) return ShowCertificateBox(*question);
        if (question->kind == AuthKind::kPin) return ShowPinBox(*question);
        password_prompt_ =
            std::make_unique<AuthPrompt>(Window(), *question, [this](AuthAnswer answer) {
              // Answering may bring the next question (a refused password) at once: the prompt
              // that answered goes only after that.
              const std::unique_ptr<AuthPrompt> answered = std::move(password_prompt_);
              RunEvent(Window(), [this, &answer] { wb_->AnswerAuthentication(std::move(answer)); });
            });
        return password_prompt_->Window();
      },
      {}, &password_ticket_);
}

void MainWindow::AuthenticationEnded() {
  gate_->Withdraw(std::exchange(password_ticket_, 0));
  password_prompt_.reset();
  certificate_box_.reset();
  pin_box_.reset();
}

GtkWindow* MainWindow::ShowCertificateBox(const AuthQuestion& question) {
  certificate_box_ = std::make_unique<CertificateBox>(
      Window(), question,
      [this](const std::string& path, const SecretText& password) {
        return wb_->AddCertificateFile(path, password);
      },
      [this](AuthAnswer answer) {
        // Answering brings the token's PIN question at once: the box that answered goes after.
        const std::unique_ptr<CertificateBox> answered = std::move(certificate_box_);
        RunEvent(Window(), [this, &answer] { wb_->AnswerAuthentication(std::move(answer)); });
      });
  return certificate_box_->Window();
}

GtkWindow* MainWindow::ShowPinBox(const AuthQuestion& question) {
  PinBox::Words words;
  words.title = "输入 PIN";
  words.asker = "请输入令牌“" + ShownText(question.token_label, 60) + "”的 PIN，以使用证书“" +
                ShownText(question.certificate_name, 80) + "”";
  words.field = "PIN";
  words.wrong = "PIN 不正确";
  words.refused = question.retry;
  words.final_try = question.final_try;
  pin_box_ = std::make_unique<PinBox>(Window(), words, [this](bool confirmed, SecretText pin) {
    // A wrong PIN brings the question again at once: the box that answered goes after.
    const std::unique_ptr<PinBox> answered = std::move(pin_box_);
    AuthAnswer answer = confirmed ? AuthAnswer::Pin(std::move(pin)) : AuthAnswer::Cancelled();
    RunEvent(Window(), [this, &answer] { wb_->AnswerAuthentication(std::move(answer)); });
  });
  return pin_box_->Window();
}

void MainWindow::cbChanelChange(GtkDropDown* list, GParamSpec*, gpointer) {
  MainWindow* self = From(list);
  if (!self) return;
  // Only an item the user picked is a change; the drop-down dropping or restoring a selection
  // by itself is none.
  const guint picked = gtk_drop_down_get_selected(list);
  if (picked == GTK_INVALID_LIST_POSITION || static_cast<int>(picked) == self->channel_) return;
  self->channel_ = static_cast<int>(picked);
  self->picked_other_ = true;
  RunEvent(self->Window(), [self] { self->form_.cbChanelChange(); });
}

void MainWindow::WatchChannelPicks() {
  // The list raises no change when the user picks the item already selected: its popup's list
  // tells of every pick.
  GtkWidget* list = Control("cbChanel");
  std::vector<GtkWidget*> pending{list};
  while (!pending.empty() && !channel_list_) {
    GtkWidget* widget = pending.back();
    pending.pop_back();
    if (GTK_IS_LIST_VIEW(widget)) {
      channel_list_ = GTK_LIST_VIEW(widget);
      break;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
      pending.push_back(child);
  }
  if (!channel_list_) return;
  // Connected after the list's own handler, which sets the selection.
  g_signal_connect(channel_list_, "activate", G_CALLBACK(OnChannelActivated), this);
  if (GtkWidget* popup = gtk_widget_get_ancestor(GTK_WIDGET(channel_list_), GTK_TYPE_POPOVER))
    g_signal_connect_swapped(popup, "show", G_CALLBACK(OnChannelListShown), this);
}

void MainWindow::OnChannelListShown(MainWindow* self) {
  self->picked_other_ = false;
}

void MainWindow::OnChannelActivated(GtkListView*, guint position, MainWindow* self) {
  const bool same = !std::exchange(self->picked_other_, false);
  if (!same || self->closed_ || static_cast<int>(position) != self->SelectedChannel()) return;
  RunEvent(self->Window(), [self] { self->form_.cbChanelPickAgain(); });
}

void MainWindow::btnRetryClick(GtkButton* button, gpointer) {
  if (MainWindow* self = From(button)) RunEvent(self->Window(), [self] { self->form_.Retry(); });
}

bool MainWindow::OnPageKey(PageKey key) {
  if (closed_) return false;
  // While the cache is cleared the window takes no input, its keys included: nothing starts a
  // load before the clearing is done.
  if (Clearing()) return true;
  switch (key) {
    case PageKey::kReload:
      RunEvent(Window(), [this] { form_.Reload(); });
      return true;
    case PageKey::kStop: {
      bool stopped = false;
      RunEvent(Window(), [this, &stopped] { stopped = form_.StopLoading(); });
      return stopped;
    }
    case PageKey::kBack:
    case PageKey::kForward:
      // Not while a channel loads: the history is still the page's from before.
      if (gtk_widget_get_visible(Control("pnlWb")) && !wb_->ChannelLoadPending())
        wb_->MoveInHistory(key == PageKey::kBack ? HistoryMove::kBack : HistoryMove::kForward);
      return true;
  }
  return false;
}

bool MainWindow::Clearing() const {
  return !gtk_widget_get_sensitive(gtk_window_get_child(Window()));
}

void MainWindow::WaitForTheClearing() {
  if (after_clearing_timer_) return;
  after_clearing_timer_ = g_timeout_add(
      200,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<MainWindow*>(data);
        if (!self->closed_ && self->Clearing()) return G_SOURCE_CONTINUE;
        self->after_clearing_timer_ = 0;
        if (self->closed_) return G_SOURCE_REMOVE;
        OnNetworkChanged(self);  // the network as it is now
        if (std::exchange(self->retry_after_clearing_, false))
          RunEvent(self->Window(), [self] { self->form_.ScheduledRetry(); });
        return G_SOURCE_REMOVE;
      },
      this);
}

void MainWindow::OnNetworkChanged(MainWindow* self) {
  if (self->closed_) return;
  if (self->Clearing()) {
    self->WaitForTheClearing();
    return;
  }
  GNetworkMonitor* monitor = self->monitor_.get();
  const NetworkLevel level =
      !g_network_monitor_get_network_available(monitor) ? NetworkLevel::kNone
      : g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_FULL
          ? NetworkLevel::kFull
          : NetworkLevel::kLimited;
  RunEvent(self->Window(), [self, level] { self->form_.NetworkChanged(level); });
}

void MainWindow::ScheduleRetry(std::chrono::milliseconds delay) {
  if (retry_timer_) g_source_remove(retry_timer_);
  retry_timer_ = g_timeout_add_once(
      static_cast<guint>(delay.count()),
      [](gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        self->retry_timer_ = 0;
        if (self->closed_) return;
        if (self->Clearing()) {
          self->retry_after_clearing_ = true;
          self->WaitForTheClearing();
          return;
        }
        RunEvent(self->Window(), [self] { self->form_.ScheduledRetry(); });
      },
      this);
}

void MainWindow::btnClearCacheClick(GtkButton* button, gpointer) {
  MainWindow* self = From(button);
  if (!self) return;
  GtkWindow* window = self->Window();
  // The engine answers later: until the three passes are done the window takes no input (no
  // second clearing, no channel switch) but goes on drawing.
  gtk_widget_set_sensitive(gtk_window_get_child(window), FALSE);
  // Closing the window abandons the clearing; nothing touches the window after that. A closed
  // window is unrealized at once, while "destroy" waits for the last reference (this object's).
  auto closing = GRef<GCancellable>::Adopt(g_cancellable_new());
  for (const char* signal : {"unrealize", "destroy"})
    g_signal_connect_object(window, signal, G_CALLBACK(g_cancellable_cancel), closing.get(),
                            G_CONNECT_SWAPPED);
  WebsiteDataCache::Clear(
      webkit_web_view_get_network_session(self->wb_->View()), closing.get(),
      [window](IUrlCache& cache) { RunEvent(window, [&cache] { ClearProductCache(cache); }); },
      [window] {
        gtk_widget_set_sensitive(gtk_window_get_child(window), TRUE);
        // Shown whatever the clearing achieved.
        ShowMessageBox(window, "清理完成", "提示", GTK_MESSAGE_OTHER);
      });
}

void MainWindow::btnSettingsClick(GtkButton* button, gpointer) {
  MainWindow* self = From(button);
  if (!self || self->frmSettings) return;  // one settings dialog at a time
  RunEvent(self->Window(), [self] {
    self->frmSettings = std::make_unique<TfrmSettings>(self->Window(), self->settings_);
    // One of the window's boxes: it leaves the screen with the window and comes back with it.
    self->gate_->Track(self->frmSettings->Window(), BoxKind::kSettings);
    // The close handler runs from the dialog's own events, which end with the dialog, and so
    // before this window's end.
    self->frmSettings->ShowModal([self](TModalResult result) {
      // The dialog is destroyed in every case, also when reloading the configuration fails.
      const std::unique_ptr<TfrmSettings> dialog = std::move(self->frmSettings);
      if (result != mrOk) return;
      RunEvent(self->Window(), [self] {
        LoadConfig(self->settings_);
        self->form_.ApplyTitle();
      });
    });
  });
}

}  // namespace cobalune
