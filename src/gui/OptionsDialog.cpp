/*
 * Builds a form from the options table and a job's current values, and writes the edited values
 * back on request. The constructor puts the keys of the two lists into groups, and add_option_rows
 * picks each control by the row's kind. Controls are entered in controls_ under their option key
 * and apply_to finds them there, so both sides must agree on key and widget type. Ok and Cancel
 * only close the dialog: the job changes when the caller runs apply_to.
 */
#include "gui/OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "job/JobRules.h"

namespace quarn::gui {

namespace {

// The groups, by the options' keys, in the order a person thinks of them.
const std::vector<std::string> kWhatIsCrawled = {"respect_robots", "use_sitemaps",
                                                 "follow_canonical", "skip_duplicate_content",
                                                 "exact_page_limit"};
// apply_to walks the whole options table, so each key there must stand in one of these two lists,
// or its control is not found. Page workers and allow_local are added by hand in the constructor.
const std::vector<std::string> kSpeedAndPatience = {
    "incremental",  "render",       "keep_workers",   "page_timeout",
    "idle_wait_ms", "full_browser", "block_resources"};

// A switch's choices, as its item data.
enum SwitchChoice { kDefault = 0, kOn = 1, kOff = 2 };

constexpr int kHelpWidth = 420;

QLabel* help_label(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setFixedWidth(kHelpWidth);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  return label;
}

// The control above its help line, as one cell of the form.
QWidget* with_help(QWidget* control, const QString& help) {
  auto* cell = new QWidget();
  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(0, 0, 0, 6);
  layout->setSpacing(2);
  // Left alignment keeps the control at its own width; without it the layout would stretch it
  // across the cell.
  layout->addWidget(control, 0, Qt::AlignLeft);
  layout->addWidget(help_label(help));
  control->setToolTip(help);
  return cell;
}

// A key in the lists above that the table lacks throws while the dialog is being built, rather
// than silently leaving an option out.
const settings::OptionRow& row_of(const std::string& key) {
  for (const auto& row : settings::option_table())
    if (key == row.key) return row;
  throw std::logic_error("no crawl option " + key);
}

}  // namespace

OptionsDialog::OptionsDialog(const job::SavedJob& job, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Crawl options");
  setAccessibleName("Crawl options of this job");
  auto* content = new QWidget();
  auto* groups = new QVBoxLayout(content);

  auto* crawled = new QGroupBox("What is crawled");
  auto* crawled_form = new QFormLayout(crawled);
  add_option_rows(crawled_form, kWhatIsCrawled, job);
  groups->addWidget(crawled);

  auto* speed = new QGroupBox("Speed and patience");
  auto* speed_form = new QFormLayout(speed);
  auto* workers = new QSpinBox();
  workers->setRange(job::kWorkersRange.low, job::kWorkersRange.high);
  // The spin box clamps: a worker count outside the range shows as the nearest bound, and apply_to
  // then writes that bound back.
  workers->setValue(job.form.workers);
  workers->setAccessibleName("Page workers");
  controls_["workers"] = workers;
  speed_form->addRow("Page workers",
                     with_help(workers, QString("browser pages crawling at once, %1 to %2 "
                                                "(default %3)")
                                            .arg(job::kWorkersRange.low)
                                            .arg(job::kWorkersRange.high)
                                            .arg(job::kDefaultWorkers)));
  add_option_rows(speed_form, kSpeedAndPatience, job);
  groups->addWidget(speed);

  auto* sites = new QGroupBox("Sites");
  auto* sites_form = new QFormLayout(sites);
  auto* local = new QCheckBox("Allow sites on this machine or a private network");
  local->setChecked(job.allow_local);
  local->setAccessibleName("Allow sites on this machine or a private network");
  controls_["allow_local"] = local;
  sites_form->addRow(with_help(local,
                               "start URLs over http as well as https, at any address: this "
                               "computer's, an intranet's or another private network's (off: "
                               "public https sites only)"));
  groups->addWidget(sites);

  // The groups scroll on a short screen; the buttons stay in view.
  auto* scroll = new QScrollArea();
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(buttons);
  // Opens 80 pixels higher than the content asks, but at most 680: content 500 high gives 580,
  // content 700 high gives 680 and scrolls.
  resize(content->sizeHint().width() + 40, std::min(content->sizeHint().height() + 80, 680));
}

// A new option kind needs a case here, which makes its control, and one in apply_to, which reads
// it back.
void OptionsDialog::add_option_rows(QFormLayout* form, const std::vector<std::string>& keys,
                                    const job::SavedJob& job) {
  for (const auto& key : keys) {
    const settings::OptionRow& row = row_of(key);
    switch (row.kind) {
      case settings::OptionKind::Switch:
        add_switch(form, row, job);
        break;
      case settings::OptionKind::Milliseconds:
        add_milliseconds(form, row, job);
        break;
      case settings::OptionKind::ResourceTypes:
        add_resource_types(form, row, job);
        break;
      case settings::OptionKind::Choice:
        add_choice(form, row, job);
        break;
    }
  }
}

void OptionsDialog::add_choice(QFormLayout* form, const settings::OptionRow& row,
                               const job::SavedJob& job) {
  auto* choice = new QComboBox();
  // Item data: the word, or empty for the default (the job leaves it to config.json).
  choice->addItem(QString("Default (%1)").arg(settings::option_default_text(row).c_str()),
                  QString());
  for (const auto& word : settings::option_choices(row))
    choice->addItem(QString::fromStdString(word), QString::fromStdString(word));
  // asked_choice is a pointer to member, so the row itself says which field of the job's options
  // to read; apply_to writes through the same pointer.
  const auto& asked = job.form.options.*row.asked_choice;
  const int index = asked ? choice->findData(QString::fromStdString(*asked)) : 0;
  // findData gives -1 for a word that is not among the choices; max turns that into 0, the Default
  // entry, and apply_to would then clear the word.
  choice->setCurrentIndex(std::max(index, 0));
  choice->setAccessibleName(row.label);
  controls_[row.key] = choice;
  form->addRow(row.label, with_help(choice, settings::option_description(row).c_str()));
}

void OptionsDialog::add_switch(QFormLayout* form, const settings::OptionRow& row,
                               const job::SavedJob& job) {
  auto* choice = new QComboBox();
  choice->addItem(QString("Default (%1)").arg(settings::option_default_text(row).c_str()),
                  kDefault);
  choice->addItem("On", kOn);
  choice->addItem("Off", kOff);
  const auto& asked = job.form.options.*row.asked_switch;
  // These indexes follow the order of the addItem calls above: unset is 0, true 1, false 2.
  // apply_to reads the item data instead, so reordering the items means changing this line.
  choice->setCurrentIndex(!asked ? 0 : *asked ? 1 : 2);
  choice->setAccessibleName(row.label);
  controls_[row.key] = choice;
  form->addRow(row.label, with_help(choice, settings::option_description(row).c_str()));
}

void OptionsDialog::add_milliseconds(QFormLayout* form, const settings::OptionRow& row,
                                     const job::SavedJob& job) {
  auto* number = new QSpinBox();
  // One below the range is the default: the job leaves the option to config.json.
  number->setRange(row.low - 1, row.high);
  number->setSingleStep(row.high >= 100000 ? 1000 : 100);
  // Qt shows this text in place of the number while the box is at its minimum, the value set aside
  // for Default.
  number->setSpecialValueText(
      QString("Default (%1)").arg(settings::option_default_text(row).c_str()));
  number->setSuffix(" ms");
  const auto& asked = job.form.options.*row.asked_milliseconds;
  // With a low of 1000 an unset option sits at 999, which apply_to reads as below the range and
  // leaves unset. setValue clamps, so a stored value under the range also becomes Default, and one
  // above it becomes the highest.
  number->setValue(asked ? *asked : row.low - 1);
  number->setAccessibleName(row.label);
  controls_[row.key] = number;
  form->addRow(row.label, with_help(number, settings::option_description(row).c_str()));
}

// Spreads one option over a check box per blockable type. An unset list and an empty one look the
// same here, and a type in the job that is not blockable gets no box, so apply_to drops it.
void OptionsDialog::add_resource_types(QFormLayout* form, const settings::OptionRow& row,
                                       const job::SavedJob& job) {
  auto* types = new QWidget();
  auto* line = new QHBoxLayout(types);
  line->setContentsMargins(0, 0, 0, 0);
  const auto& asked = job.form.options.*row.asked_types;
  for (const auto& type : settings::CrawlOptions::blockable_resource_types()) {
    auto* check = new QCheckBox(QString::fromStdString(type));
    check->setChecked(asked && std::find(asked->begin(), asked->end(), type) != asked->end());
    check->setAccessibleName(QString("Block %1").arg(type.c_str()));
    // apply_to builds the same joined string, such as block_resources:image, to find the box
    // again.
    controls_[std::string(row.key) + ":" + type] = check;
    line->addWidget(check);
  }
  form->addRow(row.label, with_help(types, QString("%1; none checked: the default (%2)")
                                               .arg(row.help)
                                               .arg(settings::option_default_text(row).c_str())));
}

// Overwrites every table option in the job, including those the user left alone. The casts are
// unchecked: they hold because the add functions store that widget type under the key for the
// row's kind.
void OptionsDialog::apply_to(job::SavedJob& job) const {
  for (const auto& row : settings::option_table()) {
    switch (row.kind) {
      case settings::OptionKind::Switch: {
        const int choice = static_cast<QComboBox*>(control(row.key))->currentData().toInt();
        auto& asked = job.form.options.*row.asked_switch;
        asked = choice == kDefault ? std::nullopt : std::optional<bool>(choice == kOn);
        break;
      }
      case settings::OptionKind::Milliseconds: {
        const int value = static_cast<QSpinBox*>(control(row.key))->value();
        auto& asked = job.form.options.*row.asked_milliseconds;
        asked = value < row.low ? std::nullopt : std::optional<int>(value);
        break;
      }
      case settings::OptionKind::ResourceTypes: {
        std::vector<std::string> types;
        for (const auto& type : settings::CrawlOptions::blockable_resource_types()) {
          if (static_cast<QCheckBox*>(control(std::string(row.key) + ":" + type))->isChecked())
            types.push_back(type);
        }
        auto& asked = job.form.options.*row.asked_types;
        asked = types.empty() ? std::nullopt : std::optional(types);
        break;
      }
      case settings::OptionKind::Choice: {
        const std::string word =
            static_cast<QComboBox*>(control(row.key))->currentData().toString().toStdString();
        auto& asked = job.form.options.*row.asked_choice;
        asked = word.empty() ? std::nullopt : std::optional(word);
        break;
      }
    }
  }
  // Page workers has no Default entry, so the job always receives a number.
  job.form.workers = static_cast<QSpinBox*>(control("workers"))->value();
  job.allow_local = static_cast<QCheckBox*>(control("allow_local"))->isChecked();
}

// Gives null for an unknown key, so a caller whose key may be absent must test the result.
QWidget* OptionsDialog::control(const std::string& key) const {
  auto it = controls_.find(key);
  return it == controls_.end() ? nullptr : it->second;
}

}  // namespace quarn::gui
