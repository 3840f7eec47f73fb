#include "desktop/gtk_shell.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/random.h"
#include "client/person_stamp.h"
#include "desktop/app_log.h"
#include "desktop/bridge_script.h"
#include "desktop/mic/microphone.h"
#include "desktop/page_server.h"
#include "desktop/report/view_snapshot.h"
#include "desktop/review/review_commands.h"
#include "desktop/shell_commands.h"
#include "desktop/web_assets.h"
#include "desktop/window_fit.h"
#include "utils/web/percent_encode.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {

constexpr const char* kScheme = "quobel";
constexpr const char* kStartPage = "quobel://app/index.html";
// What a draft's links lead to once drawn: a frame of a draft runs no script, so a press on one
// of its links reaches the page only as a navigation, which the window turns back into an event.
// Of our own scheme, which WebKit asks about, and never a page of the app's.
constexpr std::string_view kDraftLink = "quobel://link/";

class GtkShell final : public Shell {
 public:
  explicit GtkShell(const GtkShellOptions& options) : options_(options) {}

  void build() {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, &GtkShell::serve_asset, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          kScheme);

    content_ = webkit_user_content_manager_new();
    // The handler lives in a world of its own: no frame and no script of a page can reach it.
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "quobel", kBridgeWorld);
    g_signal_connect(content_, "script-message-with-reply-received::quobel",
                     G_CALLBACK(&GtkShell::on_message), this);
    std::string bridge(webkit_bridge_script());
    page_script_ = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    renew_load_key();

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_,
                                         "web-context", context, nullptr));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkShell::on_load_failed), this);

    set_default_icon();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "");
    gtk_window_set_default_size(GTK_WINDOW(window_), 1080, 760);
    GdkGeometry min{};
    min.min_width = 720;
    min.min_height = 528;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &min, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
    gtk_widget_show_all(window_);
    visible_ = true;
    refuse_other_loads();
  }

  int run() {
    if (options_.setup) options_.setup(*this);
    gtk_main();
    return exit_code_;
  }

  void set_title(const char* title) { gtk_window_set_title(GTK_WINDOW(window_), title); }

  // The page may use the microphone (hold-to-speak); other requests keep WebKit's own answer.
  // Without the media-stream setting WebKit gives the page no getUserMedia at all.
  void attach_mic_permission() {
    if (view_ == nullptr) {
      append_mic_log("permission handler FAILED: the window has no web view");
      return;
    }
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    if (!webkit_settings_get_enable_media_stream(settings)) {
      append_mic_log("permission handler FAILED: this WebKit offers no media streams");
      return;
    }
    if (g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkShell::grant_microphone_permission),
                         nullptr) == 0) {
      append_mic_log("permission handler FAILED: the web view refused the permission-request handler");
      return;
    }
    append_mic_log("microphone permission handler attached");
  }

  void fit_into_work_area() {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    WindowSize inner = w > 0 && h > 0 ? WindowSize{w, h} : WindowSize{1080, 760};
    WindowSize outer = inner;
    WindowPoint work_pos{};
    WindowSize work_size{};
    if (gdk != nullptr) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      if (frame.width > 0 && frame.height > 0) outer = {frame.width, frame.height};
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk)) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        work_pos = {area.x, area.y};
        work_size = {std::max(0, area.width), std::max(0, area.height)};
      }
    }
    auto fit = fit_window(inner, outer, work_pos, work_size);
    if (!fit) return;
    append_app_log("window", fit->log);
    gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(fit->size.width),
                      static_cast<int>(fit->size.height));
    if (fit->position)
      gtk_window_move(GTK_WINDOW(window_), static_cast<int>(fit->position->x),
                      static_cast<int>(fit->position->y));
    else
      gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  }
  bool window_visible() const override { return visible_; }
  std::int64_t native_window_id() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return 0;
    return static_cast<std::int64_t>(gdk_x11_window_get_xid(gdk));
  }

  // Shell
  void hide_window() override {
    post_to_main([this] {
      gtk_widget_hide(window_);
      visible_ = false;
    });
  }
  void raise_window() override {
    post_to_main([this] {
      gtk_widget_show(window_);
      gtk_window_deiconify(GTK_WINDOW(window_));
      gtk_window_present(GTK_WINDOW(window_));
      visible_ = true;
    });
  }
  void emit(std::string_view event, std::string_view payload_json, std::function<void(bool)> done) override {
    std::string script = fmt::format("window.__quobelDeliver ? window.__quobelDeliver({}, {}) : 0",
                                     nlohmann_quote(event), payload_json);
    // Pages of the test page server hear it too; a listener on either side counts.
    bool served = page_server_emit(event, payload_json);
    post_to_main([this, script = std::move(script), done = std::move(done), served]() mutable {
      auto* keep = new std::function<void(bool)>(
          [done = std::move(done), served](bool listened) { done(listened || served); });
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                          &GtkShell::on_emitted, keep);
    });
  }
  void post_to_main(std::function<void()> work) override {
    auto* job = new std::function<void()>(std::move(work));
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::run_posted, job, nullptr);
  }
  void capture_window_jpeg(std::function<void(std::optional<std::string>)> done) override {
    post_to_main(
        [this, done = std::move(done)]() mutable { report::snapshot_web_view_jpeg(view_, std::move(done)); });
  }
  void exit_loop(int code) override {
    exit_code_ = code;
    gtk_main_quit();
  }
  std::optional<fs::path> resource_dir() const override {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path().parent_path() / "share" / "quobel";
  }

 private:
  // The app's own pages: what the asset table serves under our scheme.
  static bool is_app_page(std::string_view uri) { return uri.starts_with("quobel://app/"); }
  // What a frame of an app page may hold besides: a blank page and a page written by the app, at
  // a place of its own (a draft's in-page link).
  static bool is_blank_frame(std::string_view uri) {
    uri = uri.substr(0, uri.find('#'));
    return uri == "about:blank" || uri == "about:srcdoc";
  }
  // The app's one page, the window's start page (at any place of it): the main frame shows
  // nothing else of the app's, neither a page it does not have nor one of its scripts or pictures.
  static bool is_start_page(std::string_view uri) {
    std::string_view path = uri.substr(std::string_view("quobel://app").size());
    path = path.substr(0, path.find_first_of("?#"));
    return path.empty() || path == "/" || path == "/index.html";
  }

  // A fresh key for the page about to load; the page from before can no longer call with its own.
  void renew_load_key() {
    unsigned char bytes[16];
    if (!os_random_bytes(bytes, sizeof bytes)) {
      load_key_.clear();  // no key, no commands: a guessable one would let any script call
      append_app_log("window", "the random source is unavailable; the page gets no bridge");
    } else {
      load_key_.clear();
      for (unsigned char b : bytes) load_key_ += fmt::format("{:02x}", b);
    }
    webkit_user_content_manager_remove_all_scripts(content_);
    webkit_user_content_manager_add_script(content_, page_script_);
    std::string world = webkit_bridge_world_script(load_key_);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        world.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }

  // Every resource of another origin is refused before it loads, whatever a page or frame asks
  // for; the first page loads once the rule is in place. A draft's link passes, to be asked
  // about (and never loaded) below.
  void refuse_other_loads() {
    auto folder = client::private_folder();
    if (!folder) {
      append_app_log("window", fmt::format("no load filter: {}", folder.error().to_string()));
      webkit_web_view_load_uri(view_, kStartPage);
      return;
    }
    std::string store_dir = (*folder / "window-filter").string();
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_dir.c_str());
    static constexpr std::string_view kRules = R"([
      {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
      {"trigger": {"url-filter": "^quobel://app/"}, "action": {"type": "ignore-previous-rules"}},
      {"trigger": {"url-filter": "^blob:quobel://app/"}, "action": {"type": "ignore-previous-rules"}},
      {"trigger": {"url-filter": "^quobel://link/"}, "action": {"type": "ignore-previous-rules"}},
      {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}},
      {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}}
    ])";
    GBytes* rules = g_bytes_new_static(kRules.data(), kRules.size());
    webkit_user_content_filter_store_save(store, "app-pages-only", rules, nullptr, &GtkShell::on_filter_saved,
                                          this);
    g_bytes_unref(rules);
    g_object_unref(store);
  }

  static void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (filter != nullptr) {
      webkit_user_content_manager_add_filter(self->content_, filter);
      webkit_user_content_filter_unref(filter);
    } else {
      append_app_log("window",
                     fmt::format("no load filter: {}", error != nullptr ? error->message : "unknown"));
    }
    if (error != nullptr) g_error_free(error);
    webkit_web_view_load_uri(self->view_, kStartPage);
  }

  // The window shows the app's pages only. A page of the web that the person asked for by a
  // link opens in the person's browser; nothing else of the web is ever loaded here, and no
  // frame of a page (a draft's) is ever given one of the app's pages.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return refuse_app_page_in_frame(decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw != nullptr ? raw : "";
    if (uri.starts_with(kDraftLink)) {
      webkit_policy_decision_ignore(decision);
      // Only a press of the person's leads anywhere; the page reads where from the link.
      if (webkit_navigation_action_is_user_gesture(action)) self->deliver_to_page("review:link", uri);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_page(uri) && !is_start_page(uri)) {
      // Anything else of the app's (a page it does not have, a script, a picture) would leave the
      // window on an error page or a page without the app: it stays where it is.
      webkit_policy_decision_ignore(decision);
      append_app_log("window", fmt::format("the window shows no {:.200}; it stays where it was", uri));
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_page(uri) || is_blank_frame(uri))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // A web link the person pressed that no page pointed at a draft link of its own is never
    // opened from here: the page asks about it in its dialog, as about every link a round wrote.
    const bool pressed =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action);
    if (pressed && !review::review_web_refusal(uri, true)) {
      self->deliver_to_page("review:link", std::string(kDraftLink) + utils::percent_encode(uri));
      return TRUE;
    }
    append_app_log("window", fmt::format("refused to load {:.200} in the window", uri));
    return TRUE;
  }

  // The app's pages load in the main frame alone: a frame's document is a blank page or a draft.
  static gboolean refuse_app_page_in_frame(WebKitPolicyDecision* decision) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* raw = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (raw == nullptr || !is_app_page(raw)) return FALSE;
    webkit_policy_decision_ignore(decision);
    append_app_log("window", fmt::format("refused to load {:.200} into a frame", raw));
    return TRUE;
  }

  // An event for the window's own page only; the test page server's pages have their own links.
  void deliver_to_page(std::string_view event, std::string_view text) {
    std::string script = fmt::format("window.__quobelDeliver ? window.__quobelDeliver({}, {}) : 0",
                                     nlohmann_quote(event), nlohmann_quote(text));
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr,
                                        nullptr);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->renew_load_key();
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // Never left on a page of its own: whatever got here goes back to the app.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && is_app_page(uri)) return;
    append_app_log("window", fmt::format("the window left the app's pages ({:.200}); back to the start page",
                                         uri != nullptr ? uri : ""));
    webkit_web_view_load_uri(view, kStartPage);
  }

  // A page that could not be shown (a load that failed) never leaves the window on WebKit's
  // error page: the app's start page comes back instead. A load replaced by another, or one the
  // policy above stopped, is no failure of that kind.
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
      return FALSE;
    // The start page itself failing would only fail again.
    if (uri != nullptr && std::string_view(uri) == kStartPage) return FALSE;
    append_app_log("window",
                   fmt::format("the window could not show {:.200} ({}); back to the start page",
                               uri != nullptr ? uri : "", error != nullptr ? error->message : "unknown"));
    webkit_web_view_load_uri(view, kStartPage);
    return TRUE;
  }

  static std::string nlohmann_quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      if (static_cast<unsigned char>(c) < 0x20) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        continue;
      }
      out += c;
    }
    return out + "\"";
  }

  // The application's icon, carried in the asset table: every window's and the tray's picture.
  static void set_default_icon() {
    auto png = load_web_asset("/icon.png");
    if (!png) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) return;
    bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
    bool ok = gdk_pixbuf_loader_close(loader, nullptr) && written;
    if (ok)
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    g_object_unref(loader);
  }

  static gboolean grant_microphone_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
        webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
        !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean run_posted(gpointer data) {
    auto* job = static_cast<std::function<void()>*>(data);
    (*job)();
    delete job;
    return G_SOURCE_REMOVE;
  }

  static void on_emitted(GObject* object, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<std::function<void(bool)>*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
    bool listened = false;
    if (value != nullptr) {
      listened = jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
      g_object_unref(value);
    }
    if (error != nullptr) g_error_free(error);
    (*done)(listened);
    delete done;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    on_window_close(*static_cast<GtkShell*>(data));
    return TRUE;  // the shell never destroys the window on its own
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    // The app's files are under its own host alone; a draft's link address is never a file.
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_app_page(uri)) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the application",
                                  uri != nullptr ? uri : "");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string key = path != nullptr && *path != '\0' ? path : "/index.html";
    if (key == "/") key = "/index.html";
    auto body = load_web_asset(key);
    if (!body) {
      GError* error =
          g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the application", key.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_content_type(response, std::string(web_content_type(key)).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", web_content_policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    Invocation call;
    auto text_of = [&](const char* name) {
      std::string out;
      JSCValue* v = jsc_value_object_get_property(message, name);
      if (v != nullptr) {
        if (jsc_value_is_string(v)) {
          char* s = jsc_value_to_string(v);
          out = s;
          g_free(s);
        }
        g_object_unref(v);
      }
      return out;
    };
    // Only the app's page in the main frame may command the application: the handler is in the
    // bridge world of the top frame alone, and a call must carry this load's key besides.
    const char* uri = webkit_web_view_get_uri(self->view_);
    const std::string key = text_of("key");
    if (uri == nullptr || !is_app_page(uri) || self->load_key_.empty() || key != self->load_key_) {
      append_app_log("window", fmt::format("refused a command from outside the app's page ({})",
                                           uri == nullptr ? "no address" : uri));
      webkit_script_message_reply_return_error_message(reply, "this page may not call the application");
      return TRUE;
    }
    call.name = text_of("cmd");
    call.payload = text_of("payload");
    JSCValue* bytes = jsc_value_object_get_property(message, "bytes");
    call.bytes_payload = bytes != nullptr && jsc_value_to_boolean(bytes);
    if (bytes != nullptr) g_object_unref(bytes);

    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(message);
    g_object_ref(js);
    call.reply = Reply([self, reply, js](bool ok, std::string text) {
      self->post_to_main([reply, js, ok, text = std::move(text)] {
        if (ok) {
          JSCValue* value = jsc_value_new_string(js, text.c_str());
          webkit_script_message_reply_return_value(reply, value);
          g_object_unref(value);
        } else {
          webkit_script_message_reply_return_error_message(reply, text.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
    std::string name = call.name;
    Reply answer = call.reply;
    if (!dispatch_command(*self->options_.commands, *self, std::move(call)))
      answer.reject(command_not_found_text(name));
    return TRUE;
  }

  GtkShellOptions options_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitUserScript* page_script_ = nullptr;
  std::string load_key_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> visible_{false};
  int exit_code_ = 0;
};

bool init_gtk(int* argc, char*** argv) {
  return gtk_init_check(argc, argv) != FALSE;
}

int run_gtk_shell(const GtkShellOptions& options) {
  auto* shell = new GtkShell(options);  // lives for the process: threads may still post to it
  shell->build();
  return shell->run();
}

namespace {

struct QuitTriggers {
  Shell* shell = nullptr;
  void (*quit)(Shell&) = nullptr;
  void (*at_exit)() = nullptr;
  bool quitting = false;
};
QuitTriggers quit_triggers;

// Runs the quit once, whatever asked for it first.
void quit_once(std::string_view why) {
  if (quit_triggers.quitting) return;
  quit_triggers.quitting = true;
  append_app_log("tray", fmt::format("{} — quitting as the tray's Quit does", why));
  quit_triggers.quit(*quit_triggers.shell);
}

gboolean on_quit_signal(gpointer data) {
  int sig = GPOINTER_TO_INT(data);
  quit_once(fmt::format("{} received", sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT"));
  return G_SOURCE_CONTINUE;
}

// Xlib ends the process when this returns, and GDK's own handler exits without a word, which
// left the service we started running with nobody to stop it.
int on_display_lost(Display*) {
  static bool inside = false;
  if (inside) ::_exit(0);  // a step of the quit touched the dead display again
  inside = true;
  quit_once("the display connection was lost");
  if (quit_triggers.at_exit) quit_triggers.at_exit();
  ::_exit(0);
}

}  // namespace

void install_quit_triggers(Shell& shell, void (*quit)(Shell&), void (*at_exit)()) {
  quit_triggers.shell = &shell;
  quit_triggers.quit = quit;
  quit_triggers.at_exit = at_exit;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(sig, &on_quit_signal, GINT_TO_POINTER(sig));
  XSetIOErrorHandler(&on_display_lost);
}

void show_older_copy_dialog(const std::optional<std::string>& build) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  std::string app(kProductTitle);
  std::string title = fmt::format("An older copy of {} is still open", app);
  std::string body = fmt::format(
      "{} {} is still running and didn't quit when asked, so this newer copy can't start beside it. Quit it "
      "from its icon in the notification area, by the clock, then open {} again.",
      app, build.value_or(""), app);
  // Runs of white space (an empty version) become one blank.
  std::string tidy;
  for (char c : body) {
    bool blank = c == ' ' || c == '\t' || c == '\n';
    if (blank && (tidy.empty() || tidy.back() == ' ')) continue;
    tidy += blank ? ' ' : c;
  }
  while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                             "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", tidy.c_str());
  // The title on the window too, as a message box has it, so the window list names it.
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void show_unanswering_copy_dialog(std::uint32_t pid) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  const std::string app(kProductTitle);
  const std::string title = fmt::format("{} is already open but does not answer", app);
  const std::string body = fmt::format(
      "Another copy of {} (process {}) holds its place in this session but did not answer within 5 seconds, "
      "so this one cannot start beside it. Wait a moment and open {} again, or end that copy from the "
      "system monitor first.",
      app, pid, app);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                             "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void prepare_main_window(Shell& shell) {
  auto& gtk = static_cast<GtkShell&>(shell);
  gtk.set_title(std::string(kProductTitle).c_str());
  gtk.attach_mic_permission();
  gtk.fit_into_work_area();
}

}  // namespace tavrin::desktop
