/*
 * Shows a PDF in a GTK window with zoom, scrolling and printing. Everything works on one State
 * owned by PreviewWindow: window, header and key callbacks refer to it weakly, while the handlers
 * of the drawing area and its adjustments carry a bare pointer that relies on the window being
 * destroyed first. Input moves the adjustments or changes the PageColumn and queues a redraw, in
 * which DrawPages asks the column for the visible pages and RenderedPage for their pictures. GTK's
 * main context is run in slices by the process's event pump through RunToolkit. Every way of
 * closing ends in CloseWindow, which does its work once.
 */
#include "reportengine/delivery/preview/preview_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "reportengine/delivery/preview/page_column.h"

namespace qm::reportengine::preview {

namespace {

// A page rendered once is kept while the user looks around it; a long
// report scrolls without keeping its pages.
constexpr size_t kRenderedPagesKept = 6;
// The toolkit's pending work is let run in slices, so that a busy window
// never keeps the report's wait from its own checks.
constexpr int kIterationsPerPump = 64;

// One cached picture. The scale is in device pixels per point and is part of the key together with
// the page; the entry owns one reference to its surface.
struct Rendered {
  int page;
  double scale;
  cairo_surface_t* surface;
};

}  // namespace

// The widget pointers are borrowed: the widget tree owns them, and they dangle once CloseWindow
// has destroyed the window. Code that may run after that has to look at `open` first.
struct PreviewWindow::State {
  PrintAction onPrint;
  std::function<void()> onClose;
  bool open = false;
  bool printing = false;

  PopplerDocument* document = nullptr;
  // Stands until a document is loaded: no pages, but a page size above zero, so that the scale can
  // still be worked out.
  PageColumn column{0, 1, 1};
  std::vector<Rendered> rendered;

  GtkWindow* window = nullptr;
  GtkWidget* area = nullptr;
  GtkAdjustment* vertical = nullptr;
  GtkAdjustment* horizontal = nullptr;
  GtkWidget* sideways = nullptr;  // the horizontal scroll bar, shown when needed
  GtkWidget* counter = nullptr;
  GtkWidget* zoomLabel = nullptr;
  GtkWidget* printButton = nullptr;
  GtkWidget* spinner = nullptr;
  GtkWidget* status = nullptr;
  GtkWidget* infoBar = nullptr;
  GtkWidget* infoLabel = nullptr;
  int pumpSource = 0;
  guint hangupSource = 0;
  guint positionSource = 0;  // the counter's update, due when idle

  ~State() {
    ForgetRendered();
    if (document != nullptr) g_object_unref(document);
  }
  void ForgetRendered() {
    for (auto& page : rendered) cairo_surface_destroy(page.surface);
    rendered.clear();
  }
};

namespace {

using State = PreviewWindow::State;

// ------------------------------------------------------------ the pages

cairo_surface_t* RenderedPage(State& state, int index, int deviceScale) {
  // The monitor's factor is part of the scale: 1.25 pixels per point on a display of factor 2
  // renders at 2.5. A window moved to a display of another factor therefore misses the cache and
  // is rendered afresh.
  const double scale = state.column.Scale() * deviceScale;
  // Comparing the doubles exactly is enough, because an unchanged zoom and view give the very same
  // product. A miss would only cost another rendering.
  for (const auto& page : state.rendered)
    if (page.page == index && page.scale == scale) return page.surface;
  PopplerPage* page = poppler_document_get_page(state.document, index);
  if (page == nullptr) return nullptr;
  // Adding 0.5 rounds to the nearest pixel: a height of 841.89 points at 2.5 is 2104.725 and
  // becomes 2105.
  const int width = static_cast<int>(state.column.PageWidth() * deviceScale + 0.5);
  const int height = static_cast<int>(state.column.PageHeight() * deviceScale + 0.5);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // The page draws only its own marks and a new surface starts out black, so the paper has to be
  // painted first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  poppler_page_render(page, cr);
  cairo_destroy(cr);
  g_object_unref(page);
  // Set only after rendering, since `scale` already contains the factor and it would otherwise
  // count twice. From here on the surface measures its size divided by the factor, which is what
  // DrawPages needs to place it in widget pixels.
  cairo_surface_set_device_scale(surface, deviceScale, deviceScale);
  // The entry rendered longest ago goes, whether or not it was used since: after pages 0 to 5,
  // page 6 drives out page 0.
  if (state.rendered.size() >= kRenderedPagesKept) {
    cairo_surface_destroy(state.rendered.front().surface);
    state.rendered.erase(state.rendered.begin());
  }
  state.rendered.push_back(Rendered{index, scale, surface});
  return surface;
}

void DrawPages(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data) {
  State& state = *static_cast<State*>(data);
  // The size being drawn is handed to the column before anything is asked of it, as the fitting
  // zooms depend on it.
  state.column.SetView(width, height);
  cairo_set_source_rgb(cr, 0.44, 0.45, 0.47);
  cairo_paint(cr);
  if (state.document == nullptr) return;
  const double top = gtk_adjustment_get_value(state.vertical);
  const double pageWidth = state.column.PageWidth();
  // A page that fits with its gaps is centred: 800 wide in a view of 860 starts at 30. A wider one
  // starts at the gap less the sideways scroll, so 50 scrolled puts it at -38.
  const double left = pageWidth + 2 * PageColumn::kGap <= width
                          ? (width - pageWidth) / 2
                          : PageColumn::kGap - gtk_adjustment_get_value(state.horizontal);
  const int deviceScale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
  const auto visible = state.column.Visible(top);
  // Without pages the range is 0 to -1 and the loop does not run.
  for (int32_t index = visible.first; index <= visible.last; ++index) {
    const double y = state.column.PageTop(index) - top;
    // The shadow goes down first, two pixels right and below, so that the page covers all but its
    // edge.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_rectangle(cr, left + 2, y + 2, pageWidth, state.column.PageHeight());
    cairo_fill(cr);
    if (cairo_surface_t* page = RenderedPage(state, index, deviceScale)) {
      cairo_set_source_surface(cr, page, left, y);
      cairo_paint(cr);
    }
  }
}

// ------------------------------------------------------------ scrolling and zoom

void ShowPosition(State& state) {
  const int32_t current = state.column.Current(gtk_adjustment_get_value(state.vertical));
  char text[64];
  std::snprintf(text, sizeof text, "Page %d of %d", current + 1, state.column.Pages());
  gtk_label_set_text(GTK_LABEL(state.counter), text);
  // The scale is in pixels per point, 72 points to the inch, and the label counts 96 pixels to the
  // inch as full size: a scale of 4/3 reads 100%, the largest scale of 4 reads 300%.
  std::snprintf(text, sizeof text, "%d%%",
                static_cast<int>(state.column.Scale() * 72.0 / 96.0 * 100.0 + 0.5));
  gtk_label_set_text(GTK_LABEL(state.zoomLabel), text);
  gtk_widget_set_visible(state.sideways,
                         state.column.TotalWidth() > gtk_widget_get_width(state.area));
}

gboolean ShowPositionLater(gpointer data);

void QueueShowPosition(State& state) {
  // One update is enough however many scroll steps arrive before the toolkit is idle. Nothing is
  // queued for a closed window, because CloseWindow has already cancelled the source that carries
  // this bare State pointer.
  if (state.positionSource == 0 && state.open)
    state.positionSource = g_idle_add(ShowPositionLater, &state);
}

// The scroll bars follow the column's size; a change of zoom keeps the
// same place of the document at the top.
void FitAdjustments(State& state, double fraction) {
  const double width = gtk_widget_get_width(state.area);
  const double height = gtk_widget_get_height(state.area);
  // Before the first layout the widget has no size; the column then keeps the view it had.
  if (width > 0 && height > 0) state.column.SetView(width, height);
  // Read after SetView, since under a fitting zoom the new view changes the scale and with it the
  // height.
  const double total = state.column.TotalHeight();
  // A fraction of 0.5 in a column of 10000 pixels puts 5000 at the top. The adjustment itself
  // holds the value between 0 and the total less one view, and its page step of 0.9 views is what
  // ScrollBy uses.
  gtk_adjustment_configure(state.vertical, fraction * total, 0, total, 48, height * 0.9, height);
  const double wide = state.column.TotalWidth();
  gtk_adjustment_configure(state.horizontal, gtk_adjustment_get_value(state.horizontal), 0,
                           std::max(wide, width), 48, width * 0.9, width);
  QueueShowPosition(state);
  gtk_widget_queue_draw(state.area);
}

// Measured against the adjustment's upper end, which is still the total of the last
// FitAdjustments, even when the column has already been given a new view.
double PositionFraction(const State& state) {
  const double total = gtk_adjustment_get_upper(state.vertical);
  return total > 0 ? gtk_adjustment_get_value(state.vertical) / total : 0;
}

// The order matters: the fraction belongs to the old layout and must be taken before the change,
// and the adjustments can be fitted only after it. Pictures of the old scale are dropped at once,
// as they would only take up places in the cache.
void ApplyZoom(State& state, void (*change)(PageColumn&)) {
  const double fraction = PositionFraction(state);
  change(state.column);
  state.ForgetRendered();
  FitAdjustments(state, fraction);
}

void OnResize(GtkDrawingArea*, int, int, gpointer data) {
  State& state = *static_cast<State*>(data);
  // The empty change leaves the zoom as it is, but runs the same steps: a fitting zoom gets its
  // new scale, and a fixed one its new scroll range.
  ApplyZoom(state, [](PageColumn&) {});
}

// Labels change their size: changed while the window is being laid out they
// would leave the header bar without its place, so they change just after.
gboolean ShowPositionLater(gpointer data) {
  State& state = *static_cast<State*>(data);
  // Cleared first, because the source ends with this call: CloseWindow must not remove an id that
  // is gone, and a later scroll must be able to queue again.
  state.positionSource = 0;
  ShowPosition(state);
  return G_SOURCE_REMOVE;
}

void OnScrolled(GtkAdjustment*, gpointer data) {
  State& state = *static_cast<State*>(data);
  QueueShowPosition(state);
  gtk_widget_queue_draw(state.area);
}

gboolean OnWheel(GtkEventControllerScroll*, double dx, double dy, gpointer data) {
  State& state = *static_cast<State*>(data);
  // One unit of the wheel moves 60 pixels. The adjustments stop at their ends by themselves, and a
  // changed value reaches OnScrolled, which redraws.
  gtk_adjustment_set_value(state.vertical, gtk_adjustment_get_value(state.vertical) + dy * 60);
  gtk_adjustment_set_value(state.horizontal, gtk_adjustment_get_value(state.horizontal) + dx * 60);
  return TRUE;
}

void ScrollBy(State& state, double pages) {
  // The page increment is nine tenths of the view, so in a view of 1000 pixels a step of 900
  // leaves 100 of the old text in sight.
  const double step = pages * gtk_adjustment_get_page_increment(state.vertical);
  gtk_adjustment_set_value(state.vertical, gtk_adjustment_get_value(state.vertical) + step);
}

// ------------------------------------------------------------ print and close

void CloseWindow(State& state);

void ShowFailure(State& state, const std::string& failure) {
  gtk_label_set_text(GTK_LABEL(state.infoLabel), failure.c_str());
  gtk_widget_set_visible(state.infoBar, TRUE);
}

void RunPrint(const std::shared_ptr<State>& held) {
  State& state = *held;
  // The toolkit runs during printing, so a second click or Ctrl+P can arrive here before the first
  // has returned; `printing` turns it away.
  if (!state.open || state.printing || !state.onPrint) return;
  state.printing = true;
  gtk_widget_set_visible(state.infoBar, FALSE);
  gtk_widget_set_sensitive(state.printButton, FALSE);
  gtk_label_set_text(GTK_LABEL(state.status), "Printing…");
  gtk_spinner_start(GTK_SPINNER(state.spinner));
  // The print run lets the toolkit's events run while it works: the window
  // may be closed meanwhile, and must then be left alone.
  PreviewWindow::PrintAction print = state.onPrint;
  // The local copy is what runs: CloseWindow clears state.onPrint, which would otherwise destroy
  // the function while it is still at work.
  const std::optional<std::string> failure = print();
  state.printing = false;
  if (!state.open) return;
  gtk_spinner_stop(GTK_SPINNER(state.spinner));
  gtk_widget_set_sensitive(state.printButton, TRUE);
  gtk_label_set_text(GTK_LABEL(state.status), failure ? "" : "Sent to the printer");
  if (failure) ShowFailure(state, *failure);
}

// Holds the state for the length of a callback, which may close the window.
std::shared_ptr<State> Held(gpointer data) {
  // Gives null once the State is gone, and the callback then does nothing.
  return static_cast<std::weak_ptr<State>*>(data)->lock();
}

void OnPrintClicked(GtkButton*, gpointer data) {
  if (auto state = Held(data)) RunPrint(state);
}

void OnCloseClicked(GtkButton*, gpointer data) {
  if (auto state = Held(data)) CloseWindow(*state);
}

gboolean OnCloseRequest(GtkWindow*, gpointer data) {
  if (auto state = Held(data)) CloseWindow(*state);
  // TRUE keeps GTK from its own handling of the request, which would destroy the window that
  // CloseWindow has already destroyed.
  return TRUE;
}

// GLib calls this from the main context and not inside the signal handler, so it may destroy
// widgets. CloseWindow removes this source itself, and the answer given here then no longer
// matters.
gboolean OnHangup(gpointer data) {
  if (auto state = Held(data)) CloseWindow(*state);
  return G_SOURCE_CONTINUE;
}

void OnInfoResponse(GtkInfoBar* bar, int, gpointer) {
  gtk_widget_set_visible(GTK_WIDGET(bar), FALSE);
}

// ------------------------------------------------------------ keys

enum class Key {
  Print,
  Close,
  ZoomIn,
  ZoomOut,
  Actual,
  FitWidth,
  FitPage,
  PageDown,
  PageUp,
  Home,
  End
};

// `triggers` is in GTK's trigger syntax, where "|" separates alternatives: "Escape|<Control>w"
// closes on either.
struct Binding {
  const char* triggers;
  Key key;
};

constexpr Binding kBindings[] = {
    {"<Control>p", Key::Print},
    {"Escape|<Control>w", Key::Close},
    {"<Control>plus|<Control>equal|<Control>KP_Add", Key::ZoomIn},
    {"<Control>minus|<Control>KP_Subtract", Key::ZoomOut},
    {"<Control>0", Key::Actual},
    {"<Control>1", Key::FitWidth},
    {"<Control>2", Key::FitPage},
    {"Page_Down|space", Key::PageDown},
    {"Page_Up|<Shift>space", Key::PageUp},
    {"Home", Key::Home},
    {"End", Key::End},
};

// The data of one shortcut or icon button. Each has its own copy, freed by the destroy function
// registered with it, and its weak reference does not keep the State alive after the window's
// owner lets go.
struct KeyAction {
  std::weak_ptr<State> state;
  Key key;
};

// The common end of keyboard shortcuts and icon buttons. The caller's shared pointer keeps the
// State alive throughout, even when printing or closing makes the owner drop the PreviewWindow.
void RunKey(const std::shared_ptr<State>& held, Key key) {
  State& state = *held;
  switch (key) {
    case Key::Print:
      RunPrint(held);
      break;
    case Key::Close:
      CloseWindow(state);
      break;
    case Key::ZoomIn:
      ApplyZoom(state, [](PageColumn& c) { c.ZoomIn(); });
      break;
    case Key::ZoomOut:
      ApplyZoom(state, [](PageColumn& c) { c.ZoomOut(); });
      break;
    case Key::Actual:
      // 100% is the page at its printed size on a screen of 96 pixels an inch.
      ApplyZoom(state, [](PageColumn& c) { c.SetZoom(Zoom::Fixed, 96.0 / 72.0); });
      break;
    case Key::FitWidth:
      ApplyZoom(state, [](PageColumn& c) { c.SetZoom(Zoom::FitWidth); });
      break;
    case Key::FitPage:
      ApplyZoom(state, [](PageColumn& c) { c.SetZoom(Zoom::FitPage); });
      break;
    case Key::PageDown:
      ScrollBy(state, 1);
      break;
    case Key::PageUp:
      ScrollBy(state, -1);
      break;
    case Key::Home:
      gtk_adjustment_set_value(state.vertical, 0);
      break;
    case Key::End:
      // The adjustment cuts this down to the last full view: with a column of 5000 and a view of
      // 900 it lands on 4100.
      gtk_adjustment_set_value(state.vertical, gtk_adjustment_get_upper(state.vertical));
      break;
  }
}

gboolean OnKey(GtkWidget*, GVariant*, gpointer data) {
  auto* action = static_cast<KeyAction*>(data);
  if (auto state = action->state.lock()) RunKey(state, action->key);
  // The key counts as handled even when the State is gone, so it goes no further.
  return TRUE;
}

void BindKeys(GtkWindow* window, const std::shared_ptr<State>& state) {
  GtkEventController* keys = gtk_shortcut_controller_new();
  for (const Binding& binding : kBindings) {
    auto* action = new KeyAction{state, binding.key};
    // Ownership passes upwards: the shortcut takes the trigger and the action, the controller
    // takes the shortcut and the window takes the controller. Destroying the window thus frees
    // every KeyAction, and nothing here may be released by hand.
    GtkShortcut* shortcut = gtk_shortcut_new(
        gtk_shortcut_trigger_parse_string(binding.triggers),
        gtk_callback_action_new(OnKey, action,
                                [](gpointer data) { delete static_cast<KeyAction*>(data); }));
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys), shortcut);
  }
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

// ------------------------------------------------------------ building the window

GtkWidget* IconButton(const char* icon, const char* tip, const std::shared_ptr<State>& state,
                      Key key) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  gtk_widget_set_tooltip_text(button, tip);
  // Freed by the closure's destroy notice when the signal connection goes, so the button needs no
  // clean-up elsewhere.
  auto* action = new KeyAction{state, key};
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* pressed = static_cast<KeyAction*>(data);
        if (auto held = pressed->state.lock()) RunKey(held, pressed->key);
      }),
      action, [](gpointer data, GClosure*) { delete static_cast<KeyAction*>(data); },
      GConnectFlags{});
  return button;
}

// The weak reference the window's signals carry, freed with the window.
gpointer WeakData(GtkWindow* window, const std::shared_ptr<State>& state) {
  auto* weak = new std::weak_ptr<State>(state);
  // Tying it to the window means that whatever is not a part of the window but carries this
  // pointer, like the hangup source, has to be removed before the window is destroyed.
  g_object_set_data_full(G_OBJECT(window), "quillmoor-state", weak,
                         [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  return weak;
}

// Fills in the header widgets that ShowPosition and RunPrint use later, so it must run before
// either. `state` and `held` are the same object; `held` is needed to give each icon button a weak
// reference of its own.
GtkWidget* HeaderBar(State& state, const std::string& title, gpointer weak,
                     const std::shared_ptr<State>& held) {
  GtkWidget* header = gtk_header_bar_new();

  GtkWidget* print = gtk_button_new();
  GtkWidget* printContent = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(printContent), gtk_image_new_from_icon_name("document-print-symbolic"));
  gtk_box_append(GTK_BOX(printContent), gtk_label_new_with_mnemonic("_Print"));
  gtk_button_set_child(GTK_BUTTON(print), printContent);
  gtk_widget_set_tooltip_text(print, "Print the report (Ctrl+P)");
  g_signal_connect(print, "clicked", G_CALLBACK(OnPrintClicked), weak);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), print);
  state.printButton = print;
  state.spinner = gtk_spinner_new();
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), state.spinner);
  state.status = gtk_label_new("");
  gtk_widget_add_css_class(state.status, "dim-label");
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), state.status);

  GtkWidget* titles = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(titles, GTK_ALIGN_CENTER);
  GtkWidget* name = gtk_label_new(title.c_str());
  gtk_widget_add_css_class(name, "title");
  state.counter = gtk_label_new("");
  gtk_widget_add_css_class(state.counter, "subtitle");
  gtk_box_append(GTK_BOX(titles), name);
  gtk_box_append(GTK_BOX(titles), state.counter);
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), titles);

  GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
  gtk_widget_set_tooltip_text(close, "Close the preview (Escape)");
  g_signal_connect(close, "clicked", G_CALLBACK(OnCloseClicked), weak);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), close);

  GtkWidget* zoom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(zoom, "linked");
  gtk_box_append(GTK_BOX(zoom),
                 IconButton("zoom-out-symbolic", "Smaller (Ctrl+minus)", held, Key::ZoomOut));
  state.zoomLabel = gtk_label_new("");
  // A minimum width keeps the neighbouring buttons in place when the text goes from "99%" to
  // "100%".
  gtk_widget_set_size_request(state.zoomLabel, 56, -1);
  gtk_box_append(GTK_BOX(zoom), state.zoomLabel);
  gtk_box_append(GTK_BOX(zoom),
                 IconButton("zoom-in-symbolic", "Larger (Ctrl+plus)", held, Key::ZoomIn));
  gtk_box_append(GTK_BOX(zoom), IconButton("zoom-fit-best-symbolic", "Fit the width (Ctrl+1)", held,
                                           Key::FitWidth));
  gtk_box_append(GTK_BOX(zoom), IconButton("view-fullscreen-symbolic", "Fit the page (Ctrl+2)",
                                           held, Key::FitPage));
  gtk_box_append(GTK_BOX(zoom),
                 IconButton("zoom-original-symbolic", "Actual size (Ctrl+0)", held, Key::Actual));
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), zoom);
  return header;
}

GtkWidget* PageArea(State& state) {
  // These ranges only hold until the first resize, when FitAdjustments puts in the real ones.
  state.vertical = gtk_adjustment_new(0, 0, 1, 48, 400, 400);
  state.horizontal = gtk_adjustment_new(0, 0, 1, 48, 400, 400);
  state.area = gtk_drawing_area_new();
  gtk_widget_set_hexpand(state.area, TRUE);
  gtk_widget_set_vexpand(state.area, TRUE);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(state.area), DrawPages, &state, nullptr);
  g_signal_connect(state.area, "resize", G_CALLBACK(OnResize), &state);
  g_signal_connect(state.vertical, "value-changed", G_CALLBACK(OnScrolled), &state);
  g_signal_connect(state.horizontal, "value-changed", G_CALLBACK(OnScrolled), &state);
  GtkEventController* wheel =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(wheel, "scroll", G_CALLBACK(OnWheel), &state);
  gtk_widget_add_controller(state.area, wheel);

  // The scroll bars share their adjustments with the wheel, the keys and DrawPages, so a move by
  // any of them shows in all the others without further code.
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_attach(GTK_GRID(grid), state.area, 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, state.vertical), 1, 0,
                  1, 1);
  state.sideways = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, state.horizontal);
  gtk_grid_attach(GTK_GRID(grid), state.sideways, 0, 1, 1, 1);
  return grid;
}

GtkWidget* InfoBar(State& state) {
  state.infoBar = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(state.infoBar), GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(state.infoBar), TRUE);
  state.infoLabel = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(state.infoLabel), TRUE);
  gtk_label_set_xalign(GTK_LABEL(state.infoLabel), 0);
  gtk_info_bar_add_child(GTK_INFO_BAR(state.infoBar), state.infoLabel);
  // Closing the bar only hides it, so ShowFailure can fill the same bar again after a later print.
  g_signal_connect(state.infoBar, "response", G_CALLBACK(OnInfoResponse), nullptr);
  gtk_widget_set_visible(state.infoBar, FALSE);
  return state.infoBar;
}

// The toolkit's pending work, run from the process's pump.
void RunToolkit() {
  // The pending check and the FALSE keep this from ever waiting for an event. With more than 64
  // events due, the rest stay for the next call.
  for (int i = 0; i < kIterationsPerPump && g_main_context_pending(nullptr); ++i)
    g_main_context_iteration(nullptr, FALSE);
}

void CloseWindow(State& state) {
  if (!state.open) return;
  // Cleared before anything else: destroying the window and running the toolkit below can lead
  // back here, and the second call must return at once.
  state.open = false;
  // Both sources go before the window does. The hangup source carries the weak pointer that is
  // freed with the window, and the position update would write to labels that no longer exist.
  for (guint* source : {&state.hangupSource, &state.positionSource}) {
    if (*source != 0) g_source_remove(*source);
    *source = 0;
  }
  if (state.window != nullptr) gtk_window_destroy(state.window);
  state.window = nullptr;
  // Let the window go from the screen before the program goes on.
  RunToolkit();
  platform::Events().RemoveSource(state.pumpSource);
  // Moved into a local so that the function outlives the State if it destroys the PreviewWindow.
  // It is called last, and nothing touches `state` after it.
  std::function<void()> onClose = std::move(state.onClose);
  state.onPrint = nullptr;
  if (onClose) onClose();
}

}  // namespace

bool PreviewWindow::DisplayAvailable() {
  // Worked out once per process; later changes to the environment are not seen. An empty variable
  // counts as unset, and GTK is tried only when at least one of the two names a display.
  static const bool available = [] {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if ((wayland == nullptr || *wayland == '\0') && (x11 == nullptr || *x11 == '\0')) return false;
    return gtk_init_check() == TRUE;
  }();
  return available;
}

PreviewWindow::PreviewWindow(const std::string& pdfPath, const std::string& title,
                             PrintAction onPrint, std::function<void()> onClose)
    : state_(std::make_shared<State>()) {
  State& state = *state_;
  state.onPrint = std::move(onPrint);
  state.onClose = std::move(onClose);

  GError* error = nullptr;
  // A path that cannot be turned into a URI sets `error` and skips poppler, so the one report
  // below serves both failures. The window still opens, with no document and a count of 0 pages.
  gchar* uri = g_filename_to_uri(pdfPath.c_str(), nullptr, &error);
  if (uri != nullptr) state.document = poppler_document_new_from_file(uri, nullptr, &error);
  g_free(uri);
  if (error != nullptr) {
    std::fprintf(stderr, "quillmoor: the preview cannot show %s: %s\n", pdfPath.c_str(),
                 error->message);
    g_error_free(error);
  }
  int32_t pages = 0;
  if (state.document != nullptr) {
    pages = poppler_document_get_n_pages(state.document);
    // These hold only if the first page cannot be fetched. Otherwise its size replaces them and is
    // used for every page of the column.
    double width = 595.276, height = 841.89;
    if (PopplerPage* first = poppler_document_get_page(state.document, 0)) {
      poppler_page_get_size(first, &width, &height);
      g_object_unref(first);
    }
    state.column = PageColumn(pages, width, height);
  }

  const std::string windowTitle =
      title + " — " + std::to_string(pages) + (pages == 1 ? " page" : " pages");
  state.window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_title(state.window, windowTitle.c_str());
  gtk_window_set_default_size(state.window, 860, 1000);
  gpointer weak = WeakData(state.window, state_);
  gtk_window_set_titlebar(state.window, HeaderBar(state, windowTitle, weak, state_));
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), InfoBar(state));
  gtk_box_append(GTK_BOX(content), PageArea(state));
  gtk_window_set_child(state.window, content);
  g_signal_connect(state.window, "close-request", G_CALLBACK(OnCloseRequest), weak);
  BindKeys(state.window, state_);
  // A closed terminal ends the preview as Close does.
  state.hangupSource = g_unix_signal_add(SIGHUP, OnHangup, weak);

  // Set once all widgets exist; until now QueueShowPosition and CloseWindow have had no effect.
  state.open = true;
  state.pumpSource = platform::Events().AddSource(RunToolkit);
  // The labels can be set directly here, as the window is not yet being laid out.
  ShowPosition(state);
  gtk_window_present(state.window);
}

PreviewWindow::~PreviewWindow() {
  // An owner that is destroying the preview is not called back. If the window was closed earlier,
  // CloseWindow returns at once.
  state_->onClose = nullptr;
  CloseWindow(*state_);
}

// May be called again after closing: onClose runs at most once.
void PreviewWindow::Close() { CloseWindow(*state_); }

bool PreviewWindow::IsOpen() const { return state_->open; }

}  // namespace qm::reportengine::preview
