#pragma once
// A private X server for the drawing tests and benchmarks: one Xvfb per program, on a display
// number the server picks itself, with helpers to drive windows with xdotool and to photograph
// them. Tests call requireDisplay() in SetUp; the server stops when the program ends.

#include <cstdint>
#include <string>
#include <vector>

class Fl_Window;

namespace sorvimend::testing {

// Starts the server (once) and opens the toolkit's display on it. False when no server could be
// started; the caller then fails.
bool requireDisplay();
// ":N" once the server runs, else empty.
const std::string& xDisplay();

// Lets the toolkit draw and handle what is pending for about `seconds`.
void settle(double seconds = 0.15);

// Runs a shell command with DISPLAY set; returns its exit status.
int shell(const std::string& command);
// Same, returning what the command printed on its standard output.
std::string shellOutput(const std::string& command);

// Moves the pointer into the window (no window manager: keys go to the window under the pointer),
// to window coordinates; click also presses the first button there.
void movePointer(Fl_Window& window, int x, int y);
void click(Fl_Window& window, int x, int y);
// Types text or sends key names (xdotool syntax) to the window under the pointer.
void type(const std::string& text);
void key(const std::string& names);

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  // The colour at x, y as 0xRRGGBB; 0xFFFFFFFF outside the picture or without pixels.
  [[nodiscard]] std::uint32_t at(int x, int y) const;
};
// The window's current pixels.
Picture capture(Fl_Window& window);
// Writes the picture as SV_BUILD_DIR/<folder>/<name>.png; returns the path.
std::string savePng(const Picture& picture, const std::string& folder, const std::string& name);
// The window as it is once drawn, saved into SV_BUILD_DIR/views-shots/; returns the path.
std::string screenshot(Fl_Window& window, const std::string& name);

// 0xRRGGBB of a toolkit colour.
std::uint32_t rgbOf(unsigned colour);

}  // namespace sorvimend::testing
