#pragma once

namespace quarn::gui {

// The program without a command: sets the browser directory, opens the main window with the
// log relay connected to its pane, and runs the window's event loop until the window is
// closed. QUARN_SCREENSHOT=path makes the window save a picture of itself once shown, then
// close; for the pictures of the documentation, QUARN_SCREENSHOT_JOB=1 also presses Start at
// once (and skips the portal sign-in, whose failure would stop the job), and
// QUARN_SCREENSHOT_OPTIONS=path saves a picture of the job's Options dialog too.
int run_window(int argc, char** argv);

}  // namespace quarn::gui
