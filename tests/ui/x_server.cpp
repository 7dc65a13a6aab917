/*
 * Starts one Xvfb per test program on a display number the server picks, points the toolkit at it,
 * and drives and photographs windows through command-line tools. requireDisplay starts the server
 * only while serverPid is 0 and records its pid and display name in file-scope state. shell and
 * shellOutput put that name into DISPLAY for every command, and the xdotool helpers always settle
 * afterwards so the toolkit handles the events before a test checks them. Screenshots go from
 * capture, which reads the window's pixels, to savePng, which writes a PPM and converts it to PNG.
 */
#include "tests/ui/x_server.h"

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

namespace sorvimend::testing {
namespace {

// The pid stays 0 until a server has answered, and it returns to 0 when the server is stopped.
pid_t serverPid = 0;
std::string displayName;

// Registered with atexit once the server answers. Resetting the pid makes a second call do
// nothing.
void stopServer() {
  if (serverPid > 0) {
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    serverPid = 0;
  }
}

// xdpyinfo exits with 0 only once the server accepts connections.
bool serverAnswers(const std::string& name) {
  const std::string command = "xdpyinfo -display " + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

bool startServer() {
  // The server picks a free display number itself and writes it to the pipe, so that test
  // programs running side by side never share a server.
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The server goes with the test program, also when a failed check aborts it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    // The server's output is discarded so it does not mix with the test output.
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    // -noreset: by default the server resets when its last client leaves, and a connection made
    // during that reset fails.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    // The exit status 127 is reached only if Xvfb could not be executed. _exit leaves the child
    // without running the parent's atexit handlers.
    _exit(127);
  }
  // The parent closes its copy of the write end, so the read below sees end of file if the server
  // dies without writing a number.
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (!number.empty()) {
    const std::string name = ":" + number;
    // Fifty polls of 100 ms give the server up to five seconds to answer.
    for (int poll = 0; poll < 50; ++poll) {
      if (serverAnswers(name)) {
        serverPid = pid;
        displayName = name;
        std::atexit(stopServer);
        return true;
      }
      usleep(100000);
    }
  }
  // When no number arrived or the server never answered, the child is killed and reaped.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace

bool requireDisplay() {
  if (serverPid == 0) {
    if (!startServer()) return false;
    // DISPLAY is set for child processes and the toolkit is told the name, before the toolkit
    // opens its own connection.
    setenv("DISPLAY", displayName.c_str(), 1);
    Fl::display(displayName.c_str());
    Display* display = nullptr;
    for (int tries = 0; tries < 50 && display == nullptr; ++tries) {
      display = XOpenDisplay(displayName.c_str());
      if (display == nullptr) usleep(100000);
    }
    if (display == nullptr) return false;
    // The connection opened here becomes the toolkit's display.
    fl_open_display(display);
  }
  return true;
}

const std::string& xDisplay() { return displayName; }

// Flushes first, then waits in 20 ms slices until the deadline, flushing after each slice. A zero
// duration only flushes.
void settle(double seconds) {
  Fl::flush();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Fl::wait(0.02);
    Fl::flush();
  }
}

// A child killed by a signal gives -1 instead of an exit status.
int shell(const std::string& command) {
  const std::string full = "export DISPLAY=" + displayName + "; " + command;
  const int status = std::system(full.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Output is read in 4 KB chunks until end of file; a failed popen yields an empty string. The
// command's exit status is not checked.
std::string shellOutput(const std::string& command) {
  const std::string full = "export DISPLAY=" + displayName + "; " + command;
  std::string out;
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

void movePointer(Fl_Window& window, int x, int y) {
  settle(0.05);
  // The first motion into a window only enters it; the second is a move the toolkit tracks.
  const std::string id = std::to_string(fl_xid(&window));
  // The first move goes one pixel off the target so that the second move to the target is a real
  // motion.
  shell("xdotool mousemove --window " + id + " " + std::to_string(x + 1) + " " + std::to_string(y + 1));
  settle(0.05);
  shell("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
  settle(0.1);
}

void click(Fl_Window& window, int x, int y) {
  movePointer(window, x, y);
  shell("xdotool click 1");
  settle(0.15);
}

// Wraps the text in single quotes for the shell, with each quote written as '\''. For example,
// it's becomes 'it'\''s'.
void type(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  shell("xdotool type --delay 20 " + quoted);
  settle(0.15);
}

void key(const std::string& names) {
  shell("xdotool key --delay 20 " + names);
  settle(0.2);
}

std::uint32_t Picture::at(int x, int y) const {
  // The bounds check comes first; the size check below then covers an empty buffer left by a
  // failed read-back.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
  // Pixels are packed 3 bytes per pixel, row by row. In a 1024-wide picture, x 2 and y 1 start at
  // (1·1024+2)·3 = 3078.
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  if (i + 2 >= rgb.size()) return 0xFFFFFFFF;  // the read-back failed
  return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

Picture capture(Fl_Window& window) {
  settle(0.05);
  window.make_current();
  Picture picture;
  picture.width = window.w();
  picture.height = window.h();
  std::unique_ptr<uchar[]> pixels(fl_read_image(nullptr, 0, 0, window.w(), window.h()));
  // If the read-back fails, rgb stays empty and every at() call returns 0xFFFFFFFF.
  if (pixels) picture.rgb.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(window.w()) * window.h() * 3);
  return picture;
}

std::string savePng(const Picture& picture, const std::string& folder, const std::string& name) {
  // Without SV_BUILD_DIR the folder is created under the current directory.
  const char* build = std::getenv("SV_BUILD_DIR");
  const std::filesystem::path dir = std::filesystem::path(build != nullptr ? build : ".") / folder;
  std::filesystem::create_directories(dir);
  const std::filesystem::path ppm = dir / (name + ".ppm");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
  }
  const std::filesystem::path png = dir / (name + ".png");
  // The conversion's result is not checked, and the PPM is removed either way, so the returned
  // path may not exist.
  std::system(("/usr/bin/convert " + ppm.string() + " " + png.string() + " 2>/dev/null").c_str());
  std::filesystem::remove(ppm);
  return png.string();
}

std::string screenshot(Fl_Window& window, const std::string& name) {
  settle(0.2);
  return savePng(capture(window), "views-shots", name);
}

std::uint32_t rgbOf(unsigned colour) {
  unsigned char r = 0, g = 0, b = 0;
  Fl::get_color(static_cast<Fl_Color>(colour), r, g, b);
  return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

}  // namespace sorvimend::testing

// Font and X libraries keep caches for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer reads one suppression pattern per line.
  return "leak:libfontconfig\nleak:libXft\nleak:libX11.so\n";
}
