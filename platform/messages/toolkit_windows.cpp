/*
 * Acts on GTK's own widgets for two jobs: answering open modal dialogs with Cancel, and opening a
 * menu from its title. Both emit a GObject signal by name and leave the rest to GTK's handlers.
 * Cancelling first collects the dialogs, then answers them, because an answer can change the
 * window list.
 */
#include "platform/messages/toolkit_windows.h"

#include <dlfcn.h>
#include <glib-object.h>
#include <wx/menu.h>

#include <vector>

namespace kvs::platform {

namespace {

constexpr int kResponseCancel = -6;  // GTK_RESPONSE_CANCEL

// GTK is loaded with the toolkit; its window list is taken from there.
using ListToplevels = GList* (*)();

ListToplevels ToplevelLister() {
  static const auto lister = reinterpret_cast<ListToplevels>(dlsym(RTLD_DEFAULT, "gtk_window_list_toplevels"));
  return lister;
}

}  // namespace

int CancelToolkitDialogs() {
  const ListToplevels list = ToplevelLister();
  // The type has no number until GTK registers it, which happens before the first dialog exists,
  // so 0 means there is nothing to answer.
  const GType dialog_type = g_type_from_name("GtkDialog");
  if (list == nullptr || dialog_type == 0) return 0;
  // Held while answered: an answer may destroy a dialog.
  std::vector<GObject*> open;
  GList* windows = list();
  for (GList* w = windows; w != nullptr; w = w->next) {
    auto* object = static_cast<GObject*>(w->data);
    if (object == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(object, dialog_type)) continue;
    gboolean visible = FALSE;
    gboolean modal = FALSE;
    g_object_get(object, "visible", &visible, "modal", &modal, nullptr);
    if (visible && modal) open.push_back(static_cast<GObject*>(g_object_ref(object)));
  }
  // Frees the list's cells only; the windows in it belong to GTK.
  g_list_free(windows);
  for (GObject* dialog : open) {
    g_signal_emit_by_name(dialog, "response", kResponseCancel);
    g_object_unref(dialog);
  }
  return static_cast<int>(open.size());
}

bool OpenMenuBarMenu(wxMenu& menu) {
  auto* title = reinterpret_cast<GObject*>(menu.m_owner);
  if (title == nullptr || menu.GetMenuBar() == nullptr) return false;
  gboolean handled = FALSE;
  g_signal_emit_by_name(title, "mnemonic-activate", FALSE, &handled);
  return handled != FALSE;
}

}  // namespace kvs::platform
