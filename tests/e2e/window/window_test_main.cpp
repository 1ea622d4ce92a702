// The window suite's cases grab the screen and read the X display: they need a QApplication
// on the display the runtime's window opens on.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
