#include "ServerProbe.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "GRef.h"
#include "NavigationRules.h"

namespace cobalune {

// Shared with the requests in flight, which may finish after the probe is gone.
struct ServerProbe::State {
  Report report;  // emptied once reported or cancelled
  int pending = 0;
  GRef<SoupSession> session;
  GRef<GCancellable> cancellable;

  void Finish(bool answered) {
    if (!report) return;
    Report once = std::move(report);
    report = nullptr;
    once(answered);  // may destroy the probe: nothing of it is used after this
  }
};

namespace {

struct Request {
  std::shared_ptr<ServerProbe::State> state;
  GRef<SoupMessage> message;
};

void OnSent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* error = nullptr;
  auto body =
      GRef<GInputStream>::Adopt(soup_session_send_finish(SOUP_SESSION(source), result, &error));
  g_clear_error(&error);
  const std::shared_ptr<ServerProbe::State> state = request->state;
  --state->pending;
  if (body)
    state->Finish(true);  // headers came: the server (or its proxy) answers, whatever the status
  else if (state->pending == 0)
    state->Finish(false);
}

bool IsWebAddress(const std::string& url) {
  return IsWebScheme(SchemeOf(url));
}

}  // namespace

ServerProbe::ServerProbe(const std::vector<std::string>& urls, std::chrono::milliseconds limit,
                         Report report, GProxyResolver* resolver)
    : state_(std::make_shared<State>()) {
  state_->report = std::move(report);
  state_->cancellable = GRef<GCancellable>::Adopt(g_cancellable_new());
  // No cookie jar, no cache: nothing of the page goes along. Without a resolver of its own the
  // session takes GIO's default, as the engine's network process does.
  const auto seconds = static_cast<guint>(std::max<long long>(1, (limit.count() + 999) / 1000));
  state_->session = GRef<SoupSession>::Adopt(
      resolver
          ? soup_session_new_with_options("timeout", seconds, "idle-timeout", seconds,
                                          "proxy-resolver", resolver, nullptr)
          : soup_session_new_with_options("timeout", seconds, "idle-timeout", seconds, nullptr));
  for (const std::string& url : urls) {
    if (!IsWebAddress(url)) continue;
    auto message = GRef<SoupMessage>::Adopt(soup_message_new(SOUP_METHOD_HEAD, url.c_str()));
    if (!message) continue;
    ++state_->pending;
    SoupMessage* sent = message.get();
    soup_session_send_async(state_->session.get(), sent, G_PRIORITY_DEFAULT,
                            state_->cancellable.get(), OnSent,
                            new Request{state_, std::move(message)});
  }
  if (state_->pending == 0) {
    // Reported from the main loop, as every other report.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<State>*>(data))->Finish(false);
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<State>(state_),
        [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
  }
}

ServerProbe::~ServerProbe() {
  state_->report = nullptr;
  g_cancellable_cancel(state_->cancellable.get());
}

}  // namespace cobalune
