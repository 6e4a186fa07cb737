/*
 * Builds the main window's controls once, from the constructor, and later sizes and places the
 * window on a screen. init_ui stacks the sections: job bar, general settings, discovery row and
 * upload section share one scrolling widget, while log, progress and buttons go below it. The
 * section builders store their controls in the members that the getters hand out, and the order of
 * the calls is the order on screen. Widgets are created without a parent and get one from the
 * layout they are added to. place_window then chooses between the full size and a smaller window
 * whose settings scroll.
 */
#include "gui/WindowLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "gui/BoundedSpinBox.h"
#include "gui/LogPane.h"
#include "gui/ProgressPanel.h"
#include "gui/SettingsScroll.h"
#include "gui/ToolTip.h"
#include "gui/WindowStyle.h"
#include "job/JobRules.h"

namespace quarn::gui {

namespace {

// Each entry of the advanced settings sits indented under its switch.
const QMargins kIndented(20, 0, 0, 5);

const char* const kContentSelectorHelp =
    "Enter CSS selectors for content areas to crawl.\n"
    "Format: area_name:selector1,selector2\n"
    "Examples:\n"
    "main:#content,.main-content\n"
    "article:.article,.page-content\n"
    "sidebar:#sidebar,.nav-menu";

const char* const kExcludePatternHelp =
    "Enter URL patterns to exclude from crawling. Patterns are matched as-is.\n"
    "Examples:\n"
    "/admin/*\n"
    "/private/*\n"
    "/api/*\n"
    "/login\n"
    "/logout";

// Rounds towards minus infinity, so a window larger than the screen sits symmetrically above
// and left of it.
int floor_half(int value) {
  // Plain integer division rounds towards zero and would give -2 for -5; this gives -((5 + 1) / 2)
  // = -3.
  return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// The default font is looked up at each call, not once at program start, when no application
// object exists yet.
QLabel* make_label(const QString& text, QFont font = WindowStyle::label_font()) {
  auto* label = new QLabel(text);
  label->setFont(font);
  WindowStyle::paint_background(label);
  return label;
}

QFrame* make_frame() {
  auto* frame = new QFrame();
  WindowStyle::paint_background(frame);
  return frame;
}

QCheckBox* make_check(const QString& text, bool checked) {
  auto* check = new QCheckBox(text);
  check->setFont(WindowStyle::label_font());
  check->setChecked(checked);
  return check;
}

// A widget placed with space around it towards its neighbours; the space shows the parent's
// background.
QWidget* with_outer_margin(QWidget* inner, QMargins margins, Qt::Alignment alignment = {}) {
  auto* outer = new QWidget();
  auto* layout = new QVBoxLayout(outer);
  layout->setContentsMargins(margins);
  layout->setSpacing(0);
  // With no alignment the widget fills the space inside the margins. Qt::AlignLeft keeps a check
  // box at its own width, so its hover help does not react over the empty rest of the row.
  layout->addWidget(inner, 0, alignment);
  return outer;
}

// A caption wrapped at `wrap_width` pixels: as wide as its text up to that width, and as high
// as its wrapped lines, so that no line is cut off whatever the layout around it does.
QLabel* make_wrapped_label(const QString& text, int wrap_width) {
  QLabel* label = make_label(text);
  label->setWordWrap(true);
  // The extra pixel keeps a caption that fits on one line from wrapping at its exact width. With a
  // wrap width of 400, a text 250 pixels wide gets 251, and one 520 pixels wide gets 400 and
  // wraps.
  int width = std::min(wrap_width, label->fontMetrics().horizontalAdvance(text) + 1);
  // The height follows from the final width, font and word wrap, so all three are settled before
  // this line.
  label->setFixedSize(width, label->heightForWidth(width));
  return label;
}

QPlainTextEdit* make_text_field(int lines, std::optional<QFont> font = std::nullopt) {
  auto* field = new QPlainTextEdit();
  if (font) field->setFont(*font);
  // Tab moves on to the next control instead of typing a tab character, so the keyboard can leave
  // the field.
  field->setTabChangesFocus(true);
  // Frame and document margin count twice, for top and bottom: a frame of 1 and a margin of 4 add
  // 2 * (1 + 4) = 10 pixels. The font is set before anything is measured, because the height is
  // given in lines of text.
  int margins = 2 * (field->frameWidth() + static_cast<int>(field->document()->documentMargin()));
  field->setFixedHeight(WindowStyle::text_height(field, lines) + margins);
  return field;
}

QPushButton* make_large_button(const QString& text) {
  auto* button = new QPushButton(text);
  // Set before sizeHint is read below, since the hint depends on the font.
  button->setFont(WindowStyle::large_button_font());
  // Ten pixels of extra height above and below the text.
  button->setFixedHeight(button->sizeHint().height() + 20);
  return button;
}

QPushButton* make_small_button(const QString& text) {
  auto* button = new QPushButton(text);
  button->setFont(WindowStyle::small_button_font());
  // A short caption such as "Save" still gets the width that text_width gives for 7; a longer
  // caption keeps its own size hint.
  button->setFixedWidth(std::max(button->sizeHint().width(), WindowStyle::text_width(button, 7)));
  return button;
}

}  // namespace

WindowLayout::WindowLayout(QMainWindow& root) : root_(root) {
  root_.setWindowTitle("Quarn Web Indexer");
  root_.resize(kWidth, kHeight);
  // The window cannot be made smaller than its full size until place_window lowers this minimum
  // for a small screen.
  root_.setMinimumSize(kWidth, kHeight);
  init_ui();
}

void WindowLayout::init_ui() {
  auto* main_container = new QWidget();
  WindowStyle::paint_background(main_container);
  auto* main = new QVBoxLayout(main_container);
  main->setContentsMargins(10, 10, 10, 10);
  main->setSpacing(0);
  root_.setCentralWidget(main_container);

  // The settings scroll when the screen is too small for all of them; the log and the
  // buttons below them stay in view.
  auto* settings = new QWidget();
  WindowStyle::paint_background(settings);
  auto* settings_layout = new QVBoxLayout(settings);
  settings_layout->setContentsMargins(0, 0, 0, 0);
  settings_layout->setSpacing(0);
  create_job_bar(settings_layout);
  create_general_settings(settings_layout);
  create_discovery_mode_checkbox(settings_layout);
  create_upload_data_section(settings_layout);
  // Takes up spare height inside the scrolling part, so the sections stay together at the top,
  // also while the upload section is hidden.
  settings_layout->addStretch(1);
  settings_scroll_ = new SettingsScroll(settings);
  main->addWidget(settings_scroll_);

  create_logging_section(main);
  create_progress_section(main);
  create_start_button(main);
}

// The saved jobs: which one the fields hold, whether they were changed since, and its options.
void WindowLayout::create_job_bar(QVBoxLayout* main) {
  QFrame* bar = make_frame();
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(10, 5, 10, 5);
  layout->setSpacing(6);
  QLabel* caption = make_label("Job:");
  layout->addWidget(caption);
  job_picker_ = new QComboBox();
  job_picker_->setMinimumContentsLength(18);
  // Ties the width to the 18 characters set above and not to the longest entry, so a long job name
  // cannot widen the bar.
  job_picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  job_picker_->setAccessibleName("Saved job");
  caption->setBuddy(job_picker_);
  add_tooltip(job_picker_, "The saved job whose settings the fields hold");
  layout->addWidget(job_picker_);
  unsaved_label_ = make_label("(unsaved changes)");
  unsaved_label_->setAccessibleName("The job has unsaved changes");
  unsaved_label_->setVisible(false);
  layout->addWidget(unsaved_label_);
  layout->addStretch(1);
  // Pairs the address of each member pointer with a caption, so that the loop can create a button
  // and store it in its member. The order here is the order in the bar.
  const std::pair<QPushButton**, const char*> buttons[] = {{&save_job_button_, "Save"},
                                                           {&save_job_as_button_, "Save as…"},
                                                           {&delete_job_button_, "Delete"},
                                                           {&options_button_, "Options…"}};
  for (const auto& [button, text] : buttons) {
    *button = make_small_button(text);
    (*button)->setAccessibleName(text);
    layout->addWidget(*button);
  }
  // These calls follow the loop because add_tooltip takes the pointer's value, which is null until
  // the loop has stored the button.
  add_tooltip(save_job_button_, "Save the fields and the options as this job");
  add_tooltip(save_job_as_button_, "Save the fields and the options as a new job");
  add_tooltip(delete_job_button_, "Delete this saved job");
  add_tooltip(options_button_, "Every crawl option of this job");
  main->addWidget(with_outer_margin(bar, QMargins(5, 5, 5, 0)));
}

void WindowLayout::create_general_settings(QVBoxLayout* main) {
  QFrame* general = make_frame();
  auto* layout = new QVBoxLayout(general);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);

  layout->addWidget(make_label("Target URLs (one per line):"), 0, Qt::AlignLeft);
  layout->addSpacing(5);
  url_input_ = make_text_field(5);
  layout->addWidget(url_input_);
  layout->addSpacing(10);
  layout->addWidget(create_advanced_block(), 1);
  layout->addSpacing(10);
  create_limits_row(layout);

  main->addWidget(with_outer_margin(general, QMargins(5, 5, 5, 5)));
}

// The switch, and under it the settings it shows and hides.
QWidget* WindowLayout::create_advanced_block() {
  QFrame* advanced = make_frame();
  auto* advanced_layout = new QVBoxLayout(advanced);
  advanced_layout->setContentsMargins(0, 0, 0, 0);
  advanced_layout->setSpacing(0);
  advanced_check_ = make_check("Advanced Settings", false);
  advanced_layout->addWidget(advanced_check_, 0, Qt::AlignLeft);

  advanced_content_ = make_frame();
  auto* content_layout = new QVBoxLayout(advanced_content_);
  content_layout->setContentsMargins(0, 0, 0, 0);
  content_layout->setSpacing(0);

  custom_login_check_ = make_check("Custom Login Flow", false);
  add_tooltip(custom_login_check_,
              "Enable custom login flow for websites that require manual login without SSO");
  content_layout->addWidget(with_outer_margin(custom_login_check_, kIndented, Qt::AlignLeft));

  // Read at Start only; toggling it does nothing else.
  cross_domain_check_ = make_check("Allow Cross-Domain Crawling", false);
  add_tooltip(cross_domain_check_,
              "Enable crawling of links to different domains. By default, crawler only follows "
              "links within the same domain.");
  content_layout->addWidget(with_outer_margin(cross_domain_check_, kIndented, Qt::AlignLeft));

  // The member is passed by reference and is null until this call has created the field.
  add_pattern_block(content_layout, "Enter content area selectors:", content_selectors_input_,
                    kContentSelectorHelp);
  add_pattern_block(content_layout, "Enter patterns to exclude from crawling (one per line):",
                    exclude_patterns_input_, kExcludePatternHelp);

  // Agrees with the switch, which starts unchecked. Nothing in this class links the two, so
  // whoever reacts to the switch has to show and hide this block.
  advanced_content_->hide();
  advanced_layout->addWidget(advanced_content_, 1);
  return advanced;
}

void WindowLayout::add_pattern_block(QVBoxLayout* content, const QString& caption,
                                     QPlainTextEdit*& field, const QString& help) {
  // The caption has a fixed size and is centred; the field below it takes the full width.
  QFrame* block = make_frame();
  auto* block_layout = new QVBoxLayout(block);
  block_layout->setContentsMargins(0, 0, 0, 0);
  block_layout->setSpacing(0);
  block_layout->addWidget(make_wrapped_label(caption, kCaptionWrap), 0, Qt::AlignHCenter);
  block_layout->addSpacing(5);
  // Assigns the caller's member through the reference, which has to happen before add_tooltip is
  // given the field.
  field = make_text_field(4, WindowStyle::pattern_field_font());
  add_tooltip(field, help);
  block_layout->addWidget(field);
  content->addWidget(with_outer_margin(block, kIndented));
}

// Crawl limits.
void WindowLayout::create_limits_row(QVBoxLayout* general) {
  auto* limits = new QHBoxLayout();
  limits->setContentsMargins(0, 0, 0, 0);
  limits->setSpacing(0);
  // Captures by reference, which holds because the lambda is used only inside this method. `spin`
  // refers to the member that receives the new box.
  auto add_limit = [&](const QString& caption, BoundedSpinBox*& spin, int initial, int max_value,
                       const QString& help) {
    limits->addWidget(make_label(caption));
    limits->addSpacing(5);
    spin = new BoundedSpinBox(initial, max_value);
    // Widens the size hint by the difference between the text widths for 5 and 4, leaving the room
    // for arrows and frame untouched. With a hint of 60 and widths of 28 and 35, the box becomes
    // 60 - 28 + 35 = 67 pixels wide.
    spin->setFixedWidth(spin->sizeHint().width() - WindowStyle::text_width(spin, 4) +
                        WindowStyle::text_width(spin, 5));
    add_tooltip(spin, help);
    limits->addWidget(spin);
    limits->addSpacing(10);
  };
  // The spin boxes take 0 as their lowest value.
  static_assert(job::kDepthRange.low == 0 && job::kPageLimitRange.low == 0);
  // Only the upper end of the range is passed on. The compile-time check above guards the lower
  // one: raising either low bound to 1 stops the build until the spin boxes can follow.
  add_limit("Crawl Depth:", depth_input_, job::kDefaultDepth, job::kDepthRange.high,
            "Maximum number of link levels to follow from each starting URL. Higher values crawl "
            "deeper into the site.");
  add_limit("Page Limit:", page_limit_input_, job::kDefaultPageLimit, job::kPageLimitRange.high,
            "Maximum number of pages to crawl per job. Limits the total number of pages "
            "processed.");
  limits->addStretch(1);
  general->addLayout(limits);
}

void WindowLayout::create_discovery_mode_checkbox(QVBoxLayout* main) {
  QFrame* row = make_frame();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 5, 10, 5);
  // Starts checked, in step with the upload section, which starts hidden. A change to one default
  // needs the same change to the other.
  discovery_mode_checkbox_ = make_check("Discovery Mode", true);
  add_tooltip(discovery_mode_checkbox_, "Uncheck discovery mode to upload data to Quarn Portal");
  layout->addWidget(discovery_mode_checkbox_);
  layout->addStretch(1);
  main->addWidget(with_outer_margin(row, QMargins(5, 0, 5, 0)));
}

void WindowLayout::create_upload_data_section(QVBoxLayout* main) {
  auth_frame_ = make_frame();
  auto* layout = new QVBoxLayout(auth_frame_);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);

  layout->addWidget(make_label("Target Collection:"), 0, Qt::AlignLeft);
  layout->addSpacing(5);

  layout->addWidget(make_label("Search collections:", WindowStyle::small_label_font()), 0,
                    Qt::AlignLeft);
  auto* search_row = new QHBoxLayout();
  search_row->setSpacing(5);
  search_entry_ = new QLineEdit();
  search_entry_->setMinimumWidth(WindowStyle::text_width(search_entry_, 50));
  search_row->addWidget(search_entry_, 1);
  clear_button_ = make_small_button("Clear");
  add_tooltip(clear_button_, "Clear search (show your collections)");
  search_row->addWidget(clear_button_);
  layout->addLayout(search_row);
  layout->addSpacing(5);

  auto* collection_row = new QHBoxLayout();
  collection_row->setSpacing(5);
  client_collection_input_ = new QComboBox();
  // A collection can only be picked from the list; free text goes into the search field above.
  client_collection_input_->setEditable(false);
  client_collection_input_->setMinimumWidth(WindowStyle::text_width(client_collection_input_, 60));
  collection_row->addWidget(client_collection_input_, 1);
  refresh_button_ = make_small_button("Refresh");
  add_tooltip(refresh_button_, "Click to refresh collections");
  collection_row->addWidget(refresh_button_);
  layout->addLayout(collection_row);

  // Visibility is switched on this outer widget and not on auth_frame_. Hiding the frame alone
  // would leave its margins, 5 pixels above and 5 below, as an empty strip under the discovery
  // row.
  auth_section_ = with_outer_margin(auth_frame_, QMargins(5, 5, 5, 5));
  auth_section_->hide();
  main->addWidget(auth_section_);
}

void WindowLayout::create_logging_section(QVBoxLayout* main) {
  auto* frame = new QGroupBox("Logs");
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(10, 10, 10, 10);
  logs_ = new LogPane(kLogLinesUpload);
  layout->addWidget(logs_);
  // This is the only stretch in the outer column, so spare window height goes to the log.
  main->addWidget(with_outer_margin(frame, QMargins(5, 5, 5, 5)), 1);
}

// Hidden until the first Start; it then takes its height from the log, never from the buttons.
void WindowLayout::create_progress_section(QVBoxLayout* main) {
  progress_ = new ProgressPanel();
  main->addWidget(progress_);
}

void WindowLayout::create_start_button(QVBoxLayout* main) {
  QFrame* row = make_frame();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);

  // Start and Stop sit in a group of their own, which takes the spare width of the row and shares
  // it evenly between them. Open report and Logout have no stretch and stay near their natural
  // width.
  auto* group = new QWidget();
  auto* group_layout = new QHBoxLayout(group);
  group_layout->setContentsMargins(0, 0, 0, 0);
  group_layout->setSpacing(10);
  start_button_ = make_large_button("Start");
  stop_button_ = make_large_button("Stop");
  logout_button_ = make_large_button("Logout");
  group_layout->addWidget(start_button_, 1);
  group_layout->addWidget(stop_button_, 1);
  // The last job's report, opened in the desktop's viewer; enabled once a report exists.
  open_report_button_ = make_large_button("Open report");
  add_tooltip(open_report_button_, "Open the report of the last job");
  // These calls set the order on screen: Logout is created before Open report but placed after it.
  layout->addWidget(group, 1);
  layout->addWidget(open_report_button_);
  layout->addWidget(logout_button_);

  // The state before any job, in step with StartStopButtons, whose running flag starts false:
  // Start can be pressed and there is nothing to stop.
  start_button_->setEnabled(true);
  stop_button_->setEnabled(false);
  logout_button_->setEnabled(false);
  open_report_button_->setEnabled(false);
  main->addWidget(with_outer_margin(row, QMargins(5, 5, 5, 5)));
}

void WindowLayout::add_tooltip(QWidget* widget, const QString& text) {
  // The control owns its ToolTip as a child; the map only points to it. Call this once per
  // control: a second ToolTip would replace the map entry, but the first would stay installed as
  // an event filter and two pop-ups would appear.
  tooltips_[widget] = new ToolTip(widget, text);
}

const ToolTip* WindowLayout::tooltip_of(const QWidget* widget) const {
  // Uses find because operator[] would add an entry and cannot be called on a const map. A control
  // without hover help, such as Start, gives null.
  auto it = tooltips_.find(widget);
  return it == tooltips_.end() ? nullptr : it->second;
}

void WindowLayout::show_upload_section(bool shown) {
  auth_section_->setVisible(shown);
}

bool WindowLayout::upload_section_shown() const {
  // Reads the section's own hidden flag. isVisible would also be false while the window itself has
  // not been shown yet.
  return !auth_section_->isHidden();
}

void WindowLayout::center_window() {
  // Falls back to the primary screen when the window has none; with no screen at all the window
  // stays where it is.
  QScreen* screen = root_.screen() ? root_.screen() : QGuiApplication::primaryScreen();
  if (screen) place_window(screen->geometry(), screen->availableGeometry());
}

void WindowLayout::center_window(QSize screen) {
  // Only moves the window, taking the screen to start at 0,0. A 1920 by 1080 screen gives (560,
  // 40); a 1280 by 800 one gives (240, -100), as floor_half(-200) is -100.
  root_.move(floor_half(screen.width() - kWidth), floor_half(screen.height() - kHeight));
}

void WindowLayout::place_window(QRect screen, QRect available) {
  // The window manager's frame counts against the free part of the screen too, once known.
  const QSize frame = root_.frameGeometry().size() - root_.geometry().size();
  // The screen's origin is added because a second monitor does not start at 0,0: one of 1920 by
  // 1200 that starts at x 1920 gives 1920 + 560 = 2480 and y 100.
  const QPoint centred(screen.x() + floor_half(screen.width() - kWidth),
                       screen.y() + floor_half(screen.height() - kHeight));
  // The window is centred on the whole screen but has to fit the free part, frame included. On
  // 1920 by 1080 with a 40 pixel panel at the bottom, rows 40 to 1039 just fit without a frame; a
  // frame 31 pixels high runs past the panel's edge and leads to the smaller window below.
  if (available.contains(QRect(centred, QSize(kWidth, kHeight) + frame))) {
    // Together with the minimum size below, this undoes an earlier call that shrank the window, so
    // a move to a larger screen brings back the full size.
    settings_scroll_->set_squeezable(false);
    root_.setMinimumSize(kWidth, kHeight);
    root_.resize(kWidth, kHeight);
    root_.move(centred);
    return;
  }
  // Too large for the free part of the screen (a laptop screen, a panel): the window takes
  // what there is, centred in it, and the settings scroll. A window placed off the screen
  // would hide Start, Stop and Logout, and one that cannot shrink could not be brought back.
  const QSize room = available.size() - frame;
  // Each axis is limited by itself. A free part of 1366 by 728 with a frame of 2 by 31 leaves room
  // for 1364 by 697, so the window becomes 800 by 697.
  const QSize size(std::min(kWidth, room.width()), std::min(kHeight, room.height()));
  // Comes before minimumSizeHint is read, so the hint is taken with the settings already allowed
  // to shrink.
  settings_scroll_->set_squeezable(true);
  // Lowered before the resize, because Qt does not size a widget below its minimum: with 800 by
  // 1000 still in force, a height of 697 would end up as 1000. boundedTo takes the smaller value
  // on each axis, so the minimum never exceeds the new size.
  root_.setMinimumSize(size.boundedTo(root_.minimumSizeHint()));
  root_.resize(size);
  // size is at most room, so plain division is enough here. In the example above x moves in by
  // (1364 - 800) / 2 = 282 and y by 0. move places the frame's corner, so 697 plus 31 fills the
  // 728 exactly.
  root_.move(available.x() + (room.width() - size.width()) / 2,
             available.y() + (room.height() - size.height()) / 2);
}

}  // namespace quarn::gui
