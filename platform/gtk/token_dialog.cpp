/*
 * Shows a window that asks for a token and passes the typed text to the caller's callback, whether
 * Enter or the button submits it. The window can go before the object does: when the user closes
 * it, window_ becomes null and later status and busy calls do nothing. A dialog destroyed by its
 * owner closes its window without calling on_closed.
 */
#include "platform/gtk/token_dialog.h"

#include <gtk/gtk.h>

namespace sonalto::platform::gtk {
namespace {

class GtkTokenDialog final : public TokenDialog {
 public:
  explicit GtkTokenDialog(TokenDialogSpec spec) : spec_(std::move(spec)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
    // A height of -1 leaves the height to what the contents need.
    gtk_window_set_default_size(GTK_WINDOW(window_), 460, -1);
    gtk_container_set_border_width(GTK_CONTAINER(window_), 12);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    GtkWidget* text = gtk_label_new(spec_.text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    GtkWidget* link = gtk_link_button_new(spec_.link.c_str());
    gtk_widget_set_halign(link, GTK_ALIGN_START);
    entry_ = gtk_entry_new();
    // A token is a password: not shown to whoever looks at the screen.
    gtk_entry_set_visibility(GTK_ENTRY(entry_), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entry_), GTK_INPUT_PURPOSE_PASSWORD);
    button_ = gtk_button_new_with_label(spec_.button.c_str());
    gtk_widget_set_halign(button_, GTK_ALIGN_END);
    status_ = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(status_), 0);
    gtk_label_set_selectable(GTK_LABEL(status_), TRUE);
    for (GtkWidget* widget : {text, link, entry_, button_, status_})
      gtk_box_pack_start(GTK_BOX(box), widget, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    g_signal_connect(entry_, "activate", G_CALLBACK(on_submit), this);
    g_signal_connect(button_, "clicked", G_CALLBACK(on_submit), this);
    // The id is kept so that the destructor can take this one handler off again.
    destroy_handler_ = g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(entry_);
    gtk_window_present(GTK_WINDOW(window_));
  }

  ~GtkTokenDialog() override {
    if (!window_) return;
    // Disconnected first, or destroying the window would run on_destroy, and with it on_closed, on
    // an object already being destroyed.
    g_signal_handler_disconnect(window_, destroy_handler_);
    gtk_widget_destroy(window_);
  }
  GtkTokenDialog(const GtkTokenDialog&) = delete;
  GtkTokenDialog& operator=(const GtkTokenDialog&) = delete;

  void show_status(std::string_view text) override {
    // The label dies with the window, so window_ tells whether status_ still points at anything.
    if (window_) gtk_label_set_text(GTK_LABEL(status_), std::string(text).c_str());
  }
  void set_busy(bool busy) override {
    if (!window_) return;
    busy_ = busy;
    gtk_widget_set_sensitive(button_, !busy);
  }

 private:
  static void on_submit(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkTokenDialog*>(data);
    // The greyed-out button cannot be clicked, but Enter in the field still arrives here while
    // busy.
    if (self->busy_) return;
    self->spec_.on_submit(gtk_entry_get_text(GTK_ENTRY(self->entry_)));
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkTokenDialog*>(data);
    // Cleared before the callback, so a status or busy call made from on_closed finds no window.
    self->window_ = nullptr;
    if (self->spec_.on_closed) self->spec_.on_closed();
  }

  TokenDialogSpec spec_;
  GtkWidget* window_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* button_ = nullptr;
  GtkWidget* status_ = nullptr;
  gulong destroy_handler_ = 0;
  bool busy_ = false;
};

}  // namespace

std::unique_ptr<TokenDialog> GtkDialogs::open_token_dialog(TokenDialogSpec spec) {
  return std::make_unique<GtkTokenDialog>(std::move(spec));
}

}  // namespace sonalto::platform::gtk
