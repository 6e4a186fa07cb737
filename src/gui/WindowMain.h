#pragma once

namespace quarn::gui {

// The program without a command: sets the browser directory, opens the main window with the
// log relay connected to its pane, and runs the window's event loop until the window is
// closed. QUARN_SCREENSHOT=path makes the window save a picture of itself once shown, then
// close.
int run_window(int argc, char** argv);

}  // namespace quarn::gui
