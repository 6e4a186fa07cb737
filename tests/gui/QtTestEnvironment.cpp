#include <gtest/gtest.h>

#include <QApplication>

namespace {

// Widgets need one QApplication for the whole run; the offscreen platform needs no display.
class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete application_;
    application_ = nullptr;
  }

 private:
  static inline int argc_ = 1;
  static inline char name_[] = "gui_tests";
  static inline char* argv_[] = {name_, nullptr};
  QApplication* application_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
