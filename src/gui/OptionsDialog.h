#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "job/SavedJob.h"
#include "settings/OptionTable.h"

class QFormLayout;

namespace quarn::gui {

// Every crawl option of the current job in one dialog, grouped (what is crawled; speed and
// patience; sites), each with its label, range and help from the options table and its default
// shown. An option left at its default is not part of the job, so config.json decides it.
// UI thread only.
class OptionsDialog : public QDialog {
 public:
  explicit OptionsDialog(const job::SavedJob& job, QWidget* parent = nullptr);

  // The dialog's values into `job`: its crawl options, page workers and allow_local.
  void apply_to(job::SavedJob& job) const;

  // The control of an option by its key ("respect_robots", "page_timeout", "workers",
  // "allow_local", "block_resources:image"): a QComboBox for a switch (Default, On, Off), a
  // QSpinBox for a number (its lowest value is Default), a QCheckBox otherwise.
  QWidget* control(const std::string& key) const;

 private:
  void add_option_rows(QFormLayout* form, const std::vector<std::string>& keys,
                       const job::SavedJob& job);
  void add_switch(QFormLayout* form, const settings::OptionRow& row, const job::SavedJob& job);
  void add_choice(QFormLayout* form, const settings::OptionRow& row, const job::SavedJob& job);
  void add_milliseconds(QFormLayout* form, const settings::OptionRow& row,
                        const job::SavedJob& job);
  void add_resource_types(QFormLayout* form, const settings::OptionRow& row,
                          const job::SavedJob& job);

  std::map<std::string, QWidget*> controls_;
};

}  // namespace quarn::gui
